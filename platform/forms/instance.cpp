#include "platform/forms/instance.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kRequest = "RESTORE\n";
constexpr std::string_view kAnswer = "OK\n";
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 3000;

// A folder only this user can enter: owned by us, a real folder, no access for others.
bool IsPrivateFolder(const std::string& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) return runtime;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  std::string folder = base + "/uptally-" + std::to_string(::geteuid());
  ::mkdir(folder.c_str(), 0700);
  return IsPrivateFolder(folder) ? folder : std::string();
}

// Letters, digits, '.' and '-' stay; anything else becomes '_' and its hex code, so different
// titles never share a name.
std::string SafeName(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02X", c);
      out += hex;
    }
  }
  return out;
}

// A connection to a live listener, or none.
bool Connect(QLocalSocket& socket, const std::string& name) {
  socket.connectToServer(QString::fromStdString(name));
  return socket.waitForConnected(kConnectMs);
}

bool PeerIsSameUser(QLocalSocket* socket) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  return ::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                      &length) == 0 &&
         credentials.uid == ::geteuid();
}

}  // namespace

std::string InstanceSocketName(const std::string& className, const std::string& title) {
  std::string folder = RuntimeFolder();
  if (folder.empty()) return std::string();
  return folder + "/" + SafeName(className) + "-" + SafeName(title);
}

bool SignalRunningInstance(const std::string& className, const std::string& title) {
  std::string name = InstanceSocketName(className, title);
  if (name.empty()) return false;
  QLocalSocket socket;
  if (!Connect(socket, name)) return false;
  socket.write(kRequest.data(), static_cast<qint64>(kRequest.size()));
  socket.waitForBytesWritten(kConnectMs);
  // An instance that answers late (busy in a dialog) still runs: the search found it.
  socket.waitForReadyRead(kAnswerMs);
  socket.disconnectFromServer();
  return true;
}

TInstanceServer::TInstanceServer() = default;
TInstanceServer::~TInstanceServer() = default;

bool TInstanceServer::Listening() const { return Server_ && Server_->isListening(); }

bool TInstanceServer::Listen(const std::string& className, const std::string& title,
                             std::function<void()> onRequest) {
  std::string name = InstanceSocketName(className, title);
  if (name.empty()) return false;
  OnRequest_ = std::move(onRequest);
  // The folder is the user's own (checked), so the socket needs no access rules of its own.
  Server_ = std::make_unique<QLocalServer>();
  const QString path = QString::fromStdString(name);
  QLocalSocket probe;
  if (Connect(probe, name)) return false;  // a live instance holds the name
  if (!Server_->listen(path)) {
    QLocalServer::removeServer(path);  // left behind by a killed instance
    if (!Server_->listen(path)) return false;
  }
  QObject::connect(Server_.get(), &QLocalServer::newConnection, [this] {
    while (QLocalSocket* socket = Server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (!PeerIsSameUser(socket)) {
        socket->abort();
        continue;
      }
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (socket->bytesAvailable() < static_cast<qint64>(kRequest.size())) return;
        QByteArray request = socket->read(static_cast<qint64>(kRequest.size()));
        if (request.toStdString() == kRequest) {
          if (OnRequest_) OnRequest_();
          socket->write(kAnswer.data(), static_cast<qint64>(kAnswer.size()));
          socket->flush();
        }
        socket->disconnectFromServer();
      });
    }
  });
  return true;
}
