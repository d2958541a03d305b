/*
 * Implements the built-in functions and operators and assembles them into one word list. Each
 * evaluator reads its node's arguments through ArgText, ArgNumber, ArgDouble or Flag and writes
 * one value through node->Result. Numbers, dates and flags are written in place without moving the
 * write position. Text is appended and ended with a zero byte, either by PutText or by Room
 * followed by Advance. Width rules give a text function's largest result from its argument widths
 * and any constant count, using the same clamping as the run-time code. MakeDBaseWords registers
 * an overloaded name such as IIF, MIN, MAX or a comparison once for each signature.
 */
#include "expr/dbf_prsfuncs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/system/clock.h"

namespace {

// ---- reading arguments and writing results ----

bool Flag(const TExprNode* node, int index) {
  // An absent argument (null address) reads as false, and any non-zero first byte reads as true.
  return node->ArgValues[index] != nullptr && node->ArgValues[index][0] != 0;
}

// A count or width argument as a whole number: truncated, 0 for a negative or missing one, and
// at most one past the largest buffer (which then fails as too long where it is used).
int64_t CountArg(const TExprNode* node, int index) {
  const double value = ArgNumber(node, index);
  // The negated test also sends NaN to 0. For example 3.9 becomes 3 and -2 becomes 0.
  if (!(value > 0)) return 0;
  // 5e9 is cut to kMaxCapacity + 1, so that a later EnsureRoom fails rather than a cast of a huge
  // double overflowing int64.
  constexpr double kLimit = static_cast<double>(TDynamicType::kMaxCapacity) + 1;
  return static_cast<int64_t>(std::min(value, kLimit));
}

// The position is not advanced, so a number result occupies the eight bytes at the current
// position.
void PutDouble(TExprNode* node, double value) { node->Result.WriteAtPosition(&value, sizeof value); }

void PutFlag(TExprNode* node, bool value) {
  const uint8_t byte = value ? 1 : 0;
  node->Result.WriteAtPosition(&byte, 1);
}

// Room for `count` characters at the write position; Advance moves past them and ends the text.
char* Room(TExprNode* node, int64_t count) {
  // The extra byte is for the zero that Advance stores. The returned pointer is only valid until
  // the buffer next grows.
  node->Result.EnsureRoom(count + 1);
  return reinterpret_cast<char*>(*node->Result.PositionVar);
}

// This may only follow a Room call for at least `count` characters; otherwise the zero byte could
// land past the capacity.
void Advance(TExprNode* node, int64_t count) {
  *node->Result.PositionVar += count;
  **node->Result.PositionVar = 0;
}

void PutText(TExprNode* node, const char* text, int64_t count) { node->Result.AppendBytes(text, count); }

void PutFill(TExprNode* node, char fill, int64_t count) {
  // Room reserves the bytes before memset writes, so a count that is too large fails before
  // anything is written.
  std::memset(Room(node, count), fill, static_cast<size_t>(count));
  Advance(node, count);
}

// ---- width rules ----

int64_t LargerWidth(int64_t a, int64_t b) { return a < 0 || b < 0 ? -1 : std::max(a, b); }

// A constant count argument as CountArg reads it at run time.
bool ConstantCount(const TExprNode* node, int index, int64_t& count) {
  // This repeats CountArg's clamping, so the bound a width rule computes equals what the evaluator
  // later produces. It returns false when the argument is not a constant number.
  double value = 0;
  if (!ConstantNumberArg(node, index, value)) return false;
  constexpr double kLimit = static_cast<double>(TDynamicType::kMaxCapacity) + 1;
  count = value > 0 ? static_cast<int64_t>(std::min(value, kLimit)) : 0;
  return true;
}

// LEFT, RIGHT: at most the count, and never more than the text.
int64_t PartWidth(const TExprNode* node, const int64_t* widths) {
  int64_t count = 0;
  // With a count that is not constant, the bound is the text width itself, which may be -1.
  // Example: text width 10 with count 4 gives 4, and with count 20 gives 10.
  if (!ConstantCount(node, 1, count)) return widths[0];
  return widths[0] < 0 ? count : std::min(count, widths[0]);
}

int64_t SpaceWidth(const TExprNode* node, const int64_t*) {
  // With a constant count the width is exact, for example SPACE(7) gives 7. Otherwise it is
  // unbounded.
  int64_t count = 0;
  return ConstantCount(node, 0, count) ? count : -1;
}

int64_t ReplicateWidth(const TExprNode* node, const int64_t* widths) {
  int64_t count = 0;
  if (!ConstantCount(node, 1, count) || widths[0] < 0) return -1;
  // For example, three copies of a text of width 5 give 15. The product fits in int64 because the
  // count is clamped to kMaxCapacity + 1.
  return count * widths[0];
}

int64_t PadWidth(const TExprNode* node, const int64_t*) {
  // PADL and PADR always yield exactly `width` characters, by truncating or filling, so the text
  // width does not matter.
  int64_t count = 0;
  return ConstantCount(node, 1, count) ? count : -1;
}

// Argument 0 is the condition, so only the two branches count. The bound is -1 when either branch
// has no bound.
int64_t ChoiceWidth(const TExprNode*, const int64_t* widths) { return LargerWidth(widths[1], widths[2]); }
// MIN and MAX of texts return one argument unchanged, so the larger width bounds both outcomes.
int64_t LargerOfTwoWidth(const TExprNode*, const int64_t* widths) { return LargerWidth(widths[0], widths[1]); }

// ---- text ----

void MapCase(TExprNode* node) {
  // The cast holds because MapCase is only registered by TCaseFunction.
  const TCaseFunction& word = static_cast<const TCaseFunction&>(*node->Word);
  int32_t length = 0;
  const char* text = ArgText(node, 0, length);
  // The output has exactly the input's length, so it is written in place and advanced once.
  char* out = Room(node, length);
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    // A byte marked in Lead is copied together with the byte after it, both unmapped. A marked
    // byte in the last position has no partner, so it is mapped like any other.
    if (word.Lead[c] && i + 1 < length) {
      out[i] = text[i];
      ++i;
      out[i] = text[i];
    } else {
      out[i] = static_cast<char>(word.Map[c]);
    }
  }
  Advance(node, length);
}

