// Local time, sleeping, and the day numbers the engine stores dates as.
//
// Day numbers count from 1 January of year 1 (day 1) in the proleptic Gregorian calendar;
// 30 December 1899 is day 693594 (kDateTimeEpochDay), the origin of date-time numbers.
#pragma once

#include <cstdint>

struct TSystemTime {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

inline constexpr int32_t kDateTimeEpochDay = 693594;
inline constexpr int64_t kMillisecondsPerDay = 86400000;

// The current local date and time.
TSystemTime LocalNow();
// Seconds since 1970-01-01 00:00 UTC of a local date and time (in the process's time zone; a
// time that a change of clocks repeats is taken at its first occurrence, one it skips as
// after the change).
int64_t LocalToUnixTime(const TSystemTime& time);
// The local date and time of seconds since 1970 and, when asked, the offset from UTC then.
TSystemTime UnixToLocalTime(int64_t seconds, int32_t* utcOffsetSeconds = nullptr);
void SleepMilliseconds(int milliseconds);

bool IsValidDate(int year, int month, int day);
// Day number of a valid date (year 1-9999); false for an invalid one.
bool TryEncodeDate(int year, int month, int day, int32_t& dayNumber);
// Year, month and day of a day number >= 1; all 0 for a day number <= 0.
void DecodeDate(int32_t dayNumber, int& year, int& month, int& day);
