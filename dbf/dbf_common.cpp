#include "dbf/dbf_common.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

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
// the nearest rounding tie, so rounding it gives the correctly rounded digits. Values near a
// tie, or larger, are left to the general formatter (false).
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
  auto [stop, error] = std::from_chars(p, end, value, std::chars_format::general);
  if (error != std::errc() || stop != end) return 0;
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

void FormatFloatText(double value, int32_t width, int32_t decimals, char* destination) {
  if (width <= 0) return;
  std::memset(destination, ' ', static_cast<size_t>(width));
  if (decimals < 0) decimals = 0;
  char text[400];
  int32_t length = 0;
  if (FormatSmallFixed(value, decimals, text, length)) {
    // done: the common case of a few digits
  } else if (std::isfinite(value) && std::fabs(value) < 1e300) {
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc()) length = static_cast<int32_t>(result.ptr - text);
    // A value that rounds to zero is written without a sign.
    if (length > 0 && text[0] == '-' && std::strspn(text + 1, "0.") == static_cast<size_t>(length - 1)) {
      std::memmove(text, text + 1, static_cast<size_t>(length - 1));
      --length;
    }
  }
  if (length == 0 || length > width) {
    std::memset(destination, '*', static_cast<size_t>(width));
    return;
  }
  std::memcpy(destination + (width - length), text, static_cast<size_t>(length));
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
