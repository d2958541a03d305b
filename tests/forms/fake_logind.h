// A private bus daemon standing in for the system bus, with logind's Manager on it, for the
// tests of the program's answers to logind (shutdown and sleep). A process connects to the
// system bus once, so each test program can use one such daemon.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <poll.h>
#include <unistd.h>

// logind's Manager on the private bus: Inhibit hands out the write end of a pipe and keeps the
// read end (one per kind of lock), which hangs up once every copy of the lock was closed.
class TFakeLogind : public QDBusVirtualObject {
 public:
  bool Start() {
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!out) return false;
    char address[512] = {}, pid[32] = {};
    bool read = fgets(address, sizeof address, out) && fgets(pid, sizeof pid, out);
    pclose(out);
    if (!read) return false;
    DaemonPid_ = std::atoi(pid);
    std::string bus(address);
    bus.erase(bus.find_last_not_of("\r\n") + 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    Connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(bus), "logind"));
    return Connection_->isConnected() && Connection_->registerService("org.freedesktop.login1") &&
           Connection_->registerVirtualObject("/org/freedesktop/login1", this);
  }
  ~TFakeLogind() override {
    if (Connection_) QDBusConnection::disconnectFromBus("logind");
    if (DaemonPid_ > 0) kill(DaemonPid_, SIGTERM);
    for (auto& [what, lock] : LockRead_)
      if (lock >= 0) close(lock);
  }
  QString introspect(const QString&) const override { return QString(); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "Inhibit") return false;
    Requests.push_back(message.arguments());
    int ends[2];
    if (pipe(ends) != 0) return false;
    int& lock = LockRead_.try_emplace(message.arguments().value(0).toString().toStdString(), -1).first->second;
    if (lock >= 0) close(lock);
    lock = ends[0];
    connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
    close(ends[1]);
    return true;
  }
  void PrepareForShutdown(bool starting) { Send("PrepareForShutdown", starting); }
  void PrepareForSleep(bool starting) { Send("PrepareForSleep", starting); }
  // Whether every copy of the last lock of this kind ("shutdown", "sleep") was closed.
  bool LockReleased(const std::string& what = "shutdown") const {
    auto found = LockRead_.find(what);
    if (found == LockRead_.end() || found->second < 0) return false;
    pollfd p{found->second, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
  }
  std::vector<QList<QVariant>> Requests;

 private:
  void Send(const char* name, bool starting) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", name);
    signal << starting;
    Connection_->send(signal);
  }

  pid_t DaemonPid_ = -1;
  std::map<std::string, int> LockRead_;
  std::unique_ptr<QDBusConnection> Connection_;
};

