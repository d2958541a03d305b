// TTimer: a timer of the window thread that raises OnTimer every Interval milliseconds while
// Enabled. Changing Enabled or Interval starts the count anew; an Interval of 0 stops it. An
// error raised by OnTimer is displayed (TApplication::Guard) and the timer goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TApplication;

class TTimer {
 public:
  explicit TTimer(TApplication& application);
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  ~TTimer();

  bool Enabled() const { return Enabled_; }
  void SetEnabled(bool enabled);
  uint32_t Interval() const { return Interval_; }
  void SetInterval(uint32_t interval);
  std::function<void()> OnTimer;

  // Whether the timer is counting now (enabled, with an interval above 0).
  bool Running() const;

 private:
  void Update();

  TApplication& Application_;
  bool Enabled_ = true;
  uint32_t Interval_ = 1000;
  std::unique_ptr<QTimer> Timer_;
};
