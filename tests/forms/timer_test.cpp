/*
 * Runs a timer inside a test application. While disabled it never fires, and once enabled it ticks
 * repeatedly. An exception from OnTimer lands once in the application's error list without
 * stopping later ticks, and an interval of zero stops the timer. An interval changed while the
 * timer is disabled inside a tick is the one the next wait uses.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "forms_test_util.h"
#include "platform/forms/timer.h"

TEST(Timer, TicksWhileEnabledAndErrorsAreShownWithoutStoppingIt) {
  TTestApplication t;
  TTimer timer(t.App);
  timer.SetEnabled(false);
  timer.SetInterval(10);
  int ticks = 0;
  timer.OnTimer = [&] {
    if (++ticks == 1) throw std::runtime_error("tick failed");
  };
  QTest::qWait(50);
  EXPECT_EQ(ticks, 0);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Running());
  ASSERT_TRUE(WaitFor([&] { return ticks >= 3; }));
  EXPECT_EQ(t.Errors, std::vector<std::string>{": tick failed."});
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
}

TEST(Timer, DisablingInsideATickWaitsAFullIntervalAfterIt) {
  TTestApplication t;
  TTimer timer(t.App);
  timer.SetInterval(10);
  std::vector<int> intervals;
  timer.OnTimer = [&] {
    timer.SetEnabled(false);
    intervals.push_back(static_cast<int>(timer.Interval()));
    timer.SetInterval(40);
    timer.SetEnabled(true);
  };
  ASSERT_TRUE(WaitFor([&] { return intervals.size() >= 2; }));
  EXPECT_EQ(intervals[0], 10);
  EXPECT_EQ(intervals[1], 40);
}
