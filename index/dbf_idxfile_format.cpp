#include "index/dbf_idxfile_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/system/exceptions.h"
#include "platform/system/number_text.h"

namespace {

constexpr int kDecimalBias = 52;
constexpr int kLargestExponent = 255 - kDecimalBias;

int32_t RoundUp4(int32_t n) { return (n + 3) & ~3; }

// Packs `count` digit values into bytes 2-11, two to a byte, high nibble first.
void PackDigits(const uint8_t* digits, int count, uint8_t* key) {
  for (int i = 0; i < count && i < kDecimalDigits; ++i)
    key[2 + i / 2] |= static_cast<uint8_t>(digits[i] << (i % 2 == 0 ? 4 : 0));
}

void EncodeDigits(bool negative, int exponent, const uint8_t* digits, int count, uint8_t* key) {
  std::memset(key, 0, kDecimalKeyLength);
  // Values below 1 in magnitude get -E zeros in front; digits past 20 are dropped (which keeps
  // the order: a shorter form never sorts above a longer one it begins).
  uint8_t all[kDecimalDigits] = {};
  int n = 0;
  for (int z = 0; exponent < 0 && z < -exponent && n < kDecimalDigits; ++z) all[n++] = 0;
  for (int i = 0; i < count && n < kDecimalDigits; ++i) all[n++] = digits[i];
  if (exponent < 0) exponent = 0;
  bool anyDigit = false;
  for (int i = 0; i < n; ++i) anyDigit = anyDigit || all[i] != 0;
  if (!anyDigit) {
    key[0] = kDecimalBias;  // zero, whatever the sign
    return;
  }
  if (exponent > kLargestExponent) {
    // Beyond the form's range: the largest magnitude it can hold.
    exponent = kLargestExponent;
    n = kDecimalDigits;
    std::fill(all, all + n, 9);
  }
  key[0] = static_cast<uint8_t>(kDecimalBias + exponent);
  key[1] = negative ? 0x80 : 0x00;
  PackDigits(all, n, key);
}

bool IsZeroDecimal(const uint8_t* key) {
  for (int i = 2; i < kDecimalKeyLength; ++i)
    if (key[i] != 0) return false;
  return true;
}

}  // namespace

TKeyGeometry NewKeyGeometry(const TIndexGeometry& format, int32_t keyLength) {
  TKeyGeometry g;
  g.KeyLength = std::clamp(keyLength, 0, IdxFormat::kMaxKeyLength);
  g.EntrySize = RoundUp4(g.KeyLength + format.EntryPrefixSize);
  g.Capacity = (format.PageSize - format.PageHeaderSize) / g.EntrySize;
  return g;
}

TKeyGeometry LoadedKeyGeometry(const TIndexGeometry& format, int32_t keyLength, int32_t entrySize, int32_t capacity) {
  const int32_t usable = format.PageSize - format.PageHeaderSize;
  TKeyGeometry fresh = NewKeyGeometry(format, keyLength);
  if (keyLength < 0 || keyLength > IdxFormat::kMaxKeyLength) return fresh;
  if (entrySize < keyLength + format.EntryPrefixSize || entrySize > usable) return fresh;
  TKeyGeometry g;
  g.KeyLength = keyLength;
  g.EntrySize = entrySize;
  const int32_t fits = usable / entrySize;
  g.Capacity = (capacity >= 4 && capacity <= fits) ? capacity : fits;
  return g;
}

void IdxPage::RefuseShortBuffer() { RaiseAssertion(); }

bool IdxPage::IsInner(const TIndexGeometry& format, const uint8_t* page, const uint8_t* end, int32_t entrySize,
                      int32_t capacity) {
  const std::optional<int32_t> count = DecodeCount(page, end);
  const bool mdx = HoldsOneLink(format);
  if (!count || (mdx && (*count < 0 || *count >= capacity))) return false;
  const size_t offset = EntryOffset(format, entrySize, mdx ? *count : 0);
  if (offset > static_cast<size_t>(end - page)) return false;
  const std::optional<TEntryLinks> links = DecodeLinks(format, page + offset, end, true);
  return links && links->Child != 0;
}

