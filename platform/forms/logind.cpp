/*
 * Asks logind for an inhibitor lock with an asynchronous call on the system bus and hands the
 * returned file descriptor to a callback when the reply arrives, so the caller never blocks.
 */
#include "platform/forms/logind.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

bool RequestDelayInhibitor(QObject* owner, const std::string& what, const std::string& who, const std::string& why,
                           std::function<void(const QDBusUnixFileDescriptor& lock)> done) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                    "org.freedesktop.login1.Manager", "Inhibit");
  // The Inhibit arguments go in logind's order: what, who, why and mode.
  call << QString::fromStdString(what) << QString::fromStdString(who) << QString::fromStdString(why)
       << QString("delay");
  // The watcher is parented to `owner`, and the connection uses `owner` as its context, so the
  // callback runs on owner's thread and never after owner is destroyed.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), owner);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                   [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                     QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                     // An error reply yields a default-constructed descriptor, which is invalid.
                     done(reply.isValid() ? reply.value() : QDBusUnixFileDescriptor());
                     finished->deleteLater();
                   });
  return true;
}
