#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system/datetext.h"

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
    if (time.find(' ') != std::string::npos) time.replace(time.find(' '), 1, "\xE2\x80\xAF");
    EXPECT_EQ(time, c.time) << c.lang;
  }
  unsetenv("LC_ALL");
}

TEST(DateText, TextsInTheAnsiCodePageWithPlainBlanks) {
  TSystemTime t;
  t.Year = 2024, t.Month = 12, t.Day = 5, t.Hour = 13, t.Minute = 5, t.Second = 9;
  EXPECT_EQ(FormatDateTimeText("de_DE", "dd.MM.yyyy", t), "05.12.2024");
  EXPECT_EQ(FormatDateTimeText("de_DE", "HH:mm:ss", t), "13:05:09");
  EXPECT_EQ(FormatDateTimeText("en_US", "h:mm:ss\xE2\x80\xAF" "a", t), "1:05:09 PM");
  EXPECT_EQ(FormatDateTimeText("fr_FR", "d MMM y", t), "5 d\xE9" "c. 2024");  // cp1252 e-acute
  EXPECT_EQ(FormatDateTimeText("en_US", "'day' d", t), "day 5");
  t.Year = 1999, t.Month = 1, t.Day = 31;
  EXPECT_EQ(FormatDateTimeText("en_US", "M/d/yyyy", t), "1/31/1999");
}
