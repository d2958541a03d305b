// TDateTimeReader: reads dates and times back from texts made with an ICU date pattern
// (FormatDateTimeText), fast enough for tens of thousands of rows.
//
// The pattern is compiled once into fields and literals. Numeric fields (y with 1, 3 or more
// letters; M and MM; d, dd; H, HH, h, hh, k, K; m, mm; s, ss) take Latin digits, as many as
// the field's letters when the next field follows without a literal, otherwise one to the
// field's widest. Text fields take the locale's names as FormatDateTimeText writes them: the
// day period (a), months (MMM, MMMM), weekdays (E to EEEE, checked and then ignored). A
// pattern with any other field (two-letter years, eras, zones, ...) reads nothing, since its
// texts could only be guessed. A text is read only when the whole of it (less trailing blanks)
// matches and the values form a real date or time.
#pragma once

#include <string>
#include <vector>

#include "platform/system/clock.h"

class TDateTimeReader {
 public:
  TDateTimeReader(const std::string& locale, const std::string& pattern);

  // False when the pattern cannot be read back (see above).
  bool Usable() const { return Usable_; }
  // Fields the pattern has are set in `time`; the others are left as they are. Texts are in
  // the ANSI code page, as FormatDateTimeText gives them.
  bool Read(const std::string& text, TSystemTime& time) const;

 private:
  enum TKind { kLiteral, kYear, kMonth, kDay, kHour24, kHour12, kHour24From1, kHour11, kMinute, kSecond,
               kMonthName, kWeekday, kDayPeriod };
  struct TPart {
    TKind Kind = kLiteral;
    int Letters = 0;                  // pattern letters of a numeric field
    std::string Text;                 // a literal
    std::vector<std::string> Names;   // a text field's names; for months index + 1 is the month
  };

  void Compile(const std::string& locale, const std::string& pattern);

  std::vector<TPart> Parts_;
  bool Usable_ = false;
};
