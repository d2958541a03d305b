#include "dbf/dbf_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dbf/dbf_common.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_fields.h"
#include "dbf/dbf_foxpro.h"
#include "dbf/dbf_foxpro_codec.h"
#include "dbf/dbf_str.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/number_text.h"

namespace {

using CodecValue::Load;
using CodecValue::Store;

constexpr uint64_t kZeros = 0x3030303030303030ull;

// The value of the eight characters at `p` when all of them are digits, read at once; false
// otherwise.
bool EightDigits(const char* p, uint64_t& value) {
  uint64_t chunk;
  std::memcpy(&chunk, p, 8);
  if constexpr (std::endian::native != std::endian::little) chunk = __builtin_bswap64(chunk);
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
  if ((chunk & kHigh) != kZeros || ((chunk + 0x0606060606060606ull) & kHigh) != kZeros) return false;
  chunk -= kZeros;  // one digit a byte, the first digit in the lowest byte
  chunk = chunk * 10 + (chunk >> 8);  // pairs of digits
  chunk = (chunk & 0x00FF00FF00FF00FFull) * 100 + ((chunk >> 16) & 0x00FF00FF00FF00FFull);
  chunk = (chunk & 0x0000FFFF0000FFFFull) * 10000 + ((chunk >> 32) & 0x0000FFFF0000FFFFull);
  value = chunk & 0xFFFFFFFFull;
  return true;
}

// Adds the `n` characters at `p` as decimal digits to `value`; false when one is no digit. Eight
// digits are taken at once while at least eight remain.
bool AddDigits(const char* p, int32_t n, uint64_t& value) {
  uint64_t eight = 0;
  for (; n >= 8; p += 8, n -= 8) {
    if (!EightDigits(p, eight)) return false;
    value = value * 100000000 + eight;
  }
  for (; n > 0; ++p, --n) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (d > 9) return false;
    value = value * 10 + d;
  }
  return true;
}

int32_t DecodeDateText(const char* p, int32_t n) {
  int32_t dayNumber = 0;
  uint64_t number = 0;
  if (n >= 8 && EightDigits(p, number)) {
    // The usual form: eight digits.
    const int year = static_cast<int>(number / 10000);
    const int month = static_cast<int>(number / 100 % 100);
    const int day = static_cast<int>(number % 100);
    return TryEncodeDate(year, month, day, dayNumber) ? dayNumber : kDateTimeEpochDay;
  }
  // Fewer than eight characters: the missing ones read as blanks (so a missing month or day
  // counts as 1), never from outside the field.
  char digits[8];
  std::memset(digits, ' ', sizeof digits);
  std::memcpy(digits, p, static_cast<size_t>(std::min(n, 8)));
  int year = ParseIntText(digits, 4, 1);
  int month = ParseIntText(digits + 4, 2, 1);
  int day = ParseIntText(digits + 6, 2, 1);
  if (!TryEncodeDate(year, month, day, dayNumber)) dayNumber = kDateTimeEpochDay;
  return dayNumber;
}

constexpr uint64_t kBlanks = 0x2020202020202020ull;

// Bytes of `chunk` (eight bytes as loaded from memory) before the first one that is not a
// blank, and after the last one; the chunk must hold a byte that is not a blank.
int32_t BlanksBefore(uint64_t chunk) {
  const uint64_t other = chunk ^ kBlanks;
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(other) >> 3;
  return std::countl_zero(other) >> 3;
}
int32_t BlanksAfter(uint64_t chunk) {
  const uint64_t other = chunk ^ kBlanks;
  if constexpr (std::endian::native == std::endian::little) return std::countl_zero(other) >> 3;
  return std::countr_zero(other) >> 3;
}