void TrimText(TExprNode* node, bool left, bool right) {
  int32_t length = 0;
  const char* text = ArgText(node, 0, length);
  int32_t from = 0;
  // Only the blank ' ' is trimmed. Example: "  ab  " gives from 2 and length 4 with both sides, so
  // the result is "ab".
  if (left) {
    while (from < length && text[from] == ' ') ++from;
  }
  // Stopping at `from` keeps the length from dropping below the start when the text is all blanks.
  if (right) {
    while (length > from && text[length - 1] == ' ') --length;
  }
  PutText(node, text + from, length - from);
}

void TrimRight(TExprNode* node) { TrimText(node, false, true); }
void TrimLeft(TExprNode* node) { TrimText(node, true, false); }
void TrimBoth(TExprNode* node) { TrimText(node, true, true); }

void LeftPart(TExprNode* node) {
  int32_t length = 0;
  const char* text = ArgText(node, 0, length);
  // A count past the end of the text is cut to the text's length.
  PutText(node, text, std::min<int64_t>(CountArg(node, 1), length));
}

void RightPart(TExprNode* node) {
  int32_t length = 0;
  const char* text = ArgText(node, 0, length);
  // Example: for "abcdef" with count 2, the copy starts at text + 4 and gives "ef".
  const int64_t count = std::min<int64_t>(CountArg(node, 1), length);
  PutText(node, text + length - count, count);
}

// A count of 0, including a negative or NaN one, gives the empty text.
void Spaces(TExprNode* node) { PutFill(node, ' ', CountArg(node, 0)); }

void Replicate(TExprNode* node) {
  int32_t length = 0;
  const char* text = ArgText(node, 0, length);
  // An empty text or a count of 0 gives an empty result with no copying.
  const int64_t count = CountArg(node, 1);
  char* out = Room(node, count * length);  // fails as too long before anything is written
  for (int64_t i = 0; i < count; ++i) std::memcpy(out + i * length, text, static_cast<size_t>(length));
  Advance(node, count * length);
}

