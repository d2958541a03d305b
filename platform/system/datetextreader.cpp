/*
 * Compiles an ICU date pattern into a list of parts (literals, numeric fields and name fields) and
 * matches texts against that list. The constructor has Compile build the parts, then checks the
 * pattern as a whole; Read walks the parts left to right with one cursor into the text. Literals
 * and names are produced by FormatDateTimeText itself, so they match formatted output byte for
 * byte. Compile and the constructor can only clear Usable_, and Read refuses every text once it is
 * false.
 */
#include "platform/system/datetextreader.h"

#include <algorithm>

#include "platform/system/datetext.h"

namespace {

// Sets only the date and hour; the other fields keep TSystemTime's defaults. It serves as a sample
// moment for making literals and names.
TSystemTime Moment(int year, int month, int day, int hour) {
  TSystemTime t;
  t.Year = year, t.Month = month, t.Day = day, t.Hour = hour;
  return t;
}

bool IsPatternLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A literal of the pattern as FormatDateTimeText writes it (blanks made plain, marks left out,
// in the ANSI code page).
std::string LiteralText(const std::string& locale, const std::string& literal) {
  // Quoting the literal and formatting it through ICU rewrites its blanks and marks as real output
  // would. For example, the literal a'b becomes the pattern 'a''b'.
  std::string quoted = "'";
  for (char c : literal) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  quoted += "'";
  return FormatDateTimeText(locale, quoted, Moment(2000, 1, 1, 0));
}

// Reads digits at `at`: at least `least`, at most `most`.
bool ReadNumber(const std::string& text, size_t& at, int least, int most, int& value) {
  // The cursor stays after the digits it read even on failure, but callers then give up. For
  // example, "2026-" with least 1 and most 4 reads 2026 and stops before the dash.
  int count = 0;
  value = 0;
  while (at < text.size() && count < most && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    ++at, ++count;
  }
  return count >= least;
}

}  // namespace

TDateTimeReader::TDateTimeReader(const std::string& locale, const std::string& pattern) {
  // Set first because Compile and the checks below only ever clear it.
  Usable_ = true;
  Compile(locale, pattern);
  bool hasTwelveHour = false, hasPeriod = false;
  for (const TPart& part : Parts_) {
    hasTwelveHour |= part.Kind == kHour12 || part.Kind == kHour11;
    hasPeriod |= part.Kind == kDayPeriod;
  }
  // A 12-hour field needs a day period to give a real hour, and the reverse holds too; an empty
  // pattern is also refused.
  if (hasTwelveHour != hasPeriod || Parts_.empty()) Usable_ = false;
}

void TDateTimeReader::Compile(const std::string& locale, const std::string& pattern) {
  std::string literal;
  // Consecutive literal characters become one part when a field starts or the pattern ends; a
  // literal that formats to nothing adds no part.
  auto flushLiteral = [&] {
    if (literal.empty()) return;
    TPart part;
    part.Text = LiteralText(locale, literal);
    if (!part.Text.empty()) Parts_.push_back(part);
    literal.clear();
  };
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    // Quoted text is literal, so 'o''clock' gives o'clock. A quote with no closing quote runs to
    // the end of the pattern.
    if (c == '\'') {
      size_t end = i + 1;
      if (end < pattern.size() && pattern[end] == '\'') {  // '' is one quote
        literal += '\'';
        i = end + 1;
        continue;
      }
      while (end < pattern.size()) {
        if (pattern[end] == '\'' && end + 1 < pattern.size() && pattern[end + 1] == '\'') {
          literal += '\'';
          end += 2;
        } else if (pattern[end] == '\'') {
          break;
        } else {
          literal += pattern[end++];
        }
      }
      i = end + 1;
      continue;
    }
    if (!IsPatternLetter(c)) {
      literal += c;
      ++i;
      continue;
    }
    flushLiteral();
    // A run of one letter is one field, so "yyyy" is a year of 4 letters.
    size_t run = i;
    while (run < pattern.size() && pattern[run] == c) ++run;
    TPart part;
    part.Letters = static_cast<int>(run - i);
    i = run;
    switch (c) {
      case 'y':
        if (part.Letters == 2) Usable_ = false;  // a two-digit year could only be guessed
        part.Kind = kYear;
        break;
      case 'M':
        if (part.Letters <= 2) {
          part.Kind = kMonth;
        } else {
          part.Kind = kMonthName;
          // Each month is formatted at noon on its first day with the field's own letters, so
          // index 0 holds January's name.
          const std::string field(static_cast<size_t>(part.Letters), 'M');
          for (int month = 1; month <= 12; ++month)
            part.Names.push_back(FormatDateTimeText(locale, field, Moment(2026, month, 1, 12)));
        }
        break;
      case 'd': part.Kind = kDay; break;
      case 'H': part.Kind = kHour24; break;
      case 'h': part.Kind = kHour12; break;
      case 'k': part.Kind = kHour24From1; break;
      case 'K': part.Kind = kHour11; break;
      case 'm': part.Kind = kMinute; break;
      case 's': part.Kind = kSecond; break;
      case 'E': {
        part.Kind = kWeekday;
        const std::string field(static_cast<size_t>(part.Letters), 'E');
        for (int day = 13; day <= 19; ++day)  // 13 to 19 December 2026: Sunday to Saturday
          part.Names.push_back(FormatDateTimeText(locale, field, Moment(2026, 12, day, 12)));
        break;
      }
      case 'a':
        part.Kind = kDayPeriod;
        // Index 0 is the period of midnight and index 1 that of noon; Read adds 12 hours for index
        // 1.
        part.Names = {FormatDateTimeText(locale, "a", Moment(2026, 1, 1, 0)),
                      FormatDateTimeText(locale, "a", Moment(2026, 1, 1, 12))};
        break;
      default: Usable_ = false; break;
    }
    // Five or more letters of any field but the year mark the pattern unusable.
    if (part.Letters > 4 && part.Kind != kYear) Usable_ = false;
    Parts_.push_back(part);
  }
  flushLiteral();
}