// Length of the field's text without trailing blanks, eight bytes at a time where it can.
int32_t TrimmedLength(const char* text, int32_t n) {
  for (; n >= 8; n -= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, text + n - 8, 8);
    if (chunk != kBlanks) return n - BlanksAfter(chunk);
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

// Leading blanks of the first `n` characters, eight bytes at a time where it can.
int32_t LeadingBlanks(const char* text, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, text + i, 8);
    if (chunk != kBlanks) return i + BlanksBefore(chunk);
  }
  while (i < n && text[i] == ' ') ++i;
  return i;
}

// A whole number as it is commonly stored, an optional '-' and at most 18 digits, read
// directly; anything else, or a value outside Int, is left to the general integer parser.
template <typename Int>
Int ParseWhole(const char* p, int32_t n) {
  const bool negative = *p == '-';
  const int32_t count = n - (negative ? 1 : 0);
  uint64_t magnitude = 0;
  if (count >= 1 && count <= 18 && AddDigits(p + (negative ? 1 : 0), count, magnitude)) {
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value >= std::numeric_limits<Int>::min() && value <= std::numeric_limits<Int>::max())
      return static_cast<Int>(value);
  }
  if constexpr (sizeof(Int) == 8) return ParseInt64Text(p, n, 0);
  return ParseIntText(p, n, 0);
}

// A number in the form the engine stores it, [-]digits '.' `decimals` digits with 15 digits at
// most, read directly: the digits and the power of ten are exact doubles, so the one division
// rounds correctly, as ParseFloatText does. Any other text is left to ParseFloatText.
double ParseDecimal(const char* p, int32_t n, int32_t decimals) {
  static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
  const int32_t at = n - 1 - decimals;  // where the point should be
  if (decimals >= 1 && decimals <= 14 && at > 0 && p[at] == '.') {
    const bool negative = *p == '-';
    const int32_t whole = at - (negative ? 1 : 0);
    uint64_t digits = 0;
    if (whole >= 1 && whole + decimals <= 15 && AddDigits(p + at - whole, whole, digits) &&
        AddDigits(p + at + 1, decimals, digits)) {
      const double value = static_cast<double>(digits) / kScale[decimals];
      return negative ? -value : value;
    }
  }
  return ParseFloatText(p, n);
}

// The text of a field for an ftString value: its first `n` characters and a NUL. The whole field
// is copied (the caller's buffer holds Size + 1 bytes), so that the copy has the same length
// every time.
void CopyText(void* value, const char* field, int32_t size, int32_t n) {
  std::memcpy(value, field, static_cast<size_t>(size));
  static_cast<char*>(value)[n] = '\0';
}

// Other tools' ways of storing a null, read as null: '?' in a logical, asterisks (also an
// overflow mark) in a number, zeros in a date (the row's null mark, alone or filling the
// field). `content` is the field without its blanks.
bool IsNullMark(const TFieldTraits& traits, const char* content, int32_t length) {
  if (traits.NullMark == 0 || *content != traits.NullMark) return false;
  if (!traits.NullMarkRepeats) return length == 1;
  for (int32_t i = 1; i < length; ++i)
    if (content[i] != traits.NullMark) return false;
  return true;
}

// Writes `text` into the field: its first `length` characters, the rest of the field blanks.
void PutText(uint8_t* p, int32_t size, const char* text, int32_t length) {
  int32_t n = std::clamp(length, 0, std::max(size, 0));
  std::memcpy(p, text, static_cast<size_t>(n));
  if (size > n) std::memset(p + n, ' ', static_cast<size_t>(size - n));
}

// The value as text for a message: the shortest text that reads back as it.
std::string ValueText(double value) { return ShortestText(value); }

void RaiseDoesNotFit(const TDbfFieldDef& field, const std::string& value) { RaiseValueDoesNotFit(field, value); }
void RaiseNotFinite(const TDbfFieldDef& field, double value) { RaiseNotFiniteValue(field, value); }

