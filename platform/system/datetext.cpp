/*
 * Reads the user's short-date and medium-time patterns from the environment's locale through ICU,
 * and formats a moment with such a pattern into the ANSI code page. It also chooses the patterns
 * used for a log column. LogDateTimeFormats tries each user pattern on sample moments through
 * PatternFits, which formats each moment with FormatDateTimeText and checks its width and its code
 * page round trip. A failing date pattern becomes the ISO one; a failing time pattern becomes the
 * locale's 24-hour pattern, and then the ISO one if that also fails. Every formatting uses the
 * Gregorian calendar, Latin digits and GMT.
 */
#include "platform/system/datetext.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include "platform/system/codepage.h"

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; C and POSIX -> en_US_POSIX.
std::string LocaleOfEnvironment() {
  std::string name;
  // The first non-empty value among LC_ALL, LC_TIME and LANG wins, in that order.
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
  return name;
}

// The locale with the Gregorian calendar and Latin digits: a log is read back by programs and
// people in other locales, and the table's code page has no other digits.
icu::Locale GregorianLocale(const std::string& locale) {
  icu::Locale result(locale.c_str());
  // The status is reset before the second call so that a failure of the first keyword does not
  // block the second.
  UErrorCode status = U_ZERO_ERROR;
  result.setKeywordValue("calendar", "gregorian", status);
  status = U_ZERO_ERROR;
  result.setKeywordValue("numbers", "latn", status);
  return result;
}

std::string PatternOf(icu::DateFormat* format) {
  std::string pattern;
  // Only a SimpleDateFormat exposes its pattern. Any other format gives "", which
  // LocaleDateTimeFormats replaces with a default.
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) {
    icu::UnicodeString text;
    simple->toPattern(text);
    text.toUTF8String(pattern);
  }
  return pattern;
}

// A year of exactly two letters outside quotes becomes four.
std::string WidenYear(const std::string& pattern) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // Quote marks toggle the quoted state, so letters inside 'yy' stay as they are; a doubled ''
    // toggles twice and changes nothing.
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == 'y') {
      size_t run = pattern.find_first_not_of('y', i);
      if (run == std::string::npos) run = pattern.size();
      // Runs of any other length are kept: "d.M.yy" becomes "d.M.yyyy", while "y" and "yyyy" stay
      // unchanged.
      out.append(run - i == 2 ? 4 : run - i, 'y');
      i = run - 1;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

TDateTimeFormats LocaleDateTimeFormats() {
  TDateTimeFormats formats;
  formats.Locale = LocaleOfEnvironment();
  icu::Locale locale = GregorianLocale(formats.Locale);
  std::unique_ptr<icu::DateFormat> date(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  formats.ShortDate = WidenYear(date ? PatternOf(date.get()) : std::string());
  formats.LongTime = time ? PatternOf(time.get()) : std::string();
  if (formats.ShortDate.empty()) formats.ShortDate = "yyyy-MM-dd";
  if (formats.LongTime.empty()) formats.LongTime = "HH:mm:ss";
  return formats;
}

std::string FormatDateTimeText(const std::string& locale, const std::string& pattern, const TSystemTime& time) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale where = GregorianLocale(locale);
  icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(pattern), where, status);
  if (U_FAILURE(status)) return std::string();
  // The calendar and the format share GMT, so the fields set below print as given, with no
  // time-zone shift.
  std::unique_ptr<icu::TimeZone> gmt(icu::TimeZone::createTimeZone("GMT"));
  icu::GregorianCalendar calendar(*gmt, where, status);
  if (U_FAILURE(status)) return std::string();
  // clear() drops the current time the calendar starts with, so fields not set here cannot leak
  // into the text. ICU months are zero-based, hence Month - 1.
  calendar.clear();
  calendar.set(time.Year, time.Month - 1, time.Day, time.Hour, time.Minute, time.Second);
  calendar.set(UCAL_MILLISECOND, time.Millisecond);
  format.setTimeZone(*gmt);
  icu::UnicodeString text;
  icu::FieldPosition position;
  format.format(calendar, text, position);

  icu::UnicodeString plain;
  // Space separators become a plain space and format characters are dropped, so the ANSI
  // conversion does not see them.
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) == U_SPACE_SEPARATOR) plain.append(static_cast<UChar32>(' '));
    else if (u_charType(c) != U_FORMAT_CHAR) plain.append(c);
  }
  std::string utf8;
  plain.toUTF8String(utf8);
  return Utf8ToCodePage(GetACP(), utf8);
}

