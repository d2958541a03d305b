#include "expr/dbf_parser_funcs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbf/dbf_common.h"
#include "expr/dbf_prsstr.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"

namespace {

constexpr int32_t kDefaultStrWidth = 18;
constexpr int32_t kMaxStrDecimals = 18;

}  // namespace

int32_t FormatStrFloat(double value, int32_t decimals, char* text) {
  return FormatDecimalText(value, std::clamp(decimals, 0, kMaxStrDecimals), text);
}

void AddFloats(TExprNode* node) {
  const double a = ArgDouble(node, 0);
  const double b = ArgDouble(node, 1);
  const double sum = a + b;
  if (std::isinf(sum) && std::isfinite(a) && std::isfinite(b)) throw EOverflow(PrsStr::FloatOverflow);
  node->Result.WriteAtPosition(&sum, sizeof sum);
}

namespace {

// A width, count or position argument: any number, its whole part, bounded (0 for NaN).
int32_t ArgCount(const TExprNode* node, int index) {
  const double value = std::trunc(ArgNumber(node, index));
  return std::isnan(value) ? 0 : static_cast<int32_t>(std::clamp(value, -1e9, 1e9));
}

}  // namespace

void StrOfFloat(TExprNode* node) {
  const bool hasWidth = node->ArgValues[1] != nullptr;
  const int32_t width = hasWidth ? ArgCount(node, 1) : kDefaultStrWidth;
  const int32_t decimals = node->ArgValues[2] != nullptr ? ArgCount(node, 2) : 0;
  char text[kDecimalTextSize];
  const int32_t length = FormatStrFloat(ArgDouble(node, 0), decimals, text);
  TDynamicType& result = node->Result;
  if (width < 1) {  // no room: the empty text
    result.AppendBytes(text, 0);
    return;
  }
  if (hasWidth && length < width) {
    result.EnsureRoom(static_cast<int64_t>(width) + 4);
    uint8_t*& position = *result.PositionVar;
    std::memset(position, ' ', static_cast<size_t>(width - length));
    position += width - length;
    result.AppendBytes(text, length);
    return;
  }
  result.AppendBytes(text, std::min(length, width));
}

namespace {

void StrOfWhole(TExprNode* node, int32_t value) {
  TDynamicType& result = node->Result;
  if (node->ArgValues[1] == nullptr) {
    char text[24];
    int32_t n = 0;
    if (value < 0) text[n++] = '-';
    n += FormatInt(value, text + n);
    result.AppendBytes(text, n);
    return;
  }
  // Exactly `width` characters (none when there is no room), then "." and `decimals` zeros
  // when decimals are given and not negative.
  const int32_t width = std::max(ArgCount(node, 1), 0);
  const bool hasDecimals = node->ArgValues[2] != nullptr && ArgCount(node, 2) >= 0;
  const int64_t decimals = hasDecimals ? ArgCount(node, 2) : 0;
  const int64_t length = width + (hasDecimals ? 1 + decimals : 0);
  result.EnsureRoom(length + 4);
  uint8_t*& position = *result.PositionVar;
  char* out = reinterpret_cast<char*>(position);
  FormatPaddedInt(value, width, out);
  if (hasDecimals) {
    out[width] = '.';
    std::memset(out + width + 1, '0', static_cast<size_t>(decimals));
  }
  position += length;
  *position = 0;
}

}  // namespace

void StrOfInteger(TExprNode* node) { StrOfWhole(node, ArgInt32(node, 0)); }
void StrOfSmallInt(TExprNode* node) { StrOfWhole(node, ArgInt16(node, 0)); }

void CivilFromDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
  // Count from 1 March of year 0, so that the leap day ends each year; then whole 400-year eras,
  // years of the era, and months of five-month cycles of 153 days (March to July, August to
  // December, January and February). All quantities are non-negative.
  const uint32_t days = static_cast<uint32_t>(dayNumber) - 1 + 306;
  const uint32_t era = days / 146097;
  const uint32_t dayOfEra = days - era * 146097;
  const uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const uint32_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