// PADL, PADR: the text filled up to the width with the first character of the third argument
// (a blank without one); a longer text keeps its first `width` characters.
void Pad(TExprNode* node, bool left) {
  int32_t length = 0;
  // Example: PADL("ab",5,"*") gives "***ab" and PADR gives "ab***". For "abcdef" with width 3,
  // both give "abc".
  const char* text = ArgText(node, 0, length);
  const int64_t width = CountArg(node, 1);
  int32_t fillLength = 0;
  const char* fillText = ArgText(node, 2, fillLength);
  // When the third argument is missing or empty, fillLength is 0 and the fill is a blank.
  const char fill = fillLength > 0 ? fillText[0] : ' ';
  // A longer text keeps its first characters even for PADL. This also covers width 0.
  if (length >= width) {
    PutText(node, text, width);
    return;
  }
  char* out = Room(node, width);
  const int64_t gap = width - length;
  // The gap goes before the text for PADL and after it for PADR. memcpy then places the text in
  // the remaining part.
  std::memset(left ? out : out + length, fill, static_cast<size_t>(gap));
  std::memcpy(left ? out + gap : out, text, static_cast<size_t>(length));
  Advance(node, width);
}

void PadLeft(TExprNode* node) { Pad(node, true); }
void PadRight(TExprNode* node) { Pad(node, false); }

// ---- choice ----

void ChooseText(TExprNode* node) {
  int32_t length = 0;
  // A true condition takes argument 1; a false or absent one takes argument 2.
  const char* text = ArgText(node, Flag(node, 0) ? 1 : 2, length);
  PutText(node, text, length);
}

void ChooseNumber(TExprNode* node) { PutDouble(node, ArgNumber(node, Flag(node, 0) ? 1 : 2)); }
void ChooseDate(TExprNode* node) { PutDouble(node, ArgDouble(node, Flag(node, 0) ? 1 : 2)); }
// The chosen argument is read with Flag, so an absent branch gives false.
void ChooseLogical(TExprNode* node) { PutFlag(node, Flag(node, Flag(node, 0) ? 1 : 2)); }

// ---- dates ----

constexpr const char* kDayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
// DayName indexes kDayNames with (dayNumber - 1) % 7, so day number 1, the first day of year 1, is
// taken as Monday.
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

// Year, month and day of a date-time argument; all 0 for the blank date.
void DateParts(const TExprNode* node, int index, int& year, int& month, int& day) {
  int32_t dayNumber = 0;
  year = month = day = 0;
  // When DayNumberOfDateTime rejects the value (blank, NaN or out of range), the three parts stay
  // 0.
  if (DayNumberOfDateTime(ArgDouble(node, index), dayNumber)) DecodeDate(dayNumber, year, month, day);
}

