#include "expr/dbf_parser_funcs.h"

#include <algorithm>
#include <array>
#include <bit>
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

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

// 5^0 .. 5^27, all below 2^64.
constexpr std::array<uint64_t, 28> kPow5 = [] {
  std::array<uint64_t, 28> powers{};
  uint64_t power = 1;
  for (uint64_t& entry : powers) {
    entry = power;
    power *= 5;
  }
  return powers;
}();

// n / 10^power rounded half away from zero, for power 1 to 18; each divisor is a constant, which
// the compiler turns into a multiplication.
template <int Power>
uint64_t DivideRoundedBy(uint64_t n) {
  constexpr uint64_t unit = kPow10[Power];
  const uint64_t q = n / unit;
  return n - q * unit >= unit / 2 ? q + 1 : q;
}

uint64_t DivideRounded(uint64_t n, int32_t power) {
  switch (power) {
    case 1: return DivideRoundedBy<1>(n);
    case 2: return DivideRoundedBy<2>(n);
    case 3: return DivideRoundedBy<3>(n);
    case 4: return DivideRoundedBy<4>(n);
    case 5: return DivideRoundedBy<5>(n);
    case 6: return DivideRoundedBy<6>(n);
    case 7: return DivideRoundedBy<7>(n);
    case 8: return DivideRoundedBy<8>(n);
    case 9: return DivideRoundedBy<9>(n);
    case 10: return DivideRoundedBy<10>(n);
    case 11: return DivideRoundedBy<11>(n);
    case 12: return DivideRoundedBy<12>(n);
    case 13: return DivideRoundedBy<13>(n);
    case 14: return DivideRoundedBy<14>(n);
    case 15: return DivideRoundedBy<15>(n);
    case 16: return DivideRoundedBy<16>(n);
    case 17: return DivideRoundedBy<17>(n);
    default: return DivideRoundedBy<18>(n);
  }
}

// "00" to "99": two digits per table entry, so that numbers are written a pair at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes `value` (q / 10^decimals) with `decimals` digits after '.'; returns the length.
int32_t WriteScaled(bool negative, uint64_t q, int32_t decimals, char* text) {
  const bool allZero = q == 0;
  char digits[24];  // lowest digit first
  int32_t count = 0;
  // Two digits per division: in 64 bits while the value needs them, then in 32 bits.
  while (q >= (uint64_t{1} << 32)) {
    const size_t pair = static_cast<size_t>(q % 100) * 2;
    q /= 100;
    digits[count++] = kDigitPairs[pair + 1];
    digits[count++] = kDigitPairs[pair];
  }
  uint32_t small = static_cast<uint32_t>(q);
  while (small >= 100) {
    const size_t pair = static_cast<size_t>(small % 100) * 2;
    small /= 100;
    digits[count++] = kDigitPairs[pair + 1];
    digits[count++] = kDigitPairs[pair];
  }
  digits[count++] = kDigitPairs[small * 2 + 1];
  if (small >= 10) digits[count++] = kDigitPairs[small * 2];
  while (count < decimals + 1) digits[count++] = '0';
  int32_t n = 0;
  if (negative && !allZero) text[n++] = '-';
  for (int32_t i = count - 1; i >= decimals; --i) text[n++] = digits[i];
  if (decimals > 0) {
    text[n++] = '.';
    for (int32_t i = decimals - 1; i >= 0; --i) text[n++] = digits[i];
  }
  return n;
}

// The same text as the general path for 0 and for 10^-3 <= |value| < 10^15, computed with exact
// integer arithmetic: N = |value| * 10^F rounded half to even to 18 digits (the 18 significant
// digits), then rounded half away from zero to `decimals`. False outside that range.
bool FormatFixedFast(double value, int32_t decimals, char* text, int32_t& length) {
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    length = WriteScaled(false, 0, decimals, text);
    return true;
  }
  if (!(magnitude >= 1e-3 && magnitude < 1e15)) return false;
  // F: decimals of the 18-digit form; integer digits k = 18 - F (or leading zeros F - 18).
  int32_t fractionDigits = 0;
  if (magnitude >= 1.0) {
    // Integer digits k: 10^(k-1) <= magnitude < 10^k; start from the estimate the binary
    // exponent gives (log10(2) ~ 1233 / 4096) and correct it by one step.
    const int32_t binary = static_cast<int32_t>(std::bit_cast<uint64_t>(magnitude) >> 52) - 1023;
    int32_t k = ((binary * 1233) >> 12) + 1;
    if (k < 15 && magnitude >= static_cast<double>(kPow10[k])) ++k;
    fractionDigits = kSignificantDigits - k;
  } else {
    // 0.1, 0.01 and 0.001 as doubles lie just above the true powers, so these comparisons are
    // exact for every double.
    const int32_t zeros = magnitude >= 0.1 ? 0 : magnitude >= 0.01 ? 1 : 2;
    fractionDigits = kSignificantDigits + zeros;
  }
  // magnitude = mantissa * 2^binaryExponent (a normal number: the implicit bit is set).
  const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int32_t binaryExponent = static_cast<int32_t>(bits >> 52) - 1075;
  const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kPow5[fractionDigits];
  const int32_t shift = fractionDigits + binaryExponent;  // magnitude * 10^F = product * 2^shift
  unsigned __int128 scaled = 0;
  if (shift >= 0) {
    scaled = product << shift;
  } else {
    const int32_t drop = -shift;
    if (drop >= 120) return false;
    const unsigned __int128 one = 1;
    const unsigned __int128 remainder = product & ((one << drop) - 1);
    const unsigned __int128 half = one << (drop - 1);
    scaled = product >> drop;
    if (remainder > half || (remainder == half && (scaled & 1) != 0)) ++scaled;
  }
  if (scaled >= kPow10[18]) {  // rounding carried into a 19th digit: 10^(18 - F) exactly
    scaled = kPow10[17];
    --fractionDigits;
  }
  if (scaled < kPow10[17]) return false;
  const uint64_t n18 = static_cast<uint64_t>(scaled);
  uint64_t q = 0;
  if (decimals >= fractionDigits) {
    if (decimals - fractionDigits > 1) return false;  // would overflow; rare, left to the general path
    q = n18 * kPow10[decimals - fractionDigits];
  } else if (fractionDigits - decimals >= 19) {
    q = 0;
  } else {
    q = DivideRounded(n18, fractionDigits - decimals);
  }
  length = WriteScaled(value < 0, q, decimals, text);
  return true;
}

}  // namespace

int32_t FormatStrFloatExact(double value, int32_t decimals, char* text) {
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

int32_t FormatStrFloat(double value, int32_t decimals, char* text) {
  int32_t length = 0;
  if (FormatFixedFast(value, std::clamp(decimals, 0, kMaxStrDecimals), text, length)) return length;
  return FormatStrFloatExact(value, decimals, text);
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
  const int64_t start = ArgInt32(node, 1);
  const int64_t count = ArgInt32(node, 2);
  if (start < 1 || count < 0 || start + count - 1 > length) {
    node->Result.AppendBytes(text, 0);
    return;
  }
  node->Result.AppendBytes(text + start - 1, count);
}
