/*
 * Checks the date-time text layer: LocaleDateTimeFormats takes the short-date and long-time
 * patterns of the locale named by LC_ALL, FormatDateTimeText renders a TSystemTime with a pattern
 * in a locale, LogDateTimeFormats narrows those patterns to a width and a code page, and
 * TDateTimeReader parses text back into a TSystemTime. Tests that set LC_ALL unset it afterwards,
 * so later tests run under the process's own locale.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system/datetext.h"
#include "platform/system/datetextreader.h"

// The "C" locale is expected to report en_US_POSIX, and the en_US short-date pattern is expected
// to carry a four-letter year.
TEST(DateText, PatternsOfTheLocaleInTheEnvironment) {
  struct Case {
    const char* lang;
    const char* locale;
    const char* date;
    const char* time;
  } cases[] = {
      {"de_DE.UTF-8", "de_DE", "dd.MM.yyyy", "HH:mm:ss"},
      {"en_GB.UTF-8", "en_GB", "dd/MM/y", "HH:mm:ss"},
      {"en_US.UTF-8", "en_US", "M/d/yyyy", "h:mm:ss\xE2\x80\xAF" "a"},  // yy widened
      {"C", "en_US_POSIX", "M/d/yyyy", "h:mm:ss\xE2\x80\xAF" "a"},
  };
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lang, 1);
    TDateTimeFormats formats = LocaleDateTimeFormats();
    EXPECT_EQ(formats.Locale, c.locale) << c.lang;
    EXPECT_EQ(formats.ShortDate, c.date) << c.lang;
    // Older ICU data has a plain blank before the day period.
    std::string time = formats.LongTime;
    // Only the first blank is swapped for the multi-byte separator used in the expected strings,
    // so older and newer locale data both match; a pattern without a blank, such as "HH:mm:ss", is
    // left as it is.
    if (time.find(' ') != std::string::npos) time.replace(time.find(' '), 1, "\xE2\x80\xAF");
    EXPECT_EQ(time, c.time) << c.lang;
  }
  unsetenv("LC_ALL");
}

// The pattern's multi-byte separator comes out as a plain blank, hour 13 under "h" gives "1" with
// "PM", and quoted text such as 'day' is copied literally.
TEST(DateText, TextsInTheAnsiCodePageWithPlainBlanks) {
  TSystemTime t;
  t.Year = 2024, t.Month = 12, t.Day = 5, t.Hour = 13, t.Minute = 5, t.Second = 9;
  EXPECT_EQ(FormatDateTimeText("de_DE", "dd.MM.yyyy", t), "05.12.2024");
  EXPECT_EQ(FormatDateTimeText("de_DE", "HH:mm:ss", t), "13:05:09");
  EXPECT_EQ(FormatDateTimeText("en_US", "h:mm:ss\xE2\x80\xAF" "a", t), "1:05:09 PM");
  EXPECT_EQ(FormatDateTimeText("fr_FR", "d MMM y", t), "5 d\xE9" "c. 2024");  // cp1252 e-acute
  EXPECT_EQ(FormatDateTimeText("en_US", "'day' d", t), "day 5");
  // A single "M" or "d" gives no leading zero, so January 31 prints as "1/31".
  t.Year = 1999, t.Month = 1, t.Day = 31;
  EXPECT_EQ(FormatDateTimeText("en_US", "M/d/yyyy", t), "1/31/1999");
}

// LogDateTimeFormats must pick patterns whose output fits 10 characters of code page 1252. Where
// the locale's own text would not fit, a numeric form is expected instead, such as 24-hour time
// for en_US.
TEST(DateText, LogFormatsFitTenCharactersOfTheCodePageWithLatinDigitsInEveryLocale) {
  struct Case {
    const char* locale;
    const char* date;  // the 15th of December 2026, 23:04:05 as stored
    const char* time;
  } cases[] = {
      {"de_DE", "15.12.2026", "23:04:05"}, {"en_US", "12/15/2026", "23:04:05"},  // "11:04:05 PM" is 11
      {"ar_EG", "15/12/2026", "23:04:05"}, {"fa_IR", "2026/12/15", "23:04:05"},
      {"ko_KR", "2026-12-15", "23:04:05"},  // "2026. 12. 15." is 13
      {"el_GR", "15/12/2026", "23:04:05"},  // "11:04:05 μ.μ." has no cp1252 letters
      {"bn_BD", "15/12/2026", "23:04:05"}, {"mr_IN", "15/12/2026", "23:04:05"},
  };
  TSystemTime t;
  // Hour 23 makes any 12-hour pattern differ visibly from the expected 24-hour text.
  t.Year = 2026, t.Month = 12, t.Day = 15, t.Hour = 23, t.Minute = 4, t.Second = 5;
  for (const Case& c : cases) {
    setenv("LC_ALL", (std::string(c.locale) + ".UTF-8").c_str(), 1);
    const TDateTimeFormats formats = LogDateTimeFormats(LocaleDateTimeFormats(), 10, 1252);
    const std::string date = FormatDateTimeText(formats.Locale, formats.ShortDate, t);
    const std::string time = FormatDateTimeText(formats.Locale, formats.LongTime, t);
    EXPECT_EQ(date, c.date) << c.locale << " " << formats.ShortDate;
    EXPECT_EQ(time, c.time) << c.locale << " " << formats.LongTime;
    // Every such text reads back.
    TSystemTime read;
    ASSERT_TRUE(TDateTimeReader(formats.Locale, formats.ShortDate).Read(date, read)) << c.locale;
    ASSERT_TRUE(TDateTimeReader(formats.Locale, formats.LongTime).Read(time, read)) << c.locale;
    // Both reads fill the same TSystemTime, so the date fields checked here must survive the time
    // read. 2026, 12 and 15 pack to 2026*10000 + 12*100 + 15 = 20261215.
    EXPECT_EQ(read.Year * 10000 + read.Month * 100 + read.Day, 20261215) << c.locale;
    EXPECT_EQ(read.Hour * 10000 + read.Minute * 100 + read.Second, 230405) << c.locale;
  }
  unsetenv("LC_ALL");
}

// The reader accepts trailing blanks but no other trailing text. It rejects impossible dates, a
// missing leading zero under "dd", out-of-range hours and minutes, two-digit years and era fields.
TEST(DateText, TheReaderTakesOnlyWholeRealMomentsOfItsPattern) {
  struct Case {
    const char* locale;
    const char* pattern;
    const char* text;
    bool read;
    int value;  // yyyymmdd or hhmmss
  } cases[] = {
      {"de_DE", "dd.MM.yyyy", "05.12.2024", true, 20241205},
      {"de_DE", "dd.MM.yyyy", "05.12.2024   ", true, 20241205},  // the field's blanks
      {"de_DE", "dd.MM.yyyy", "05.12.2024x", false, 0},
      {"de_DE", "dd.MM.yyyy", "31.02.2024", false, 0},
      {"de_DE", "dd.MM.yyyy", "5.12.2024", false, 0},
      {"en_US", "M/d/yyyy", "1/31/1999", true, 19990131},
      {"en_US", "yyyyMMdd", "19990131", true, 19990131},
      {"en_US", "h:mm:ss a", "12:03:28 AM", true, 328},
      {"en_US", "h:mm:ss a", "12:03:28 PM", true, 120328},
      {"en_US", "h:mm:ss a", "12:03:28 A", false, 0},
      {"en_US", "h:mm:ss a", "13:03:28 PM", false, 0},
      {"en_US", "HH:mm:ss", "24:00:00", false, 0},
      {"en_US", "HH:mm:ss", "23:60:00", false, 0},
      {"fr_FR", "d MMM y", "5 d\xE9" "c. 2024", true, 20241205},
      {"en_US", "EEE, MMM d, yyyy", "Thu, Dec 5, 2024", true, 20241205},
      {"en_US", "M/d/yy", "1/31/99", false, 0},  // a two-digit year could only be guessed
      {"en_US", "yyyy-MM-dd G", "2024-12-05 AD", false, 0},
  };
  for (const Case& c : cases) {
    TSystemTime read;
    const bool got = TDateTimeReader(c.locale, c.pattern).Read(c.text, read);
    EXPECT_EQ(got, c.read) << c.pattern << " " << c.text;
    if (!got || !c.read) continue;
    // A pattern containing 'd' is checked as a date. "12:03:28 AM" packs to 0*10000 + 3*100 + 28 =
    // 328, since 12 AM is hour 0.
    const bool date = std::string(c.pattern).find('d') != std::string::npos;
    const int value = date ? read.Year * 10000 + read.Month * 100 + read.Day : read.Hour * 10000 + read.Minute * 100 + read.Second;
    EXPECT_EQ(value, c.value) << c.pattern << " " << c.text;
  }
}