// DTOC: MM/DD/YY, dBase's date text with SET DATE AMERICAN and SET CENTURY OFF.
void DateToText(TExprNode* node) {
  int year = 0, month = 0, day = 0;
  DateParts(node, 0, year, month, day);
  // The blank date keeps the blanks with the two slashes, giving "  /  /  ".
  char text[8] = {' ', ' ', '/', ' ', ' ', '/', ' ', ' '};
  if (year > 0) {
    // Example: 5 March 2024 gives parts 3, 5 and 24, which become "03/05/24".
    const int parts[3] = {month, day, year % 100};
    for (int i = 0; i < 3; ++i) {
      text[i * 3] = static_cast<char>('0' + parts[i] / 10);
      text[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
    }
  }
  PutText(node, text, sizeof text);
}

// CTOD: month, day and year as numbers with one separator between them (MM/DD/YY or
// MM/DD/YYYY; a year of one or two digits is in the 1900s); the blank date for a text that
// is no valid date.
void TextToDate(TExprNode* node) {
  int32_t length = 0;
  const char* text = ArgText(node, 0, length);
  int32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  int parts[3] = {0, 0, 0};
  int digits = 0;
  bool valid = true;
  for (int part = 0; part < 3 && valid; ++part) {
    if (part > 0) {
      // Any single non-digit character separates two parts. A missing separator makes the text
      // invalid.
      if (i < length && (text[i] < '0' || text[i] > '9')) ++i;  // the separator
      else valid = false;
    }
    digits = 0;
    // A part takes at most four digits. A fifth digit in the month or day then fails as the next
    // separator, while for the year the remaining text is ignored.
    while (i < length && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      parts[part] = parts[part] * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0) valid = false;
  }
  int32_t dayNumber = 0;
  // After the loop, `digits` holds the year part's count. Example: "3/5/24" has a two-digit year,
  // so the year is 1924, while "03-05-2024" gives 2024.
  const int year = digits <= 2 ? 1900 + parts[2] : parts[2];
  double value = 0;
  // A month or day out of range makes TryEncodeDate fail, and the result is 0, the blank date.
  // Subtracting kDateTimeEpochDay turns the day number into a date-time value.
  if (valid && TryEncodeDate(year, parts[0], parts[1], dayNumber)) value = dayNumber - kDateTimeEpochDay;
  PutDouble(node, value);
}

void DayName(TExprNode* node) {
  int32_t dayNumber = 0;
  // The blank date gives the empty text.
  const char* name = DayNumberOfDateTime(ArgDouble(node, 0), dayNumber) ? kDayNames[(dayNumber - 1) % 7] : "";
  PutText(node, name, static_cast<int64_t>(std::strlen(name)));
}

void MonthName(TExprNode* node) {
  int year = 0, month = 0, day = 0;
  DateParts(node, 0, year, month, day);
  // Only a decoded date has a month above 0, so the blank date gives the empty text.
  const char* name = month > 0 ? kMonthNames[month - 1] : "";
  PutText(node, name, static_cast<int64_t>(std::strlen(name)));
}

void DayOf(TExprNode* node) {
  int year = 0, month = 0, day = 0;
  DateParts(node, 0, year, month, day);
  // The blank date gives 0, and so do MONTH and YEAR below.
  PutDouble(node, day);
}

void MonthOf(TExprNode* node) {
  int year = 0, month = 0, day = 0;
  DateParts(node, 0, year, month, day);
  PutDouble(node, month);
}

void YearOf(TExprNode* node) {
  int year = 0, month = 0, day = 0;
  DateParts(node, 0, year, month, day);
  PutDouble(node, year);
}

// The blank date sorts before every date.
double DateOrder(double value) { return value == 0 ? -HUGE_VAL : value; }

// ---- numbers ----

// VAL: leading blanks, a sign, digits and a decimal part; reading stops at the first character
// that does not fit, and a text without digits there is 0.
void TextToNumber(TExprNode* node) {
  int32_t length = 0;
  // Example: "  -12.5kg" skips the blanks and takes the sign. The digits "12.5" follow, and
  // reading stops at 'k', giving -12.5.
  const char* text = ArgText(node, 0, length);
  int32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  // The sign is handled here, and only the unsigned span from `start` is passed to from_chars.
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const int32_t start = i;
  int32_t digits = 0;
  auto skipDigits = [&] {
    while (i < length && text[i] >= '0' && text[i] <= '9') {
      ++i;
      ++digits;
    }
  };
  skipDigits();
  if (i < length && text[i] == '.') {
    ++i;
    skipDigits();
  }
  double value = 0;
  // Without a digit, as for "." or "-", the value stays 0.
  if (digits > 0) std::from_chars(text + start, text + i, value);
  PutDouble(node, negative ? -value : value);
}

void WholePart(TExprNode* node) { PutDouble(node, std::trunc(ArgNumber(node, 0))); }
void Magnitude(TExprNode* node) { PutDouble(node, std::fabs(ArgNumber(node, 0))); }

void Round(TExprNode* node) {
  double places = ArgNumber(node, 1);
  // NaN decimals count as 0. The clamp keeps the later int32 cast in range.
  if (std::isnan(places)) places = 0;
  places = std::clamp(places, -30.0, 30.0);  // beyond these every double rounds alike
  PutDouble(node, RoundHalfAway(ArgNumber(node, 0), static_cast<int32_t>(places)));
}

void SmallerNumber(TExprNode* node) { PutDouble(node, std::min(ArgNumber(node, 0), ArgNumber(node, 1))); }
void LargerNumber(TExprNode* node) { PutDouble(node, std::max(ArgNumber(node, 0), ArgNumber(node, 1))); }

void SmallerDate(TExprNode* node) {
  const double a = ArgDouble(node, 0), b = ArgDouble(node, 1);
  // The blank date sorts first, so MIN with a blank argument gives the blank date. On a tie the
  // first argument is returned.
  PutDouble(node, DateOrder(b) < DateOrder(a) ? b : a);
}

void LargerDate(TExprNode* node) {
  const double a = ArgDouble(node, 0), b = ArgDouble(node, 1);
  // On a tie the first argument is returned.
  PutDouble(node, DateOrder(b) > DateOrder(a) ? b : a);
}

// Two texts in full, the shorter one taken as filled with blanks.
int CompareFilled(const char* a, int32_t aLength, const char* b, int32_t bLength) {
  // Example: "ab" and "ab  " compare equal, and "ab" sorts before "abc" because ' ' < 'c'.
  const int32_t n = std::max(aLength, bLength);
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t x = i < aLength ? static_cast<uint8_t>(a[i]) : ' ';
    const uint8_t y = i < bLength ? static_cast<uint8_t>(b[i]) : ' ';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

void ChooseTextBy(TExprNode* node, bool larger) {
  int32_t aLength = 0, bLength = 0;
  const char* a = ArgText(node, 0, aLength);
  const char* b = ArgText(node, 1, bLength);
  // Comparing b against a means the second argument is chosen only when strictly smaller (or
  // larger). On a tie the first argument is returned.
  const int c = CompareFilled(b, bLength, a, aLength);
  const bool second = larger ? c > 0 : c < 0;
  PutText(node, second ? b : a, second ? bLength : aLength);
}

void SmallerText(TExprNode* node) { ChooseTextBy(node, false); }
void LargerText(TExprNode* node) { ChooseTextBy(node, true); }

// ---- comparisons and logic ----

int Sign(double difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

bool Holds(const TExprNode* node, int order) {
  // The cast holds because each evaluator that calls Holds is registered only through TComparison.
  switch (static_cast<const TComparison&>(*node->Word).Relation()) {
    case TRelation::Equal: return order == 0;
    case TRelation::NotEqual: return order != 0;
    case TRelation::Less: return order < 0;
    case TRelation::Greater: return order > 0;
    case TRelation::LessOrEqual: return order <= 0;
    case TRelation::GreaterOrEqual: return order >= 0;
  }
  // This is reached only for a relation outside the six cases.
  return false;
}

// With SET EXACT OFF: the left text for the length of the right one; a left text that ends
// first sorts before.
void CompareTexts(TExprNode* node) {
  int32_t aLength = 0, bLength = 0;
  const char* a = ArgText(node, 0, aLength);
  const char* b = ArgText(node, 1, bLength);
  // Only the shorter length is compared byte by byte. Example: "abc" = "ab" holds, since the left
  // text is not shorter. "ab" = "abc" gives order -1.
  const int c = std::memcmp(a, b, static_cast<size_t>(std::min(aLength, bLength)));
  // An empty right text equals any left text.
  const int order = c != 0 ? Sign(c) : aLength >= bLength ? 0 : -1;
  PutFlag(node, Holds(node, order));
}

bool IsWholeKind(TValueKind kind) { return kind == vkInteger || kind == vkSmallInt || kind == vkLargeInt; }

int64_t ArgWhole(const TExprNode* node, int index) {
  // An absent argument reads as 0.
  if (node->ArgValues[index] == nullptr) return 0;
  switch (node->ArgKinds[index]) {
    case vkInteger: return ArgInt32(node, index);
    case vkSmallInt: return ArgInt16(node, index);
    // vkLargeInt reaches this branch and reads eight bytes.
    default: {
      int64_t value = 0;
      std::memcpy(&value, node->ArgValues[index], sizeof value);
      return value;
    }
  }
}

void CompareNumbers(TExprNode* node) {
  int order = 0;
  // When either side is a float, both are read as doubles and compared through their difference.
  if (IsWholeKind(node->ArgKinds[0]) && IsWholeKind(node->ArgKinds[1])) {
    const int64_t a = ArgWhole(node, 0), b = ArgWhole(node, 1);
    order = a < b ? -1 : a > b ? 1 : 0;  // exact beyond the 53 bits of a double
  } else {
    order = Sign(ArgNumber(node, 0) - ArgNumber(node, 1));
  }
  PutFlag(node, Holds(node, order));
}

void CompareDates(TExprNode* node) {
  // DateOrder maps the blank date below every date, so it compares as less.
  const double a = DateOrder(ArgDouble(node, 0)), b = DateOrder(ArgDouble(node, 1));
  PutFlag(node, Holds(node, a < b ? -1 : a > b ? 1 : 0));
}

// Unequal flags give order 1. Only = and the not-equal forms are registered for logicals.
void CompareLogicals(TExprNode* node) { PutFlag(node, Holds(node, Flag(node, 0) == Flag(node, 1) ? 0 : 1)); }

// "$": whether the left text occurs in the right one; the empty text occurs nowhere.
void Contains(TExprNode* node) {
  int32_t aLength = 0, bLength = 0;
  const char* a = ArgText(node, 0, aLength);
  const char* b = ArgText(node, 1, bLength);
  bool found = false;
  // An empty left text, or one longer than the right text, is not found.
  if (aLength > 0 && aLength <= bLength) {
    const char* end = b + bLength;
    found = std::search(b, end, a, a + aLength) != end;
  }
  PutFlag(node, found);
}

void LogicalNot(TExprNode* node) { PutFlag(node, !Flag(node, 0)); }
void LogicalAnd(TExprNode* node) { PutFlag(node, Flag(node, 0) && Flag(node, 1)); }
void LogicalOr(TExprNode* node) { PutFlag(node, Flag(node, 0) || Flag(node, 1)); }

// ---- registering ----

std::unique_ptr<TExprWord> Function(const char* name, const char* argTypes, int32_t required,
                                    TValueKind result, TExprEvaluator evaluator, TWidthRule rule = nullptr) {
  // Help text is left empty. A required count of -1 means that every argument is required.
  auto function = std::make_unique<TFunction>(name, std::string(), argTypes, required, result, evaluator);
  function->SetWidthRule(rule);
  return function;
}

std::unique_ptr<TExprWord> Operator(const char* name, const char* argTypes, TValueKind result,
                                    TExprEvaluator evaluator, int32_t precedence) {
  return std::make_unique<TFunction>(name, argTypes, result, evaluator, precedence);
}

}  // namespace

TCaseFunction::TCaseFunction(const std::string& name, bool upper)
    : TFunction(name, std::string(), "S", 1, vkString, MapCase), Upper(upper) {
  // Case mapping keeps the length, so the result is as wide as the argument.
  SetWidthRule(SameWidthAsFirst);
  // Only the ASCII letters are mapped; every other byte maps to itself.
  for (int c = 0; c < 256; ++c) {
    int mapped = c;
    if (upper && c >= 'a' && c <= 'z') mapped = c - 'a' + 'A';
    if (!upper && c >= 'A' && c <= 'Z') mapped = c - 'A' + 'a';
    Map[static_cast<size_t>(c)] = static_cast<uint8_t>(mapped);
  }
}

TComparison::TComparison(const std::string& name, const std::string& argTypes, TExprEvaluator evaluator,
                         TRelation relation)
    : TFunction(name, argTypes, vkBoolean, evaluator, kComparisonPrecedence), Relation_(relation) {}

// This returns -1 when the first argument has no bound.
int64_t SameWidthAsFirst(const TExprNode*, const int64_t* argWidths) { return argWidths[0]; }

void TodayValue(TExprNode* node) {
  const TSystemTime now = LocalNow();
  int32_t dayNumber = 0;
  // A date that TryEncodeDate rejects gives 0, the blank date.
  PutDouble(node, TryEncodeDate(now.Year, now.Month, now.Day, dayNumber) ? dayNumber - kDateTimeEpochDay : 0.0);
}

bool DayNumberOfDateTime(double value, int32_t& dayNumber) {
  constexpr double kFirst = 1.0 - kDateTimeEpochDay;  // 1 January of year 1
  constexpr double kEnd = 3652060.0 - kDateTimeEpochDay;  // 1 January of year 10000
  // Zero is the blank date. The negated range test also rejects NaN, and the range covers the
  // years 1 to 9999.
  if (value == 0 || !(value >= kFirst && value < kEnd)) return false;
  // floor drops the time of day, and a negative value floors downward. Example: 1.5 gives
  // kDateTimeEpochDay + 1 and -0.5 gives kDateTimeEpochDay - 1.
  dayNumber = static_cast<int32_t>(std::floor(value)) + kDateTimeEpochDay;
  return true;
}

double RoundHalfAway(double value, int32_t decimals) {
  // NaN, infinities and zero are returned unchanged.
  if (!std::isfinite(value) || value == 0) return value;
  // d.dddddddddddddde±x: the first 15 significant digits, rounded to nearest.
  char text[40];
  // The rounding works on this decimal text, so 2.675 (held as 2.67499…) reads as
  // 2.67500000000000e+00.
  const auto written = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 14);
  std::string digits(1, text[0]);
  digits.append(text + 2, 14);
  const char* mark = std::find(text, written.ptr, 'e');
  int exponent = 0;
  // Integer from_chars does not accept '+', so that sign is skipped, while '-' is parsed.
  std::from_chars(mark + (mark[1] == '+' ? 2 : 1), written.ptr, exponent);
  // Digit k stands for 10^(exponent - k); keep those down to 10^-decimals.
  const int64_t keep = static_cast<int64_t>(exponent) + 1 + decimals;
  // Rounding would only remove digits beyond the fifteen taken, so the value is kept as it is.
  if (keep >= 15) return value;
  // Every digit lies below 10^-decimals and the value is under half a unit. Example: 0.004 with
  // one decimal gives 0.
  if (keep < 0) return 0.0;
  std::string kept = digits.substr(0, static_cast<size_t>(keep));
  // Example: 2.675 with two decimals has keep 3 and kept "267". The next digit is '5', so kept
  // becomes "268", which is read back as "268e-2", or 2.68.
  if (digits[static_cast<size_t>(keep)] >= '5') {
    size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) kept.insert(kept.begin(), '1');
    else ++kept[i - 1];
  }
  // When keep is 0 and the first digit is below '5', nothing is kept. Example: 0.4 with no
  // decimals gives 0, while 0.6 inserts '1' and gives 1.
  if (kept.empty()) return 0.0;
  const std::string number = kept + "e" + std::to_string(exponent + 1 - keep);
  double rounded = 0;
  std::from_chars(number.data(), number.data() + number.size(), rounded);
  // A zero result is returned as +0.0, so a negative input never yields -0.
  if (rounded == 0) return 0.0;
  return value < 0 ? -rounded : rounded;
}

