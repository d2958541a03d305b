/*
 * Reads and writes the bytes of both index formats: the key geometry of a tag, the test for an
 * inner page, the tag header, the .mdx tag table entry and file header, and the numeric keys. Each
 * decoder first checks that the bytes it reads lie whole before `end` and returns nullopt (or 0)
 * otherwise; each encoder calls IdxPage::RefuseShortBuffer instead of writing past `end`. Every
 * .mdx decimal key is built by EncodeDigits (biased exponent byte, sign byte, packed digits), and
 * CompareDecimalKeys and DecimalKeyText read that same form back. The date functions shift between
 * the parser's date-time numbers and the day numbers stored in keys.
 */
#include "index/dbf_idxfile_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/system/exceptions.h"
#include "platform/system/number_text.h"

namespace {

// Byte 0 of a decimal key holds this bias plus E, so E = 0 is stored as 52 and the largest E that
// still fits a byte is 255 - 52 = 203.
constexpr int kDecimalBias = 52;
constexpr int kLargestExponent = 255 - kDecimalBias;

// Rounds a non-negative size up to a multiple of 4: 18 gives 20, 20 stays 20.
int32_t RoundUp4(int32_t n) { return (n + 3) & ~3; }

// Packs `count` digit values into bytes 2-11, two to a byte, high nibble first.
void PackDigits(const uint8_t* digits, int count, uint8_t* key) {
  // Digit i goes to byte 2 + i / 2, even i in the high nibble: digits 1, 2, 3 give 0x12 and 0x30.
  // The bits are ORed in, so the key must be cleared first, as EncodeDigits does.
  for (int i = 0; i < count && i < kDecimalDigits; ++i)
    key[2 + i / 2] |= static_cast<uint8_t>(digits[i] << (i % 2 == 0 ? 4 : 0));
}

// `digits` are d1 d2 ... of |value| = 0.d1d2... x 10^exponent, for example 123 as digits 1, 2, 3
// with exponent 3, giving byte 0 = 55, byte 1 = 0, bytes 2-3 = 0x12 0x30.
void EncodeDigits(bool negative, int exponent, const uint8_t* digits, int count, uint8_t* key) {
  std::memset(key, 0, kDecimalKeyLength);
  // Values below 1 in magnitude get -E zeros in front; digits past 20 are dropped (which keeps
  // the order: a shorter form never sorts above a longer one it begins).
  uint8_t all[kDecimalDigits] = {};
  int n = 0;
  // A negative exponent becomes leading zero digits with E = 0: 0.005 = 0.5 x 10^-2 is stored as
  // digits 0, 0, 5 and byte 0 = 52.
  for (int z = 0; exponent < 0 && z < -exponent && n < kDecimalDigits; ++z) all[n++] = 0;
  for (int i = 0; i < count && n < kDecimalDigits; ++i) all[n++] = digits[i];
  if (exponent < 0) exponent = 0;
  bool anyDigit = false;
  for (int i = 0; i < n; ++i) anyDigit = anyDigit || all[i] != 0;
  // No digit other than 0 means the value is zero; the sign byte stays 0, so -0 and 0 give the
  // same key.
  if (!anyDigit) {
    key[0] = kDecimalBias;  // zero, whatever the sign
    return;
  }
  // An exponent above 203 would not fit byte 0, so the key becomes 20 nines with byte 0 = 255.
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

// Only the digit bytes decide zero; the exponent and sign bytes are not looked at.
bool IsZeroDecimal(const uint8_t* key) {
  for (int i = 2; i < kDecimalKeyLength; ++i)
    if (key[i] != 0) return false;
  return true;
}

}  // namespace

// The key length is clamped to [0, 100] first. Example: an .ndx key of 10 bytes gives entry size
// RoundUp4(18) = 20 and capacity (512 - 4) / 20 = 25; a 12-byte .mdx numeric key gives 16 and
// (1024 - 8) / 16 = 63.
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
  // Any stored value that cannot hold its key or fit a page makes the result the fresh geometry of
  // the (clamped) key length.
  if (keyLength < 0 || keyLength > IdxFormat::kMaxKeyLength) return fresh;
  if (entrySize < keyLength + format.EntryPrefixSize || entrySize > usable) return fresh;
  TKeyGeometry g;
  g.KeyLength = keyLength;
  g.EntrySize = entrySize;
  const int32_t fits = usable / entrySize;
  // Example: .ndx, key 10, entry 20, so 25 fit; a stored capacity of 10 is kept, while 0, 3 or 30
  // give 25.
  g.Capacity = (capacity >= 4 && capacity <= fits) ? capacity : fits;
  return g;
}