namespace {

TSystemTime Moment(int year, int month, int day, int hour, int minute, int second) {
  TSystemTime t;
  t.Year = year, t.Month = month, t.Day = day, t.Hour = hour, t.Minute = minute, t.Second = second;
  return t;
}

// Whether every text `pattern` makes for the moments given fits `width` bytes and keeps every
// character through the ANSI code page and the table's.
bool PatternFits(const std::string& locale, const std::string& pattern, const std::vector<TSystemTime>& moments,
                 size_t width, int tableCodePage) {
  if (pattern.empty()) return false;
  for (const TSystemTime& moment : moments) {
    const std::string text = FormatDateTimeText(locale, pattern, moment);
    // An empty text means formatting failed, which counts as not fitting.
    if (text.empty() || text.size() > width) return false;
    // A character the ANSI code page lacks became '?' (a '?' of the pattern's own is fine).
    if (text.find('?') != std::string::npos && pattern.find('?') == std::string::npos) return false;
    // When the table stores another installed code page, the text must come back unchanged after
    // converting from ANSI to the table's page and back.
    if (tableCodePage > 0 && tableCodePage != GetACP() && IsCodePageInstalled(tableCodePage)) {
      const std::string stored = ConvertCodePage(GetACP(), tableCodePage, text);
      if (ConvertCodePage(tableCodePage, GetACP(), stored) != text) return false;
    }
  }
  return true;
}

std::vector<TSystemTime> DateProbes() {
  std::vector<TSystemTime> moments;
  // Day 1 and day 28 of every month try each month's name and both one- and two-digit days.
  for (int month = 1; month <= 12; ++month) {
    moments.push_back(Moment(2026, month, 1, 12, 0, 0));
    moments.push_back(Moment(2026, month, 28, 12, 0, 0));
  }
  return moments;
}

std::vector<TSystemTime> TimeProbes() {
  std::vector<TSystemTime> moments;
  // Each hour at 59:59 tries every hour value, and midnight at 00:00:00 adds the smallest minute
  // and second values.
  for (int hour = 0; hour < 24; ++hour) moments.push_back(Moment(2026, 12, 15, hour, 59, 59));
  moments.push_back(Moment(2026, 12, 15, 0, 0, 0));
  return moments;
}

std::string TwentyFourHourPattern(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(GregorianLocale(locale), status));
  if (U_FAILURE(status) || !generator) return std::string();
  // The skeleton asks for two-digit 24-hour hours, minutes and seconds; the generator returns them
  // in the locale's order and with its separators.
  icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString(u"HHmmss"), status);
  if (U_FAILURE(status)) return std::string();
  std::string pattern;
  best.toUTF8String(pattern);
  return pattern;
}

}  // namespace

TDateTimeFormats LogDateTimeFormats(const TDateTimeFormats& user, size_t width, int tableCodePage) {
  TDateTimeFormats formats = user;
  // The ISO patterns are used without a PatternFits check of their own.
  if (!PatternFits(user.Locale, user.ShortDate, DateProbes(), width, tableCodePage))
    formats.ShortDate = kIsoDatePattern;
  if (!PatternFits(user.Locale, user.LongTime, TimeProbes(), width, tableCodePage)) {
    formats.LongTime = TwentyFourHourPattern(user.Locale);
    if (!PatternFits(user.Locale, formats.LongTime, TimeProbes(), width, tableCodePage))
      formats.LongTime = kIsoTimePattern;
  }
  return formats;
}