std::vector<std::unique_ptr<TExprWord>> MakeDBaseWords() {
  std::vector<std::unique_ptr<TExprWord>> words;
  auto add = [&](std::unique_ptr<TExprWord> word) { words.push_back(std::move(word)); };
  // Text.
  add(std::make_unique<TCaseFunction>("UPPER", true));
  add(std::make_unique<TCaseFunction>("LOWER", false));
  add(Function("TRIM", "S", 1, vkString, TrimRight, SameWidthAsFirst));
  add(Function("RTRIM", "S", 1, vkString, TrimRight, SameWidthAsFirst));
  add(Function("LTRIM", "S", 1, vkString, TrimLeft, SameWidthAsFirst));
  add(Function("ALLTRIM", "S", 1, vkString, TrimBoth, SameWidthAsFirst));
  add(Function("LEFT", "SN", 2, vkString, LeftPart, PartWidth));
  add(Function("RIGHT", "SN", 2, vkString, RightPart, PartWidth));
  add(Function("SPACE", "N", 1, vkString, Spaces, SpaceWidth));
  add(Function("REPLICATE", "SN", 2, vkString, Replicate, ReplicateWidth));
  // PADL and PADR require two arguments, so the fill text is optional.
  add(Function("PADL", "SNS", 2, vkString, PadLeft, PadWidth));
  add(Function("PADR", "SNS", 2, vkString, PadRight, PadWidth));
  // Choice.
  add(Function("IIF", "BBB", 3, vkBoolean, ChooseLogical));
  add(Function("IIF", "BDD", 3, vkDateTime, ChooseDate));
  add(Function("IIF", "BNN", 3, vkFloat, ChooseNumber));
  add(Function("IIF", "BSS", 3, vkString, ChooseText, ChoiceWidth));
  // Dates.
  add(Function("DTOC", "D", 1, vkString, DateToText, FixedWidth<8>));
  add(Function("CTOD", "S", 1, vkDateTime, TextToDate));
  add(Function("CDOW", "D", 1, vkString, DayName, FixedWidth<9>));
  add(Function("CMONTH", "D", 1, vkString, MonthName, FixedWidth<9>));
  add(Function("DAY", "D", 1, vkFloat, DayOf));
  add(Function("MONTH", "D", 1, vkFloat, MonthOf));
  add(Function("YEAR", "D", 1, vkFloat, YearOf));
  // As a run-time function, DATE is never folded into a constant.
  add(std::make_unique<TRunTimeFunction>("DATE", "", vkDateTime, TodayValue));
  // Numbers.
  add(Function("VAL", "S", 1, vkFloat, TextToNumber));
  add(Function("INT", "N", 1, vkFloat, WholePart));
  add(Function("ABS", "N", 1, vkFloat, Magnitude));
  add(Function("ROUND", "NN", 2, vkFloat, Round));
  // MIN and MAX each appear once for texts, dates and numbers.
  add(Function("MIN", "SS", 2, vkString, SmallerText, LargerOfTwoWidth));
  add(Function("MIN", "DD", 2, vkDateTime, SmallerDate));
  add(Function("MIN", "NN", 2, vkFloat, SmallerNumber));
  add(Function("MAX", "SS", 2, vkString, LargerText, LargerOfTwoWidth));
  add(Function("MAX", "DD", 2, vkDateTime, LargerDate));
  add(Function("MAX", "NN", 2, vkFloat, LargerNumber));
  // Comparisons: texts, numbers, dates; logicals only for (in)equality.
  struct TOperatorName {
    const char* Name;
    TRelation Relation;
  };
  // "<>" and "#" are two spellings of the same not-equal relation.
  constexpr TOperatorName kComparisons[] = {
      {"=", TRelation::Equal},      {"<>", TRelation::NotEqual},    {"#", TRelation::NotEqual},
      {"<", TRelation::Less},       {">", TRelation::Greater},      {"<=", TRelation::LessOrEqual},
      {">=", TRelation::GreaterOrEqual},
  };
  for (const TOperatorName& op : kComparisons) {
    // Logicals get only the equal and not-equal forms. Dates, numbers and texts get all seven.
    if (op.Relation == TRelation::Equal || op.Relation == TRelation::NotEqual) {
      add(std::make_unique<TComparison>(op.Name, "BB", CompareLogicals, op.Relation));
    }
    add(std::make_unique<TComparison>(op.Name, "DD", CompareDates, op.Relation));
    add(std::make_unique<TComparison>(op.Name, "NN", CompareNumbers, op.Relation));
    add(std::make_unique<TComparison>(op.Name, "SS", CompareTexts, op.Relation));
  }
  // "$" shares the comparisons' precedence.
  add(Operator("$", "SS", vkBoolean, Contains, kComparisonPrecedence));
  // Logic.
  add(Operator("not", "B", vkBoolean, LogicalNot, kNotPrecedence));
  add(Operator("and", "BB", vkBoolean, LogicalAnd, kAndPrecedence));
  add(Operator("or", "BB", vkBoolean, LogicalOr, kOrPrecedence));
  return words;
}