void IdxPage::RefuseShortBuffer() { RaiseAssertion(); }

bool IdxPage::IsInner(const TIndexGeometry& format, const uint8_t* page, const uint8_t* end, int32_t entrySize,
                      int32_t capacity) {
  const std::optional<int32_t> count = DecodeCount(page, end);
  const bool mdx = HoldsOneLink(format);
  // In .ndx the count is not checked and entry 0 is tested; in .mdx the entry after the last,
  // index `count`, is tested, which exists only when count < capacity.
  if (!count || (mdx && (*count < 0 || *count >= capacity))) return false;
  const size_t offset = EntryOffset(format, entrySize, mdx ? *count : 0);
  // An entry offset past the buffer makes a leaf; DecodeLinks then also needs the whole prefix
  // before `end`.
  if (offset > static_cast<size_t>(end - page)) return false;
  const std::optional<TEntryLinks> links = DecodeLinks(format, page + offset, end, true);
  return links && links->Child != 0;
}

// --- the tag header and the .mdx tag table entry --------------------------------------------

namespace {

bool Holds(const uint8_t* p, const uint8_t* end, int size) { return end - p >= size; }

// The text runs to the first NUL, or over all `size` bytes when none is there.
std::string FixedText(const uint8_t* bytes, size_t size) {
  const void* nul = std::memchr(bytes, 0, size);
  const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : size;
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Clears `size` bytes and puts at most size - 1 bytes of `text` there, so a NUL follows it.
void PutFixedText(uint8_t* bytes, size_t size, const std::string& text) {
  std::memset(bytes, 0, size);
  std::memcpy(bytes, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// Needs all 256 header bytes even though the .ndx mark and the reserved bytes are not read.
std::optional<TTagHeader> IdxTagHeader::Decode(const uint8_t* h, const uint8_t* end) {
  if (!Holds(h, end, TagHeader::kSize)) return std::nullopt;
  TTagHeader t;
  t.Root = static_cast<int32_t>(GetLE32(h + TagHeader::kRoot));
  t.Counter = GetLE32(h + TagHeader::kCounter);
  t.Flags = h[TagHeader::kFlags];
  t.KeyType = h[TagHeader::kKeyType];
  t.KeyLength = GetLE16(h + TagHeader::kKeyLength);
  t.Capacity = GetLE16(h + TagHeader::kCapacity);
  t.NdxKeyType = GetLE16(h + TagHeader::kNdxKeyType);
  t.EntrySize = GetLE16(h + TagHeader::kEntrySize);
  t.Uniqueness = h[TagHeader::kUniqueness];
  t.Expression = FixedText(h + TagHeader::kExpression, TagHeader::kExpressionSize);
  return t;
}

void IdxTagHeader::Encode(const TIndexGeometry& format, const TTagHeader& t, uint8_t* h, const uint8_t* end) {
  if (!Holds(h, end, TagHeader::kSize)) IdxPage::RefuseShortBuffer();
  PutLE32(h + TagHeader::kRoot, static_cast<uint32_t>(t.Root));
  PutLE32(h + TagHeader::kCounter, t.Counter);
  h[TagHeader::kFlags] = t.Flags;
  h[TagHeader::kKeyType] = t.KeyType;
  // The .ndx mark is chosen by the entry prefix size, 8 only in .ndx, so an .mdx tag header gets 0
  // there.
  PutLE16(h + TagHeader::kNdxMark, format.EntryPrefixSize == kNdxGeometry.EntryPrefixSize ? TagHeader::kNdxMarkValue : 0);
  PutLE16(h + TagHeader::kKeyLength, t.KeyLength);
  PutLE16(h + TagHeader::kCapacity, t.Capacity);
  PutLE16(h + TagHeader::kNdxKeyType, t.NdxKeyType);
  PutLE16(h + TagHeader::kEntrySize, t.EntrySize);
  PutLE16(h + TagHeader::kReservedTwo, 2);
  h[TagHeader::kReservedZero] = 0;
  h[TagHeader::kUniqueness] = t.Uniqueness;
  PutFixedText(h + TagHeader::kExpression, TagHeader::kExpressionSize, t.Expression);
  PutLE16(h + TagHeader::kReservedZeroPair, 0);
  h[TagHeader::kReservedOne] = 1;
  PutLE64(h + TagHeader::kReservedZeroWords, 0);
}

int32_t IdxTagHeader::DecodeRoot(const uint8_t* h, const uint8_t* end) {
  return Holds(h, end, TagHeader::kSize) ? static_cast<int32_t>(GetLE32(h + TagHeader::kRoot)) : 0;
}

uint32_t IdxTagHeader::DecodeCounter(const uint8_t* h, const uint8_t* end) {
  return Holds(h, end, TagHeader::kSize) ? GetLE32(h + TagHeader::kCounter) : 0;
}

void IdxTagHeader::EncodeRoot(uint8_t* h, const uint8_t* end, int32_t root) {
  if (!Holds(h, end, TagHeader::kSize)) IdxPage::RefuseShortBuffer();
  PutLE32(h + TagHeader::kRoot, static_cast<uint32_t>(root));
}

void IdxTagHeader::EncodeCounter(uint8_t* h, const uint8_t* end, uint32_t counter) {
  if (!Holds(h, end, TagHeader::kSize)) IdxPage::RefuseShortBuffer();
  PutLE32(h + TagHeader::kCounter, counter);
}

// Needs only the 16 bytes read back; the key type is read when byte 21 is also there and otherwise
// stays 0.
std::optional<TMdxTagEntry> IdxTagEntry::Decode(const uint8_t* e, const uint8_t* end) {
  if (!Holds(e, end, MdxTagEntry::kReadSize)) return std::nullopt;
  TMdxTagEntry t;
  t.HeaderPage = static_cast<int32_t>(GetLE32(e + MdxTagEntry::kHeaderPage));
  t.Name = FixedText(e + MdxTagEntry::kName, MdxTagEntry::kNameSize);
  // KeyIsExpression is true only when the flag byte is 0; Encode writes kFieldMark otherwise.
  t.KeyIsExpression = e[MdxTagEntry::kExpressionFlag] == 0;
  if (Holds(e, end, MdxTagEntry::kKeyType + 1)) t.KeyType = e[MdxTagEntry::kKeyType];
  return t;
}

void IdxTagEntry::Encode(const TMdxTagEntry& t, uint8_t* e, const uint8_t* end) {
  if (!Holds(e, end, MdxTagEntry::kKeyType + 1)) IdxPage::RefuseShortBuffer();
  // The whole range up to `end` is cleared, so the caller's `end` bounds what is zeroed; the range
  // must reach at least byte 21.
  std::memset(e, 0, static_cast<size_t>(end - e));
  PutLE32(e + MdxTagEntry::kHeaderPage, static_cast<uint32_t>(t.HeaderPage));
  PutFixedText(e + MdxTagEntry::kName, MdxTagEntry::kNameSize, t.Name);
  e[MdxTagEntry::kExpressionFlag] = t.KeyIsExpression ? 0 : MdxTagEntry::kFieldMark;
  e[MdxTagEntry::kReservedTwo] = 2;
  e[MdxTagEntry::kKeyType] = t.KeyType;
}

void IdxTagEntry::EncodeHeaderPage(uint8_t* e, const uint8_t* end, int32_t page) {
  // Only the 4-byte page number is written, so only bytes 0-3 must lie before `end`.
  if (!Holds(e, end, MdxTagEntry::kName)) IdxPage::RefuseShortBuffer();
  PutLE32(e + MdxTagEntry::kHeaderPage, static_cast<uint32_t>(page));
}

namespace {

void RequireMdxHeader(const uint8_t* h, const uint8_t* end) {
  if (!Holds(h, end, MdxHeader::kSize)) IdxPage::RefuseShortBuffer();
}

void PutDate(uint8_t* bytes, TIndexDate date) {
  bytes[0] = date.Year;
  bytes[1] = date.Month;
  bytes[2] = date.Day;
}

}  // namespace

std::optional<TMdxFileHeader> IdxMdxHeader::Decode(const uint8_t* h, const uint8_t* end) {
  if (!Holds(h, end, MdxHeader::kSize)) return std::nullopt;
  TMdxFileHeader m;
  m.TagEntrySize = h[MdxHeader::kTagEntrySize];
  m.TagCount = GetLE16(h + MdxHeader::kTagCount);
  m.LanguageDriver = h[MdxHeader::kLanguageDriver];
  m.FreeBlock = GetLE32(h + MdxHeader::kFreeBlock);
  return m;
}

void IdxMdxHeader::EncodeNew(const std::string& baseName, uint8_t languageDriver, TIndexDate created, uint8_t* h,
                             const uint8_t* end) {
  RequireMdxHeader(h, end);
  // The tag count and every byte not set below stay 0 from this clear.
  std::memset(h, 0, static_cast<size_t>(end - h));
  h[MdxHeader::kSignature] = 2;
  PutDate(h + MdxHeader::kYear, created);
  PutFixedText(h + MdxHeader::kName, MdxHeader::kNameSize, baseName);
  PutLE16(h + MdxHeader::kBlocksPerPage, static_cast<uint16_t>(kMdxGeometry.BlocksPerPage));
  PutLE16(h + MdxHeader::kPageSize, static_cast<uint16_t>(kMdxGeometry.PageSize));
  h[MdxHeader::kProduction] = 1;
  h[MdxHeader::kTagSlots] = MdxHeader::kMaxTags + 1;
  h[MdxHeader::kTagEntrySize] = MdxTagEntry::kSize;
  h[MdxHeader::kLanguageDriver] = languageDriver;
  PutLE32(h + MdxHeader::kFreeBlock, static_cast<uint32_t>(kMdxGeometry.FirstFreeBlock));
  PutDate(h + MdxHeader::kCompactYear, created);
  h[MdxHeader::kReservedOne] = 1;
}

void IdxMdxHeader::EncodeTagCount(uint8_t* h, const uint8_t* end, uint16_t count) {
  RequireMdxHeader(h, end);
  PutLE16(h + MdxHeader::kTagCount, count);
}

void IdxMdxHeader::EncodeFreeBlock(uint8_t* h, const uint8_t* end, uint32_t block) {
  RequireMdxHeader(h, end);
  PutLE32(h + MdxHeader::kFreeBlock, block);
}

void IdxMdxHeader::EncodeCompactDate(uint8_t* h, const uint8_t* end, TIndexDate date) {
  RequireMdxHeader(h, end);
  PutDate(h + MdxHeader::kCompactYear, date);
}

void EncodeDecimalKey(int64_t value, uint8_t* key) {
  // Negating in unsigned arithmetic keeps the most negative int64 in range: its magnitude
  // 9223372036854775808 fits uint64.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint8_t digits[kDecimalDigits];
  int count = 0;
  char text[24];
  // At most 20 digits are written, which fit `text` and `digits`. The exponent equals the digit
  // count: -250 gives digits 2, 5, 0 and exponent 3, that is 0.250 x 10^3, negative. Zero gives no
  // digits and so the zero key.
  int length = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(magnitude));
  if (magnitude != 0)
    for (int i = 0; i < length; ++i) digits[count++] = static_cast<uint8_t>(text[i] - '0');
  EncodeDigits(value < 0, count, digits, count, key);
}

void EncodeDecimalKey(double value, uint8_t* key) {
  // NaN and zero both give the zero key.
  if (std::isnan(value) || value == 0.0) {
    EncodeDigits(false, 0, nullptr, 0, key);
    return;
  }
  const bool negative = value < 0;
  if (std::isinf(value)) {
    uint8_t nines[1] = {9};
    // Exponent 204 exceeds kLargestExponent, so EncodeDigits stores 20 nines with byte 0 = 255.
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
  // Collects the digits before the 'e', skipping the decimal point, at most 15 of them.
  for (; p < end && *p != 'e' && count < 15; ++p)
    if (*p >= '0' && *p <= '9') digits[count++] = static_cast<uint8_t>(*p - '0');
  while (p < end && *p != 'e') ++p;
  // With no 'e' in the text, power stays -1 and the exponent is 0.
  int64_t power = -1;
  if (p < end) {  // "e+05", "e-07"
    std::string_view written(p + 1, static_cast<size_t>(end - p - 1));
    if (!written.empty() && written[0] == '+') written.remove_prefix(1);
    ReadInteger(written, power);
  }
  // The scientific form is d.ddd x 10^power, that is 0.dddd x 10^(power + 1): 1234.5 gives power
  // 3, exponent 4.
  int exponent = static_cast<int>(power) + 1;
  while (count > 0 && digits[count - 1] == 0) --count;
  EncodeDigits(negative, exponent, digits, count, key);
}

// Zero sorts between the negative and the positive keys. With equal signs, byte 0 decides first,
// then the packed digit bytes, which compare as digit strings because the first digit sits in the
// high nibble: 0.05 (0x05) sorts below 0.5 (0x50). For negative keys the result is reversed.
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
    // A nibble above 9 is shown as 9.
    digits += static_cast<char>('0' + std::min(nibble, 9));
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return "0";
  // Example: byte 0 = 53 with digits "25" gives "2.5"; byte 0 = 52 with digits "025" gives whole
  // "" and fraction "025", so "0.025".
  const int exponent = static_cast<int>(key[0]) - kDecimalBias;
  std::string whole, fraction;
  // Byte 0 below 52 gives a negative exponent, which puts that many zeros in front of the
  // fraction.
  if (exponent <= 0) {
    fraction = std::string(static_cast<size_t>(-exponent), '0') + digits;
  } else if (static_cast<size_t>(exponent) >= digits.size()) {
    whole = digits + std::string(static_cast<size_t>(exponent) - digits.size(), '0');
  } else {
    whole = digits.substr(0, static_cast<size_t>(exponent));
    fraction = digits.substr(static_cast<size_t>(exponent));
  }
  size_t firstNonZero = whole.find_first_not_of('0');
  // Leading zeros are removed from the whole part, and an empty or all-zero one becomes "0".
  whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
  std::string text = (key[1] & 0x80) != 0 ? "-" : "";
  text += whole;
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

int CompareDoubleKeys(double a, double b) {
  const bool nanA = std::isnan(a), nanB = std::isnan(b);
  // Two NaNs compare equal; a NaN sorts below any number.
  if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? -1 : 1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

namespace {
constexpr double kNdxDateOffset = 2.0;            // 1900-01-01 is day 2 of the parser's scale
constexpr double kJulianDayOfDateTimeZero = 2415019.0;  // 1899-12-30
}  // namespace

// Day 2 of the parser's scale gives .ndx key 0.
double NdxDateKeyFromDateTime(double dateTime) { return dateTime - kNdxDateOffset; }
// Date-time 0 gives .mdx key 2415019.
double MdxDateKeyFromDateTime(double dateTime) { return dateTime + kJulianDayOfDateTimeZero; }
double DateTimeFromNdxDateKey(double key) { return key + kNdxDateOffset; }
double DateTimeFromMdxDateKey(double key) { return key - kJulianDayOfDateTimeZero; }
