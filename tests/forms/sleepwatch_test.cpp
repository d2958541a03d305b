/*
 * Drives the watcher against a fake logind on a private bus. At the start it must hold exactly one
 * sleep lock. PrepareForSleep(true) must run the suspend handler and then release that lock.
 * PrepareForSleep(false) must run the resume handler and take a second lock in delay mode.
 */
#include <gtest/gtest.h>

#include "fake_logind.h"
#include "forms_test_util.h"
#include "platform/forms/sleepwatch.h"

TEST(SleepWatch, SleepWaitsForTheSuspendHandlerAndWakingTakesTheLockAgain) {
  TFakeLogind logind;
  if (!logind.Start()) GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
  TTestApplication t;
  std::vector<std::string> log;
  TSleepWatcher watcher("test", {[&] { log.push_back("suspending"); }, [&] { log.push_back("resumed"); }});
  ASSERT_TRUE(WaitFor([&] { return watcher.HoldsInhibitor(); }));
  const auto sleepLocks = [&] {
    size_t count = 0;
    // Argument 0 of each recorded request names what is blocked, so this counts the sleep locks
    // requested.
    for (const auto& request : logind.Requests) count += request[0].toString() == "sleep";
    return count;
  };
  ASSERT_EQ(sleepLocks(), 1u);
  EXPECT_FALSE(logind.LockReleased("sleep"));

  logind.PrepareForSleep(true);
  ASSERT_TRUE(WaitFor([&] { return logind.LockReleased("sleep"); }));
  EXPECT_EQ(log, std::vector<std::string>{"suspending"});

  logind.PrepareForSleep(false);
  ASSERT_TRUE(WaitFor([&] { return watcher.HoldsInhibitor(); }));
  EXPECT_EQ(log, (std::vector<std::string>{"suspending", "resumed"}));
  EXPECT_EQ(sleepLocks(), 2u);
  EXPECT_EQ(logind.Requests.back()[3].toString(), "delay");
}
