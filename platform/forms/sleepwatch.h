// TSleepWatcher: tells the program when the machine goes to sleep and when it wakes.
//
// It listens to logind's PrepareForSleep on the system D-Bus and, while the program runs,
// holds a "delay" inhibitor lock for sleep, so the machine waits (up to logind's limit) until
// Suspending has run; the lock is given back right after it and taken again on waking. A
// missing system bus or logind is no error: the program is just never told.
#pragma once

#include <functional>
#include <string>

#include <QDBusUnixFileDescriptor>
#include <QObject>

class TSleepWatcher : public QObject {
  Q_OBJECT

 public:
  struct THandlers {
    std::function<void()> Suspending;
    std::function<void()> Resumed;
  };

  // `who` names the program in the inhibitor lock.
  TSleepWatcher(std::string who, THandlers handlers);
  ~TSleepWatcher() override;

  bool HoldsInhibitor() const { return Inhibitor_.isValid(); }

 public slots:
  // logind's signal: true before the machine sleeps, false after it woke.
  void PrepareForSleep(bool starting);

 private:
  void TakeInhibitor();

  std::string Who_;
  THandlers Handlers_;
  QDBusUnixFileDescriptor Inhibitor_;
  bool InhibitorPending_ = false;
  bool Asleep_ = false;
};
