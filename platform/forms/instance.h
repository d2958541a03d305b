// The single-instance rendezvous: a running program is found by its window class and title.
//
// The first instance listens on a local socket whose name is made from class and title, in
// the user's runtime folder ($XDG_RUNTIME_DIR; else a folder of the user's own in the
// temporary folder, made with mode 0700 and checked for owner and mode before use). A later
// start connects, asks it to come back ("RESTORE"), waits a few seconds for its "OK", and
// ends. Only a peer of the same user is answered. A socket file left by a killed instance
// (nobody accepts on it) never blocks: the search finds nothing and the next listener
// replaces it; a live listener's socket is never taken over.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

// The socket path for a class and title ("" when no safe folder for it exists).
std::string InstanceSocketName(const std::string& className, const std::string& title);

// Looks for a running instance; when one answers, it has been asked to come back and true is
// returned.
bool SignalRunningInstance(const std::string& className, const std::string& title);

class TInstanceServer {
 public:
  TInstanceServer();
  TInstanceServer(const TInstanceServer&) = delete;
  TInstanceServer& operator=(const TInstanceServer&) = delete;
  ~TInstanceServer();

  // Starts listening; `onRequest` runs (on the window thread) for each request to come back.
  // False when the name is held by a live instance or no socket could be made.
  bool Listen(const std::string& className, const std::string& title, std::function<void()> onRequest);
  bool Listening() const;

 private:
  std::unique_ptr<QLocalServer> Server_;
  std::function<void()> OnRequest_;
};
