/*
 * Tells the program about sleep and wake through logind's PrepareForSleep signal on the system
 * bus. The watcher takes a delay lock at start and after each wake, and drops it once Suspending
 * has run. Asleep_ and InhibitorPending_ keep a lock reply that arrives late from being stored
 * while the machine goes to sleep.
 */
#include "platform/forms/sleepwatch.h"

#include <QDBusConnection>

#include "platform/forms/logind.h"

namespace {
constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
}  // namespace

TSleepWatcher::TSleepWatcher(std::string who, THandlers handlers)
    : Who_(std::move(who)), Handlers_(std::move(handlers)) {
  QDBusConnection bus = QDBusConnection::systemBus();
  // Without a system bus nothing is connected, so no handler ever runs.
  if (!bus.isConnected()) return;
  bus.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
  TakeInhibitor();
}

TSleepWatcher::~TSleepWatcher() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected())
    bus.disconnect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
}

void TSleepWatcher::PrepareForSleep(bool starting) {
  if (starting) {
    // Asleep_ is set first, so a lock reply arriving during Suspending is not kept.
    Asleep_ = true;
    if (Handlers_.Suspending) Handlers_.Suspending();
    Inhibitor_ = QDBusUnixFileDescriptor();  // the row is written: let the machine sleep
    return;
  }
  Asleep_ = false;
  if (Handlers_.Resumed) Handlers_.Resumed();
  TakeInhibitor();
}

void TSleepWatcher::TakeInhibitor() {
  // The same guards as for shutdown: no second lock and no second request.
  if (Inhibitor_.isValid() || InhibitorPending_) return;
  InhibitorPending_ = RequestDelayInhibitor(this, "sleep", Who_, "Writing the log before the machine sleeps",
                                            [this](const QDBusUnixFileDescriptor& lock) {
                                              InhibitorPending_ = false;
                                              if (lock.isValid() && !Asleep_) Inhibitor_ = lock;
                                            });
}
