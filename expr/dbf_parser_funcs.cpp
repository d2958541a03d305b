#include "expr/dbf_parser_funcs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dbf/dbf_common.h"
#include "expr/dbf_prsstr.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"

namespace {

constexpr int32_t kDefaultStrWidth = 18;
constexpr int32_t kSignificantDigits = 18;
constexpr int32_t kMaxStrDecimals = 18;

// Digits of the value rounded to 18 significant digits: value = 0.d0d1...d17 * 10^(exponent+1),
// that is d0 stands at 10^exponent.
struct TDecimal {
  char Digits[kSignificantDigits];
  int32_t Exponent;
  bool Negative;
};

TDecimal ToDecimal(double value) {
  TDecimal decimal{};
  char text[40];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific,
                              kSignificantDigits - 1);
  const char* p = text;
  decimal.Negative = *p == '-';
  if (decimal.Negative) ++p;
  int32_t count = 0;
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && count < kSignificantDigits) decimal.Digits[count++] = *p;
  }
  while (count < kSignificantDigits) decimal.Digits[count++] = '0';
  int32_t exponent = 0;
  if (p < result.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
  decimal.Exponent = exponent;
  return decimal;
}

int32_t FormatScientific(const TDecimal& decimal, char* text) {
  int32_t n = 0;
  if (decimal.Negative) text[n++] = '-';
  int32_t last = kSignificantDigits - 1;
  while (last > 0 && decimal.Digits[last] == '0') --last;
  text[n++] = decimal.Digits[0];
  if (last > 0) {
    text[n++] = '.';
    for (int32_t i = 1; i <= last; ++i) text[n++] = decimal.Digits[i];
  }
  text[n++] = 'E';
  if (decimal.Exponent < 0) text[n++] = '-';
  char digits[12];
  auto result = std::to_chars(digits, digits + sizeof digits, std::abs(decimal.Exponent));
  for (const char* d = digits; d < result.ptr; ++d) text[n++] = *d;
  return n;
}

int32_t FormatFixed(const TDecimal& source, int32_t decimals, char* text) {
  // Keep the digits down to 10^-decimals, rounding half away from zero on the next one.
  char digits[kSignificantDigits + 1];
  int32_t exponent = source.Exponent;
  int32_t kept = std::clamp(exponent + 1 + decimals, 0, kSignificantDigits);
  std::memcpy(digits + 1, source.Digits, kSignificantDigits);
  digits[0] = '0';  // room for a carry
  const int32_t dropped = exponent + 1 + decimals;  // index of the first dropped digit
  if (dropped >= 0 && dropped < kSignificantDigits && source.Digits[dropped] >= '5') {
    int32_t i = kept;  // digits[i] is source digit i - 1
    while (i > 0 && digits[i] == '9') digits[i--] = '0';
    ++digits[i];
  }
  // Shift so that digits[0] is the leading digit.
  const char* lead = digits + 1;
  if (digits[0] != '0') {
    lead = digits;
    ++exponent;
    ++kept;
  }
  auto digitAt = [&](int32_t power) -> char {  // the digit standing at 10^power
    const int32_t index = exponent - power;
    return index >= 0 && index < kept ? lead[index] : '0';
  };
  int32_t n = 0;
  bool allZero = true;
  char body[64];
  int32_t b = 0;
  for (int32_t power = std::max(exponent, 0); power >= 0; --power) body[b++] = digitAt(power);
  if (decimals > 0) {
    body[b++] = '.';
    for (int32_t power = -1; power >= -decimals; --power) body[b++] = digitAt(power);
  }
  for (int32_t i = 0; i < b; ++i) {
    if (body[i] >= '1' && body[i] <= '9') allZero = false;
  }
  if (source.Negative && !allZero) text[n++] = '-';
  std::memcpy(text + n, body, static_cast<size_t>(b));
  return n + b;
}

}  // namespace

int32_t FormatStrFloat(double value, int32_t decimals, char* text) {
  if (std::isnan(value)) {
    std::memcpy(text, "NAN", 3);
    return 3;
  }
  if (std::isinf(value)) {
    std::memcpy(text, "INF", 3);
    return 3;
  }
  decimals = std::clamp(decimals, 0, kMaxStrDecimals);
  const TDecimal decimal = ToDecimal(value);
  if (std::fabs(value) >= 1e18) return FormatScientific(decimal, text);
  return FormatFixed(decimal, decimals, text);
}

void AddFloats(TExprNode* node) {
  const double a = ArgDouble(node, 0);
  const double b = ArgDouble(node, 1);
  const double sum = a + b;
  if (std::isinf(sum) && std::isfinite(a) && std::isfinite(b)) throw EOverflow(PrsStr::FloatOverflow);
  node->Result.WriteAtPosition(&sum, sizeof sum);
}

void StrOfFloat(TExprNode* node) {
  const bool hasWidth = node->ArgValues[1] != nullptr;
  const int32_t width = hasWidth ? ArgInt32(node, 1) : kDefaultStrWidth;
  const int32_t decimals = node->ArgValues[2] != nullptr ? ArgInt32(node, 2) : 0;
  char text[48];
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
  const int32_t width = std::max(ArgInt32(node, 1), 0);
  const bool hasDecimals = node->ArgValues[2] != nullptr && ArgInt32(node, 2) >= 0;
  const int64_t decimals = hasDecimals ? ArgInt32(node, 2) : 0;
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

void DateToDigits(TExprNode* node) {
  char text[8];
  std::memset(text, '0', sizeof text);
  const double value = ArgDouble(node, 0);
  // Date-time numbers here run continuously (a field's value is milliseconds / 86400000 minus
  // the epoch), so the day is the whole number at or below the value, also before 1899.
  constexpr double kFirstDay = 1.0 - kDateTimeEpochDay;  // 1 January of year 1
  constexpr double kLastDay = 2958465.0;                 // 31 December 9999
  if (std::isfinite(value) && value >= kFirstDay && value < kLastDay + 1) {
    int year = 0, month = 0, day = 0;
    DecodeDate(static_cast<int32_t>(std::floor(value)) + kDateTimeEpochDay, year, month, day);
    if (year >= 1 && year <= 9999) {
      FormatPaddedInt(year, 4, text);
      FormatPaddedInt(month, 2, text + 4);
      FormatPaddedInt(day, 2, text + 6);
    }
  }
  node->Result.AppendBytes(text, sizeof text);
}

void SubText(TExprNode* node) {
  int32_t length = 0;
  const char* text = ArgText(node, 0, length);
  const int64_t start = ArgInt32(node, 1);
  const int64_t count = ArgInt32(node, 2);
  if (start < 1 || count < 0 || start + count - 1 > length) {
    node->Result.AppendBytes(text, 0);
    return;
  }
  node->Result.AppendBytes(text + start - 1, count);
}