// A whole number as FormatPaddedInt writes it: all its digits and sign, or an error. The
// record is unchanged when the value does not fit.
template <typename Int>
void PutWholeNumber(const TDbfFieldDef& field, Int value, bool given, char* out) {
  const int32_t size = field.Size();
  if (IntegerTextWidth(value) > size) {
    if (!given) return PutText(reinterpret_cast<uint8_t*>(out), size, "", 0);  // no value: blank
    RaiseDoesNotFit(field, IntegerText(value));
  }
  if constexpr (sizeof(Int) == 8) FormatPaddedInt64(value, size, out);
  else FormatPaddedInt(value, size, out);
}

void PutFloat(const TDbfFieldDef& field, double value, bool given, char* out) {
  if (!std::isfinite(value)) RaiseNotFinite(field, value);
  if (FormatFloatText(value, field.Size(), field.Precision(), out)) return;
  if (!given) return PutText(reinterpret_cast<uint8_t*>(out), field.Size(), "", 0);  // no value: blank
  RaiseDoesNotFit(field, ValueText(value));
}

// The 8 bytes of an 'O' field: a value >= 0 with its sign bit set, a negative one with all bits
// inverted. -0.0 is stored as 0.0: its plain negation would be the null pattern (all zeros).
uint64_t DoubleFieldBits(const TDbfFieldDef& field, double d) {
  if (std::isnan(d)) RaiseNotFinite(field, d);
  if (d == 0) d = 0.0;
  return d >= 0 ? DoubleBits(-d) : ~DoubleBits(d);
}

// Writes a field of a text letter (everything but the binary letters).
void EncodeText(const TDbfFieldDef& field, TFieldType type, uint8_t* record, const void* value);

}  // namespace

void RaiseValueDoesNotFit(const TDbfFieldDef& field, const std::string& value) {
  throw EDbfError(Format(DbfStr::ValueDoesNotFit, value.c_str(), field.FieldName().c_str()));
}

void RaiseNotFiniteValue(const TDbfFieldDef& field, double value) {
  const char* what = std::isnan(value) ? "NaN" : value > 0 ? "infinity" : "-infinity";
  throw EDbfError(Format(DbfStr::NotAFiniteNumber, field.FieldName().c_str(), what));
}

bool DecodeField(const TDbfFieldDef& field, TFieldType type, void* value, const uint8_t* record) {
  if (!record) return false;
  bool holds = false;
  if (field.FoxPro() && DecodeFoxProField(field, type, value, record, holds)) return holds;
  const uint8_t* p = record + field.RecordOffset;
  const TFieldTraits& traits = field.Traits();
  switch (traits.Codec) {
    case TFieldCodec::fcSignFlippedInt32: {
      uint32_t v = GetBE32(p);
      if (v == 0) {
        Store<int32_t>(value, 0);
        return false;
      }
      Store<int32_t>(value, static_cast<int32_t>(v ^ 0x80000000u));
      return true;
    }
    case TFieldCodec::fcReversedDateTime:
    case TFieldCodec::fcOrderedDouble: {
      uint64_t v = GetBE64(p);
      if (v == 0) return false;
      if (traits.Codec == TFieldCodec::fcReversedDateTime) {
        Store<double>(value, BitsDouble(v));
      } else if (static_cast<int64_t>(v) > 0) {
        Store<double>(value, BitsDouble(~v));  // a stored negative number
      } else {
        Store<double>(value, -BitsDouble(v));  // a stored non-negative number
      }
      return true;
    }
    default: break;
  }
  const char* text = reinterpret_cast<const char*>(p);
  const int32_t size = field.Size();
  int32_t n = TrimmedLength(text, size);
  if (n == 0) return false;
  if (type == ftString && traits.NullMark == 0) {
    // The common case of text, which has no null mark: leading blanks are kept.
    if (value) CopyText(value, text, size, n);
    return true;
  }
  const int32_t blanks = LeadingBlanks(text, n);
  const char* content = text + blanks;  // without blanks on either side
  const int32_t contentLength = n - blanks;
  if (contentLength <= 0 || IsNullMark(traits, content, contentLength)) return false;
  if (type != ftString) {
    text = content;
    n = contentLength;
  }
  if (!value) return true;
  switch (type) {
    case ftString: CopyText(value, text, size, n); break;
    case ftSmallint: Store<int16_t>(value, static_cast<int16_t>(ParseWhole<int32_t>(text, n))); break;
    case ftInteger: Store<int32_t>(value, ParseWhole<int32_t>(text, n)); break;
    case ftLargeint: Store<int64_t>(value, ParseWhole<int64_t>(text, n)); break;
    case ftBoolean: Store<int16_t>(value, static_cast<int16_t>(*text == 'T' || *text == 't')); break;
    case ftFloat:
    case ftCurrency: Store<double>(value, ParseDecimal(text, n, field.Precision())); break;
    case ftDate: Store<int32_t>(value, DecodeDateText(text, n)); break;
    default: break;
  }
  return true;
}

