/*
 * Provides local time by way of localtime_r and mktime, and converts between calendar dates and
 * day numbers. Both date directions use the same Gregorian leap rule through IsLeapYear and
 * DaysInMonth. TryEncodeDate counts days before the year plus the day of the year, and DecodeDate
 * takes off whole 400-, 100-, 4- and 1-year cycles to undo it.
 */
#include "platform/system/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace {
// tm_gmtoff is the offset east of UTC in seconds at that moment, so it follows daylight saving
// time.
TSystemTime LocalTimeAt(std::time_t seconds, long* utcOffset) {
  std::tm local{};
  localtime_r(&seconds, &local);
  TSystemTime t;
  t.Year = local.tm_year + 1900;
  t.Month = local.tm_mon + 1;
  t.Day = local.tm_mday;
  t.Hour = local.tm_hour;
  t.Minute = local.tm_min;
  t.Second = local.tm_sec;
  if (utcOffset) *utcOffset = local.tm_gmtoff;
  return t;
}
}  // namespace

TSystemTime LocalNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  TSystemTime t = LocalTimeAt(system_clock::to_time_t(now), nullptr);
  // The millisecond comes from the same clock reading as the date, so both describe one instant.
  t.Millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return t;
}

int64_t LocalToUnixTime(const TSystemTime& time) {
  std::tm local{};
  local.tm_year = time.Year - 1900;
  local.tm_mon = time.Month - 1;
  local.tm_mday = time.Day;
  local.tm_hour = time.Hour;
  local.tm_min = time.Minute;
  local.tm_sec = time.Second;
  // -1 lets mktime decide whether daylight saving time applies; it works on a copy so that local
  // stays intact for the second try.
  local.tm_isdst = -1;
  std::tm probe = local;
  std::time_t seconds = std::mktime(&probe);
  // A repeated hour: mktime may pick either; the first occurrence is the one with DST.
  if (probe.tm_isdst == 0) {
    std::tm summer = local;
    summer.tm_isdst = 1;
    std::time_t earlier = std::mktime(&summer);
    // Forcing DST gives an earlier instant that keeps the asked hour only inside a repeated hour.
    // For 02:30 in an hour the clocks repeat, that is the DST occurrence, one hour earlier.
    // Elsewhere mktime moves the hour or drops DST, and the first result stands.
    if (earlier < seconds && summer.tm_hour == time.Hour && summer.tm_isdst == 1) seconds = earlier;
  }
  return static_cast<int64_t>(seconds);
}

TSystemTime UnixToLocalTime(int64_t seconds, int32_t* utcOffsetSeconds) {
  long offset = 0;
  const TSystemTime t = LocalTimeAt(static_cast<std::time_t>(seconds), &offset);
  if (utcOffsetSeconds) *utcOffsetSeconds = static_cast<int32_t>(offset);
  return t;
}

void SleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {
// Example: 1900 is not a leap year (divisible by 100, not by 400), 2000 is.
bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}
}  // namespace

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, int32_t& dayNumber) {
  if (!IsValidDate(year, month, day)) return false;
  static constexpr int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // Day of the year: the day plus the days of the earlier months, plus one after February in a
  // leap year.
  int32_t days = day + kDaysBefore[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0);
  int32_t y = year - 1;
  // Days in all earlier years, by the leap rule. For 30 December 1899: y = 1898 gives 692770 + 474
  // - 18 + 4 = 693230, plus 364 days, so 693594 as kDateTimeEpochDay says.
  dayNumber = y * 365 + y / 4 - y / 100 + y / 400 + days;
  return true;
}

void DecodeDate(int32_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber <= 0) {
    year = month = day = 0;
    return;
  }
  // Whole 400-, 100-, 4- and 1-year cycles before the day, as in the Gregorian calendar.
  int32_t d = dayNumber - 1;
  int32_t y = 1;
  y += 400 * (d / 146097);
  d %= 146097;
  int32_t c = d / 36524;
  // The last day of a 400-year cycle gives c = 4; it belongs to the fourth century (the one with
  // the extra leap day). For day 146097, c is clamped to 3.
  if (c == 4) c = 3;
  y += 100 * c;
  d -= c * 36524;
  y += 4 * (d / 1461);
  d %= 1461;
  int32_t a = d / 365;
  // Likewise the last day of a leap year gives a = 4. Continuing day 146097: a becomes 3, y = 400,
  // d = 365, which the month loop makes 31 December 400.
  if (a == 4) a = 3;
  y += a;
  d -= a * 365;
  int m = 1;
  // d counts days left in year y from 0, so it stops in the month where fewer than its length
  // remain.
  while (d >= DaysInMonth(y, m)) {
    d -= DaysInMonth(y, m);
    ++m;
  }
  year = y;
  month = m;
  day = d + 1;
}
