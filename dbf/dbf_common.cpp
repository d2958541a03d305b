#include "dbf/dbf_common.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/system/number_text.h"
#include "platform/system/paths.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an integer of at most `bits` bits from [p, end); false when the characters are not
// exactly one number. Decimal values are range-checked with their sign; hexadecimal values may
// use all bits and are taken as two's complement.
bool ParseIntegerText(const char* p, const char* end, int bits, int64_t& out) {
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end) return false;
  if (*p == '$' || (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
    p += *p == '$' ? 1 : 2;
    if (p == end) return false;
    const uint64_t limit = bits == 64 ? std::numeric_limits<uint64_t>::max() : 0xFFFFFFFFull;
    uint64_t magnitude = 0;
    for (; p < end; ++p) {
      int d = HexDigit(*p);
      if (d < 0 || magnitude > (limit >> 4)) return false;
      magnitude = (magnitude << 4) | static_cast<uint64_t>(d);
    }
    int64_t value = bits == 64 ? static_cast<int64_t>(magnitude)
                               : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(magnitude)));
    out = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(value)) : value;
    return true;
  }
  // Up to 18 decimal digits cannot overflow 64 bits: check the range once at the end.
  if (end - p > 18) {
    while (p < end && *p == '0') ++p;  // leading zeros do not count
    if (end - p > 19) return false;
  }
  uint64_t magnitude = 0;
  const char* last = end - (end - p > 18 ? 1 : 0);  // a 19th digit is added with a check
  for (; p < last; ++p) {
    unsigned d = static_cast<unsigned>(*p - '0');
    if (d > 9) return false;
    magnitude = magnitude * 10 + d;
  }
  if (p < end) {
    unsigned d = static_cast<unsigned>(*p - '0');
    if (d > 9 || magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  if (magnitude > limit) return false;
  out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Exact powers of ten that a double holds.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common fixed-point form ([-]digits[.digits], at most 15 digits) read exactly: the digits
// and the power of ten are both exact doubles, so one division rounds correctly. False for
// anything else, which the general parser then reads.
bool ParseSimpleDecimal(const char* p, const char* end, double& out) {
  bool negative = p < end && *p == '-';
  p += negative;
  if (end - p > 16) return false;  // more than 15 digits and a point
  uint64_t digits = 0;
  const char* start = p;
  for (unsigned d; p < end && (d = static_cast<unsigned>(*p - '0')) <= 9; ++p) digits = digits * 10 + d;
  const char* point = p;
  if (p < end && *p == '.')
    for (unsigned d; ++p < end && (d = static_cast<unsigned>(*p - '0')) <= 9;) digits = digits * 10 + d;
  int count = static_cast<int>(p - start) - (point < p ? 1 : 0);
  if (p != end || count == 0 || count > 15) return false;
  int fraction = point < p ? static_cast<int>(p - point - 1) : 0;
  double value = static_cast<double>(digits) / kPowersOfTen[fraction];
  out = negative ? -value : value;
  return true;
}


template <typename Int>
void PaddedDigits(Int value, int32_t width, char* destination) {
  if (width <= 0) return;
  using UInt = std::make_unsigned_t<Int>;
  bool negative = value < 0;
  UInt magnitude = negative ? static_cast<UInt>(0 - static_cast<UInt>(value)) : static_cast<UInt>(value);
  int32_t first = negative && width >= 2 ? 1 : 0;
  if (first) destination[0] = '-';
  for (int32_t i = width - 1; i >= first; --i) {
    destination[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
}

template <typename Int>
int32_t PlainDigits(Int value, char* destination) {
  using UInt = std::make_unsigned_t<Int>;
  UInt magnitude = value < 0 ? static_cast<UInt>(0 - static_cast<UInt>(value)) : static_cast<UInt>(value);
  char reversed[24];
  int32_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int32_t i = 0; i < n; ++i) destination[i] = reversed[n - 1 - i];
  return n;
}

// Fixed-point text of a value whose scaled magnitude (value * 10^decimals) is below 10^9, the
// usual case of numeric fields: the scaled value is exact to far better than the distance to
// the nearest rounding tie, so rounding it gives the digits that any rounding rule gives. Values
// near a tie, where the rule matters, or larger are left to FormatDecimalText (false).
bool FormatSmallFixed(double value, int32_t decimals, char* text, int32_t& length) {
  if (decimals > 9 || !(std::fabs(value) < 1e9)) return false;
  double scaled = std::fabs(value) * kPowersOfTen[decimals];
  if (!(scaled < 1e9)) return false;
  double whole = std::floor(scaled);
  double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) return false;
  uint64_t digits = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  char reversed[24];
  int32_t n = 0;
  for (int32_t k = 0; k < decimals || digits != 0 || n <= decimals; ++k) {
    if (k == decimals && decimals > 0) reversed[n++] = '.';
    reversed[n++] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  length = 0;
  bool zero = true;
  for (int32_t k = 0; k < n; ++k) zero = zero && (reversed[k] == '0' || reversed[k] == '.');
  if (value < 0 && !zero) text[length++] = '-';
  for (int32_t k = n - 1; k >= 0; --k) text[length++] = reversed[k];
  return true;
}

// ---- decimal text of doubles ----

constexpr int32_t kSignificantDigits = 18;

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
  const char* end = PutScientific(text, text + sizeof text, value, kSignificantDigits - 1);
  if (end == nullptr) end = text;  // cannot happen: 40 characters hold every double
  const char* p = text;
  decimal.Negative = p < end && *p == '-';
  if (decimal.Negative) ++p;
  int32_t count = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && count < kSignificantDigits) decimal.Digits[count++] = *p;
  }
  while (count < kSignificantDigits) decimal.Digits[count++] = '0';
  int64_t exponent = 0;
  if (p < end) {  // "e+17", "e-05"
    std::string_view digits(p + 1, static_cast<size_t>(end - p - 1));
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    ReadInteger(digits, exponent);
  }
  decimal.Exponent = static_cast<int32_t>(exponent);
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
  char digits[24];
  const char* end = PutInteger(digits, digits + sizeof digits, std::abs(decimal.Exponent));
  for (const char* d = digits; end != nullptr && d < end; ++d) text[n++] = *d;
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
  char body[kDecimalTextSize];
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

// Writes `value` (q / 10^decimals) with `decimals` digits after '.'; returns the length.
int32_t WriteScaled(bool negative, uint64_t q, int32_t decimals, char* text) {
  const bool allZero = q == 0;
  // Lowest digit first: the 20 digits of q at most, or zeros up to the last decimal.
  char digits[kMaxTextDecimals + 24];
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

int32_t ParseIntText(const char* text, int32_t length, int32_t fallback) {
  int64_t value = 0;
  if (length <= 0 || !ParseIntegerText(text, text + length, 32, value)) return fallback;
  return static_cast<int32_t>(value);
}

int64_t ParseInt64Text(const char* text, int32_t length, int64_t fallback) {
  int64_t value = 0;
  if (length <= 0 || !ParseIntegerText(text, text + length, 64, value)) return fallback;
  return value;
}

double ParseFloatText(const char* text, int32_t length) {
  if (length <= 0) return 0;
  const char* p = text;
  const char* end = text + length;
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;
  if (p < end && *p == '+') ++p;
  if (p == end) return 0;
  double value = 0;
  if (ParseSimpleDecimal(p, end, value)) return value;
  // The library also reads "nan", "inf" and "infinity"; such text is not a number here, and a
  // NaN would have no place in an index's order.
  const char* first = p + (*p == '-' ? 1 : 0);
  if (first == end || (*first != '.' && (*first < '0' || *first > '9'))) return 0;
  if (ReadFloat(std::string_view(p, static_cast<size_t>(end - p)), value) != std::errc()) return 0;
  return value;
}

void FormatPaddedInt(int32_t value, int32_t width, char* destination) {
  PaddedDigits<int32_t>(value, width, destination);
}

void FormatPaddedInt64(int64_t value, int32_t width, char* destination) {
  PaddedDigits<int64_t>(value, width, destination);
}

int32_t FormatInt(int32_t value, char* destination) { return PlainDigits<int32_t>(value, destination); }
int32_t FormatInt64(int64_t value, char* destination) { return PlainDigits<int64_t>(value, destination); }

int32_t FormatDecimalTextExact(double value, int32_t decimals, char* text) {
  if (std::isnan(value)) {
    std::memcpy(text, "NAN", 3);
    return 3;
  }
  if (std::isinf(value)) {
    std::memcpy(text, "INF", 3);
    return 3;
  }
  decimals = std::clamp(decimals, 0, kMaxTextDecimals);
  const TDecimal decimal = ToDecimal(value);
  if (std::fabs(value) >= 1e18) return FormatScientific(decimal, text);
  return FormatFixed(decimal, decimals, text);
}

int32_t FormatDecimalText(double value, int32_t decimals, char* text) {
  int32_t length = 0;
  if (FormatFixedFast(value, std::clamp(decimals, 0, kMaxTextDecimals), text, length)) return length;
  return FormatDecimalTextExact(value, decimals, text);
}

bool FormatFloatText(double value, int32_t width, int32_t decimals, char* destination) {
  if (width <= 0 || !std::isfinite(value)) return false;
  decimals = std::clamp(decimals, 0, kMaxTextDecimals);
  // Sign, 309 integer digits at most, point and decimals.
  char text[kDecimalTextSize + 320];
  int32_t length = 0;
  if (std::fabs(value) < 1e18) {
    if (!FormatSmallFixed(value, decimals, text, length)) length = FormatDecimalText(value, decimals, text);
  } else {
    // 19 digits or more before the point; such doubles are whole numbers, so nothing is rounded.
    if (width < 19) return false;
    const char* end = PutFixed(text, text + sizeof text, value, decimals);
    if (end == nullptr) return false;
    length = static_cast<int32_t>(end - text);
  }
  if (length > width) return false;
  std::memset(destination, ' ', static_cast<size_t>(width - length));
  std::memcpy(destination + (width - length), text, static_cast<size_t>(length));
  return true;
}

int32_t IntegerTextWidth(int64_t value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  int32_t width = value < 0 ? 2 : 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++width;
  }
  return width;
}

std::string EnsureTrailingBackslash(const std::string& text) {
  if (text.empty() || text.back() == kPathDelimiter) return text;
  return text + kPathDelimiter;
}

std::string ResolveFolder(const std::string& baseFolder, const std::string& folder) {
  std::string result;
  if (!folder.empty() && folder[0] == kPathDelimiter)
    result = folder;
  else
    result = ExpandFileName(EnsureTrailingBackslash(baseFolder) + folder);
  return EnsureTrailingBackslash(result);
}

std::string ResolveFileName(const std::string& baseFolder, const std::string& fileName) {
  return ResolveFolder(baseFolder, ExtractFilePath(fileName)) + ExtractFileName(fileName);
}