void EncodeField(const TDbfFieldDef& field, TFieldType type, uint8_t* record, const void* value) {
  if (field.FoxPro()) {
    if (EncodeFoxProField(field, type, record, value)) return;
    EncodeText(field, type, record, value);
    // Written: the field holds a value now.
    if (field.NullBit >= 0) SetNullFlagBit(record, field.NullFlagsOffset, field.NullBit, false);
    return;
  }
  uint8_t* p = record + field.RecordOffset;
  switch (field.Traits().Codec) {
    case TFieldCodec::fcSignFlippedInt32:
      PutBE32(p, value ? static_cast<uint32_t>(Load<int32_t>(value)) + 0x80000000u : 0);
      return;
    case TFieldCodec::fcReversedDateTime:
      PutBE64(p, value ? DoubleBits(Load<double>(value)) : 0);
      return;
    case TFieldCodec::fcOrderedDouble:
      PutBE64(p, value ? DoubleFieldBits(field, Load<double>(value)) : 0);
      return;
    default: break;
  }
  EncodeText(field, type, record, value);
}

namespace {

void EncodeText(const TDbfFieldDef& field, TFieldType type, uint8_t* record, const void* value) {
  uint8_t* p = record + field.RecordOffset;
  // Text letters; "no value" is written as a value of eight zero bytes.
  static const uint8_t kZero[8] = {};
  const bool given = value != nullptr;
  if (!value) value = kZero;
  const int32_t size = field.Size();
  char* out = reinterpret_cast<char*>(p);
  switch (type) {
    case ftString: {
      const char* text = static_cast<const char*>(value);
      PutText(p, size, text, static_cast<int32_t>(strnlen(text, static_cast<size_t>(std::max(size, 0)))));
      break;
    }
    case ftSmallint: PutWholeNumber<int32_t>(field, Load<int16_t>(value), given, out); break;
    case ftInteger: PutWholeNumber<int32_t>(field, Load<int32_t>(value), given, out); break;
    case ftLargeint: PutWholeNumber<int64_t>(field, Load<int64_t>(value), given, out); break;
    case ftBoolean: {
      char letter = Load<int16_t>(value) == 1 ? 'T' : 'F';
      PutText(p, size, &letter, 1);
      break;
    }
    case ftFloat:
    case ftCurrency: PutFloat(field, Load<double>(value), given, out); break;
    case ftDate: {
      int year = 0, month = 0, day = 0;
      const int32_t dayNumber = Load<int32_t>(value);
      DecodeDate(dayNumber, year, month, day);
      if (year > 9999) RaiseDoesNotFit(field, IntegerText(dayNumber));
      char digits[8];
      FormatPaddedInt(year, 4, digits);
      FormatPaddedInt(month, 2, digits + 4);
      FormatPaddedInt(day, 2, digits + 6);
      PutText(p, size, digits, 8);
      break;
    }
    default: break;
  }
}

}  // namespace
