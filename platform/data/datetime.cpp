/*
 * Converts between TDateTime values, day numbers, millisecond time stamps and ISO text. Split is
 * the one place a value is cut into day and milliseconds, so the getters, DateTimeToStamp and the
 * text writers agree on rounding and on day 0 for out-of-range values. The parsers check each
 * character position and pass the numbers to TryEncodeDate, leaving only a sum to build the value.
 */
#include "platform/data/datetime.h"

#include <cmath>
#include <cstdio>

#include "platform/data/text_values.h"
#include "platform/system/clock.h"

namespace {

// Reads exactly `count` digits at `text[at]`; false when they are not all digits.
bool Digits(const std::string& text, size_t at, size_t count, int& value) {
  // The bounds are checked first, so a short text fails instead of reading past its end; after a
  // later failure `value` holds only the digits read so far.
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool ParseDate(const std::string& t, int32_t& dayNumber) {
  int y = 0, m = 0, d = 0;
  bool ok = false;
  // Only two shapes are accepted: ten characters with dashes at 4 and 7, or eight bare digits.
  // Whether the numbers make a real day is left to TryEncodeDate.
  if (t.size() == 10 && t[4] == '-' && t[7] == '-') ok = Digits(t, 0, 4, y) && Digits(t, 5, 2, m) && Digits(t, 8, 2, d);
  else if (t.size() == 8) ok = Digits(t, 0, 4, y) && Digits(t, 4, 2, m) && Digits(t, 6, 2, d);
  return ok && TryEncodeDate(y, m, d, dayNumber);
}

bool ParseTime(const std::string& t, int32_t& ms) {
  int h = 0, n = 0, s = 0, z = 0;
  if (t.size() != 8 && t.size() != 12) return false;
  if (t[2] != ':' || t[5] != ':') return false;
  if (!Digits(t, 0, 2, h) || !Digits(t, 3, 2, n) || !Digits(t, 6, 2, s)) return false;
  if (t.size() == 12 && (t[8] != '.' || !Digits(t, 9, 3, z))) return false;
  // There is no hour 24 and no second 60; milliseconds need no check since three digits stay below
  // 1000. For "12:34:56.789" ms is ((12*60+34)*60+56)*1000+789 = 45,296,789.
  if (h > 23 || n > 59 || s > 59) return false;
  ms = ((h * 60 + n) * 60 + s) * 1000 + z;
  return true;
}

// Day number and milliseconds of a value, the milliseconds rounded and carried into the day.
// A value outside years 1 to 9999 (or not a number) gives day 0, which has no date.
void Split(TDateTime value, int32_t& day, int32_t& ms) {
  day = 0;
  ms = 0;
  // The bounds correspond to day numbers 1 and kLastDayNumber + 1, so NaN, infinities and years
  // outside 1 to 9999 all give day 0 and ms 0.
  if (!std::isfinite(value) || value < 1 - kDateTimeEpochDay || value >= kLastDayNumber + 1 - kDateTimeEpochDay) return;
  double whole = std::floor(value);
  double rest = std::llround((value - whole) * static_cast<double>(kMillisecondsPerDay));
  day = static_cast<int32_t>(whole) + kDateTimeEpochDay;
  ms = static_cast<int32_t>(rest);
  // Rounding can reach a full day: a fraction of 0.9999999999 rounds to 86,400,000 ms, which
  // becomes the next day at 0 ms.
  if (ms >= kMillisecondsPerDay) {
    ++day;
    ms -= static_cast<int32_t>(kMillisecondsPerDay);
  }
}

}  // namespace

TDateTime DayNumberToDateTime(int32_t dayNumber) { return static_cast<double>(dayNumber - kDateTimeEpochDay); }

int32_t DateTimeToDayNumber(TDateTime value) {
  int32_t day = 0, ms = 0;
  Split(value, day, ms);
  return day;
}

int32_t DateTimeToMilliseconds(TDateTime value) {
  int32_t day = 0, ms = 0;
  Split(value, day, ms);
  return ms;
}

double DateTimeToStamp(TDateTime value) {
  int32_t day = 0, ms = 0;
  Split(value, day, ms);
  return static_cast<double>(day) * static_cast<double>(kMillisecondsPerDay) + ms;
}

TDateTime StampToDateTime(double stamp) {
  // floor keeps the milliseconds within one day even for a negative stamp, so the day part moves
  // down rather than the fraction going negative.
  double day = std::floor(stamp / static_cast<double>(kMillisecondsPerDay));
  double ms = stamp - day * static_cast<double>(kMillisecondsPerDay);
  return day - kDateTimeEpochDay + ms / static_cast<double>(kMillisecondsPerDay);
}

std::string DateToText(TDateTime value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(DateTimeToDayNumber(value), y, m, d);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

std::string TimeToText(TDateTime value) {
  int32_t ms = DateTimeToMilliseconds(value);
  char text[32];
  // 45,296,789 ms gives 12, 34, 56 and 789, shown as "12:34:56.789"; on a whole second the ".zzz"
  // is dropped.
  if (ms % 1000 != 0)
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
  return text;
}

std::string DateTimeToText(TDateTime value) { return DateToText(value) + " " + TimeToText(value); }

bool TryTextToDate(const std::string& text, TDateTime& value) {
  int32_t day = 0;
  if (!ParseDate(TrimBlanks(text), day)) return false;
  value = DayNumberToDateTime(day);
  return true;
}

bool TryTextToTime(const std::string& text, TDateTime& value) {
  int32_t ms = 0;
  if (!ParseTime(TrimBlanks(text), ms)) return false;
  value = static_cast<double>(ms) / static_cast<double>(kMillisecondsPerDay);
  return true;
}

bool TryTextToDateTime(const std::string& text, TDateTime& value) {
  std::string t = TrimBlanks(text);
  // The first blank or T separates date from time. The time part is trimmed again, so several
  // blanks may stand between. With no separator the text is a date alone, at midnight.
  size_t gap = t.find_first_of(" T");
  int32_t day = 0, ms = 0;
  if (gap == std::string::npos) {
    if (!ParseDate(t, day)) return false;
  } else if (!ParseDate(t.substr(0, gap), day) || !ParseTime(TrimBlanks(t.substr(gap + 1)), ms)) {
    return false;
  }
  value = DayNumberToDateTime(day) + static_cast<double>(ms) / static_cast<double>(kMillisecondsPerDay);
  return true;
}
