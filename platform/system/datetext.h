// Date and time as text in the user's formats: the short date and long time patterns of the
// process locale, and texts made with them.
//
// The locale is the one of LC_ALL, LC_TIME or LANG (the first set, in that order; "C",
// "POSIX" or nothing mean ICU's en_US_POSIX). Patterns are ICU date patterns: the short date
// style, with a two-digit year ("yy") widened to four so that a logbook stays unambiguous
// across centuries, and the medium time style (hours, minutes and seconds, no time zone).
// Texts are in the ANSI code page, always with Latin digits (ICU's "latn" numbering, whatever
// digits the locale writes); the locale's special blanks (no-break and narrow spaces) become
// plain blanks and direction marks are left out, since the code page has neither.
#pragma once

#include <string>

#include "platform/system/clock.h"

struct TDateTimeFormats {
  std::string Locale;
  std::string ShortDate;
  std::string LongTime;
};

// The formats of the process locale now (a program reads them once, at start).
TDateTimeFormats LocaleDateTimeFormats();
// `time` formatted with an ICU date pattern of `locale` (Gregorian calendar, Latin digits).
std::string FormatDateTimeText(const std::string& locale, const std::string& pattern, const TSystemTime& time);

// The ISO forms a log falls back to.
inline constexpr const char* kIsoDatePattern = "yyyy-MM-dd";
inline constexpr const char* kIsoTimePattern = "HH:mm:ss";

// The formats to store dates and times with in text fields of `width` bytes of the table code
// page `tableCodePage`: the user's short date when every date it makes fits the field and
// survives both the ANSI and the table's code page, else the ISO date; the user's long time
// under the same test, else the locale's 24-hour time, else the ISO time. So no stored date
// or time is ever cut or holds a character the table cannot keep.
TDateTimeFormats LogDateTimeFormats(const TDateTimeFormats& user, size_t width, int tableCodePage);
