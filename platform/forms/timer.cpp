/*
 * Wraps a QTimer whose timeout calls OnTimer through TApplication::Guard; Update applies Enabled
 * and Interval together.
 */
#include "platform/forms/timer.h"

#include <climits>

#include <QTimer>

#include "platform/forms/application.h"

TTimer::TTimer(TApplication& application) : Application_(application), Timer_(std::make_unique<QTimer>()) {
  Timer_->setTimerType(Qt::CoarseTimer);
  QObject::connect(Timer_.get(), &QTimer::timeout, [this] {
    if (OnTimer) Application_.Guard(OnTimer);
  });
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool enabled) {
  Enabled_ = enabled;
  Update();
}

void TTimer::SetInterval(uint32_t interval) {
  Interval_ = interval;
  Update();
}

bool TTimer::Running() const { return Timer_->isActive(); }

void TTimer::Update() {
  Timer_->stop();
  // Stopping first makes every change restart the count. QTimer takes an int, so 4000000000 ms is
  // clamped to 2147483647.
  if (Enabled_ && Interval_ > 0) Timer_->start(static_cast<int>(std::min<uint32_t>(Interval_, INT_MAX)));
}