void EncodeDecimalKey(int64_t value, uint8_t* key) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint8_t digits[kDecimalDigits];
  int count = 0;
  char text[24];
  int length = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(magnitude));
  if (magnitude != 0)
    for (int i = 0; i < length; ++i) digits[count++] = static_cast<uint8_t>(text[i] - '0');
  EncodeDigits(value < 0, count, digits, count, key);
}

void EncodeDecimalKey(double value, uint8_t* key) {
  if (std::isnan(value) || value == 0.0) {
    EncodeDigits(false, 0, nullptr, 0, key);
    return;
  }
  const bool negative = value < 0;
  if (std::isinf(value)) {
    uint8_t nines[1] = {9};
    EncodeDigits(negative, kLargestExponent + 1, nines, 1, key);
    return;
  }
  // 15 significant digits: d.dddddddddddddde+XX, so |value| = 0.dddd... x 10^(XX + 1).
  char text[40];
  const char* end = PutScientific(text, text + sizeof text, std::fabs(value), 14);
  if (end == nullptr) end = text;  // cannot happen: 40 characters hold every double
  uint8_t digits[15];
  int count = 0;
  const char* p = text;
  for (; p < end && *p != 'e' && count < 15; ++p)
    if (*p >= '0' && *p <= '9') digits[count++] = static_cast<uint8_t>(*p - '0');
  while (p < end && *p != 'e') ++p;
  int64_t power = -1;
  if (p < end) {  // "e+05", "e-07"
    std::string_view written(p + 1, static_cast<size_t>(end - p - 1));
    if (!written.empty() && written[0] == '+') written.remove_prefix(1);
    ReadInteger(written, power);
  }
  int exponent = static_cast<int>(power) + 1;
  while (count > 0 && digits[count - 1] == 0) --count;
  EncodeDigits(negative, exponent, digits, count, key);
}

int CompareDecimalKeys(const uint8_t* a, const uint8_t* b) {
  const bool zeroA = IsZeroDecimal(a), zeroB = IsZeroDecimal(b);
  const bool negA = !zeroA && (a[1] & 0x80) != 0, negB = !zeroB && (b[1] & 0x80) != 0;
  if (zeroA && zeroB) return 0;
  if (zeroA) return negB ? 1 : -1;
  if (zeroB) return negA ? -1 : 1;
  if (negA != negB) return negA ? -1 : 1;
  int result = 0;
  if (a[0] != b[0]) {
    result = a[0] < b[0] ? -1 : 1;
  } else {
    for (int i = 2; i < kDecimalKeyLength && result == 0; ++i)
      if (a[i] != b[i]) result = a[i] < b[i] ? -1 : 1;
  }
  return negA ? -result : result;
}

std::string DecimalKeyText(const uint8_t* key) {
  std::string digits;
  for (int i = 0; i < kDecimalDigits; ++i) {
    int nibble = (key[2 + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F;
    digits += static_cast<char>('0' + std::min(nibble, 9));
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return "0";
  const int exponent = static_cast<int>(key[0]) - kDecimalBias;
  std::string whole, fraction;
  if (exponent <= 0) {
    fraction = std::string(static_cast<size_t>(-exponent), '0') + digits;
  } else if (static_cast<size_t>(exponent) >= digits.size()) {
    whole = digits + std::string(static_cast<size_t>(exponent) - digits.size(), '0');
  } else {
    whole = digits.substr(0, static_cast<size_t>(exponent));
    fraction = digits.substr(static_cast<size_t>(exponent));
  }
  size_t firstNonZero = whole.find_first_not_of('0');
  whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
  std::string text = (key[1] & 0x80) != 0 ? "-" : "";
  text += whole;
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

int CompareDoubleKeys(double a, double b) {
  const bool nanA = std::isnan(a), nanB = std::isnan(b);
  if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? -1 : 1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

namespace {
constexpr double kNdxDateOffset = 2.0;            // 1900-01-01 is day 2 of the parser's scale
constexpr double kJulianDayOfDateTimeZero = 2415019.0;  // 1899-12-30
}  // namespace

double NdxDateKeyFromDateTime(double dateTime) { return dateTime - kNdxDateOffset; }
double MdxDateKeyFromDateTime(double dateTime) { return dateTime + kJulianDayOfDateTimeZero; }
double DateTimeFromNdxDateKey(double key) { return key + kNdxDateOffset; }
double DateTimeFromMdxDateKey(double key) { return key - kJulianDayOfDateTimeZero; }
