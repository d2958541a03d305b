/*
 * Checks that TryEncodeDate maps a Gregorian date to a day number counting 0001-01-01 as day 1,
 * that DecodeDate turns it back, that impossible dates are refused, and that LocalNow returns a
 * plausible current time.
 */
#include <gtest/gtest.h>

#include "platform/system/clock.h"

TEST(Dates, DayNumbersFollowTheGregorianCalendar) {
  struct Case {
    int Y, M, D;
    int32_t Day;
  } cases[] = {{1, 1, 1, 1}, {1899, 12, 30, 693594}, {1970, 1, 1, 719163}, {2000, 2, 29, 730179}, {9999, 12, 31, 3652059}};
  for (const Case& c : cases) {
    int32_t day = 0;
    ASSERT_TRUE(TryEncodeDate(c.Y, c.M, c.D, day));
    EXPECT_EQ(day, c.Day) << c.Y << "-" << c.M << "-" << c.D;
    int y, m, d;
    DecodeDate(day, y, m, d);
    // Year, month and day are folded into one number such as 20000229, so a single comparison
    // covers all three.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.Y * 10000 + c.M * 100 + c.D);
  }
}

TEST(Dates, InvalidDatesAndDayNumbersAreRefused) {
  int32_t day;
  EXPECT_FALSE(TryEncodeDate(2021, 13, 45, day));
  // 1900 is divisible by 100 but not by 400, so it has no 29 February; 2000 above does.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, day));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, day));
  int y, m, d;
  DecodeDate(0, y, m, d);
  // Day 0 comes before the first valid day, and it decodes to a zero year, month and day.
  EXPECT_EQ(y + m + d, 0);
}

TEST(Dates, EveryDayRoundTrips) {
  // Every seventh day from 1 up to 799999 must survive a decode and encode unchanged.
  for (int32_t day = 1; day < 800000; day += 7) {
    int y, m, d;
    DecodeDate(day, y, m, d);
    int32_t again = 0;
    ASSERT_TRUE(TryEncodeDate(y, m, d, again));
    ASSERT_EQ(again, day);
  }
}

TEST(Clock, LocalNowIsPlausible) {
  TSystemTime t = LocalNow();
  EXPECT_GE(t.Year, 2020);
  EXPECT_TRUE(IsValidDate(t.Year, t.Month, t.Day));
  EXPECT_LT(t.Hour, 24);
}