void DateToDigits(TExprNode* node) {
  char text[8];
  std::memset(text, '0', sizeof text);
  const double value = ArgDouble(node, 0);
  // Date-time numbers here run continuously (a field's value is milliseconds / 86400000 minus
  // the epoch), so the day is the whole number at or below the value, also before 1899.
  constexpr double kFirstDay = 1.0 - kDateTimeEpochDay;  // 1 January of year 1
  constexpr double kLastDay = 2958465.0;                 // 31 December 9999
  if (value >= kFirstDay && value < kLastDay + 1) {  // false for NaN
    int32_t whole = static_cast<int32_t>(value);  // toward zero; one lower below a negative
    if (value < whole) --whole;                   // value with a fraction
    int year = 0, month = 0, day = 0;
    CivilFromDayNumber(whole + kDateTimeEpochDay, year, month, day);
    const unsigned y = static_cast<unsigned>(year);
    std::memcpy(text, &kDigitPairs[y / 100 * 2], 2);
    std::memcpy(text + 2, &kDigitPairs[y % 100 * 2], 2);
    std::memcpy(text + 4, &kDigitPairs[static_cast<unsigned>(month) * 2], 2);
    std::memcpy(text + 6, &kDigitPairs[static_cast<unsigned>(day) * 2], 2);
  }
  // Eight characters and the zero byte, written directly.
  TDynamicType& result = node->Result;
  result.EnsureRoom(sizeof text + 4);
  uint8_t*& position = *result.PositionVar;
  std::memcpy(position, text, sizeof text);
  position += sizeof text;
  *position = 0;
}

void SubText(TExprNode* node) {
  int32_t length = 0;
  const char* text = ArgText(node, 0, length);
  const int64_t start = ArgCount(node, 1);
  const int64_t count = ArgCount(node, 2);
  if (start < 1 || count < 0 || start + count - 1 > length) {
    node->Result.AppendBytes(text, 0);
    return;
  }
  node->Result.AppendBytes(text + start - 1, count);
}

// ---- width rules ----

namespace {

// A constant argument as a whole number, or false.
bool ConstantWhole(const TExprNode* node, int index, int64_t& value) {
  double number = 0;
  if (!ConstantNumberArg(node, index, number)) return false;
  value = static_cast<int64_t>(std::clamp(number, -1e9, 1e9));
  return true;
}

// STR of a whole number: the width given, and "." with the decimals when they are given and
// not negative; without a width, the most digits and sign the kind can show.
int64_t StrOfWholeWidth(const TExprNode* node, int64_t widest) {
  if (!node->ArgNodes[1]) return widest;
  int64_t width = 0;
  int64_t decimals = 0;
  if (!ConstantWhole(node, 1, width)) return -1;
  width = std::max<int64_t>(width, 0);
  if (!node->ArgNodes[2]) return width;
  if (!ConstantWhole(node, 2, decimals)) return -1;
  return decimals >= 0 ? width + 1 + decimals : width;
}

}  // namespace

int64_t StrOfFloatWidth(const TExprNode* node, const int64_t*) {
  if (!node->ArgNodes[1]) return kDefaultStrWidth;
  int64_t width = 0;
  return ConstantWhole(node, 1, width) ? std::max<int64_t>(width, 0) : -1;
}

int64_t StrOfIntegerWidth(const TExprNode* node, const int64_t*) { return StrOfWholeWidth(node, 11); }
int64_t StrOfSmallIntWidth(const TExprNode* node, const int64_t*) { return StrOfWholeWidth(node, 6); }

int64_t SubTextWidth(const TExprNode* node, const int64_t* argWidths) {
  int64_t count = 0;
  if (!ConstantWhole(node, 2, count)) return argWidths[0];
  count = std::max<int64_t>(count, 0);
  return argWidths[0] < 0 ? count : std::min(count, argWidths[0]);
}
