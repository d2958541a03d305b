// Asking logind on the system D-Bus for a "delay" inhibitor lock, which makes the machine wait
// (up to logind's limit) before it shuts down or sleeps until the lock is closed.
#pragma once

#include <functional>
#include <string>

#include <QDBusUnixFileDescriptor>

class QObject;

// Asks for a delay lock of `what` ("shutdown", "sleep") for `who`, saying `why`; `done` runs
// later on `owner`'s thread with the lock (invalid when logind refused or is missing). False,
// and `done` never runs, when there is no system bus.
bool RequestDelayInhibitor(QObject* owner, const std::string& what, const std::string& who, const std::string& why,
                           std::function<void(const QDBusUnixFileDescriptor& lock)> done);
