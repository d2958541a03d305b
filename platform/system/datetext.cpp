#include "platform/system/datetext.h"

#include <cstdlib>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include "platform/system/codepage.h"

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; C and POSIX -> en_US_POSIX.
std::string LocaleOfEnvironment() {
  std::string name;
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

icu::Locale GregorianLocale(const std::string& locale) {
  icu::Locale result(locale.c_str());
  UErrorCode status = U_ZERO_ERROR;
  result.setKeywordValue("calendar", "gregorian", status);
  return result;
}

std::string PatternOf(icu::DateFormat* format) {
  std::string pattern;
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
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == 'y') {
      size_t run = pattern.find_first_not_of('y', i);
      if (run == std::string::npos) run = pattern.size();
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
  std::unique_ptr<icu::TimeZone> gmt(icu::TimeZone::createTimeZone("GMT"));
  icu::GregorianCalendar calendar(*gmt, where, status);
  if (U_FAILURE(status)) return std::string();
  calendar.clear();
  calendar.set(time.Year, time.Month - 1, time.Day, time.Hour, time.Minute, time.Second);
  calendar.set(UCAL_MILLISECOND, time.Millisecond);
  format.setTimeZone(*gmt);
  icu::UnicodeString text;
  icu::FieldPosition position;
  format.format(calendar, text, position);

  icu::UnicodeString plain;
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