bool TDateTimeReader::Read(const std::string& text, TSystemTime& time) const {
  if (!Usable_) return false;
  std::string input = text;
  while (!input.empty() && input.back() == ' ') input.pop_back();
  // -1 marks a field the pattern lacks; -2, set below, marks an hour out of range.
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, period = -1;
  size_t at = 0;
  for (size_t p = 0; p < Parts_.size(); ++p) {
    const TPart& part = Parts_[p];
    if (part.Kind == kLiteral) {
      if (input.compare(at, part.Text.size(), part.Text) != 0) return false;
      at += part.Text.size();
      continue;
    }
    if (!part.Names.empty()) {
      // The longest name that matches ("Juni" before "Jun").
      int found = -1;
      size_t length = 0;
      for (size_t n = 0; n < part.Names.size(); ++n) {
        const std::string& name = part.Names[n];
        if (!name.empty() && name.size() > length && input.compare(at, name.size(), name) == 0)
          found = static_cast<int>(n), length = name.size();
      }
      if (found < 0) return false;
      at += length;
      if (part.Kind == kMonthName) month = found + 1;
      if (part.Kind == kDayPeriod) period = found;
      continue;
    }
    // A field directly followed by another numeric field takes exactly its letter count, otherwise
    // from its letter count up to its widest. For example, "yyyyMMdd" on "20260315" reads 2026, 03
    // and 15, and "d.M.yyyy" on "5.3.2026" reads 5, 3 and 2026.
    const bool numberFollows = p + 1 < Parts_.size() && Parts_[p + 1].Kind != kLiteral && Parts_[p + 1].Names.empty();
    const int widest = part.Kind == kYear ? std::max(part.Letters, 4) : std::max(part.Letters, 2);
    const int least = std::min(part.Letters, widest);
    int value = 0;
    if (!ReadNumber(input, at, numberFollows ? part.Letters : least, numberFollows ? part.Letters : widest, value))
      return false;
    switch (part.Kind) {
      case kYear: year = value; break;
      case kMonth: month = value; break;
      case kDay: day = value; break;
      case kHour24: hour = value <= 23 ? value : -2; break;
      // Hour 12 with h becomes 0 and hour 24 with k becomes 0, so "12 AM" reads as 0 and "12 PM"
      // as 12.
      case kHour12: hour = value >= 1 && value <= 12 ? value % 12 : -2; break;
      case kHour24From1: hour = value >= 1 && value <= 24 ? value % 24 : -2; break;
      case kHour11: hour = value <= 11 ? value : -2; break;
      case kMinute: minute = value; break;
      case kSecond: second = value; break;
      default: return false;
    }
  }
  // The whole trimmed text must be used up.
  if (at != input.size()) return false;
  if (hour == -2 || minute > 59 || second > 59) return false;
  if (period == 1) hour += 12;
  // Date fields are all or nothing: a pattern with day and month but no year reads nothing, and
  // the values must pass IsValidDate.
  if (year >= 0 || month >= 0 || day >= 0) {
    if (year < 0 || month < 0 || day < 0 || !IsValidDate(year, month, day)) return false;
    time.Year = year, time.Month = month, time.Day = day;
  }
  // Time fields change only when the pattern has them.
  if (hour >= 0) time.Hour = hour;
  if (minute >= 0) time.Minute = minute;
  if (second >= 0) time.Second = second;
  return true;
}
