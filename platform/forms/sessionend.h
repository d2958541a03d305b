// TSessionEndWatcher: notices the end of the desktop session and asks the program to close.
//
// Three sources lead to the same steps:
//  - the session manager's commit request (QGuiApplication::commitDataRequest);
//  - the signals SIGTERM, SIGHUP and SIGINT, caught by a handler that only writes the signal
//    number into a pipe which the window thread reads (a self-pipe);
//  - logind's PrepareForShutdown(true) on the system D-Bus. While the program runs it holds
//    a "delay" inhibitor lock for shutdown, so the machine waits (up to logind's limit) until
//    the close query has run; the lock is given back right after it. A missing system bus or
//    logind is no error: there is just no lock.
//
// Steps: Query (the close query; true when the program may end) runs once per session end;
// a signal then ends the program at once (End). After a commit request or PrepareForShutdown
// the program keeps running until it is told to end; when the session end is called off
// (PrepareForShutdown(false), or the program still runs kResumeAfterMs after a commit
// request) Cancelled runs and the next session end asks again. A commit request whose query
// said no is refused to the session manager.
#pragma once

#include <functional>
#include <string>

#include <QDBusUnixFileDescriptor>
#include <QObject>

class QSessionManager;
class QSocketNotifier;
class QTimer;

class TSessionEndWatcher : public QObject {
  Q_OBJECT

 public:
  static constexpr int kResumeAfterMs = 60000;

  struct THandlers {
    std::function<bool()> Query;
    std::function<void()> End;
    std::function<void()> Cancelled;
  };

  // `who` names the program in the inhibitor lock.
  TSessionEndWatcher(std::string who, THandlers handlers);
  ~TSessionEndWatcher() override;

  bool HoldsInhibitor() const { return Inhibitor_.isValid(); }
  // Tests: how long after a commit request a still running program counts as called off.
  void SetResumeDelay(int milliseconds);
  bool QueryDone() const { return QueryDone_; }

  // The sources, callable directly as well.
  void CommitRequested(bool& refuse);
  void SignalArrived(int signalNumber);

 public slots:
  void PrepareForShutdown(bool starting);

 private:
  void InstallSignalHandlers();
  void RestoreSignalHandlers();
  void ReadSignalPipe();
  void TakeInhibitor();
  bool RunQuery();
  void CallOff();

  std::string Who_;
  THandlers Handlers_;
  bool QueryDone_ = false;
  bool QueryAllowed_ = false;
  int Pipe_[2] = {-1, -1};
  QSocketNotifier* PipeNotifier_ = nullptr;  // owned through the QObject tree
  QTimer* ResumeTimer_ = nullptr;            // owned through the QObject tree
  QDBusUnixFileDescriptor Inhibitor_;
  bool InhibitorPending_ = false;
};
