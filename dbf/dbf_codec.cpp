#include "dbf/dbf_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "dbf/dbf_common.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_fields.h"
#include "dbf/dbf_str.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {

template <typename T>
void Store(void* value, T v) {
  if (value) std::memcpy(value, &v, sizeof v);
}

template <typename T>
T Load(const void* value) {
  T v{};
  std::memcpy(&v, value, sizeof v);
  return v;
}

unsigned Digit(char c) { return static_cast<unsigned>(c - '0'); }

int32_t DecodeDateText(const char* p, int32_t n) {
  int32_t dayNumber = 0;
  if (n >= 8) {
    // The usual form: eight digits.
    unsigned d[8];
    bool digits = true;
    for (int i = 0; i < 8; ++i) digits &= (d[i] = Digit(p[i])) <= 9;
    if (digits) {
      int year = static_cast<int>(d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3]);
      int month = static_cast<int>(d[4] * 10 + d[5]);
      int day = static_cast<int>(d[6] * 10 + d[7]);
      return TryEncodeDate(year, month, day, dayNumber) ? dayNumber : kDateTimeEpochDay;
    }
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

// Length of the field's text without trailing blanks, eight bytes at a time where it can.
int32_t TrimmedLength(const char* text, int32_t n) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  while (n >= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, text + n - 8, 8);
    if (chunk != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

// Other tools' ways of storing a null, read as null: '?' in a logical, asterisks (also an
// overflow mark) in a number, zeros in a date. `content` is the field without its blanks.
bool IsNullMark(char letter, const char* content, int32_t length) {
  char mark;
  switch (letter) {
    case 'L': return length == 1 && *content == '?';
    case 'N':
    case 'F': mark = '*'; break;
    case 'D': mark = '0'; break;
    default: return false;
  }
  if (*content != mark) return false;
  for (int32_t i = 1; i < length; ++i)
    if (content[i] != mark) return false;
  return true;
}

// Writes `text` into the field: its first `length` characters, the rest of the field blanks.
void PutText(uint8_t* p, int32_t size, const char* text, int32_t length) {
  int32_t n = std::clamp(length, 0, std::max(size, 0));
  std::memcpy(p, text, static_cast<size_t>(n));
  if (size > n) std::memset(p + n, ' ', static_cast<size_t>(size - n));
}

// The value as text for a message: the shortest text that reads back as it.
std::string ValueText(double value) {
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

[[noreturn]] void RaiseDoesNotFit(const TDbfFieldDef& field, const std::string& value) {
  throw EDbfError(Format(DbfStr::ValueDoesNotFit, value.c_str(), field.FieldName().c_str()));
}

[[noreturn]] void RaiseNotFinite(const TDbfFieldDef& field, double value) {
  const char* what = std::isnan(value) ? "NaN" : value > 0 ? "infinity" : "-infinity";
  throw EDbfError(Format(DbfStr::NotAFiniteNumber, field.FieldName().c_str(), what));
}

// A whole number as FormatPaddedInt writes it: all its digits and sign, or an error. The
// record is unchanged when the value does not fit.
template <typename Int>
void PutWholeNumber(const TDbfFieldDef& field, Int value, bool given, char* out) {
  const int32_t size = field.Size();
  if (IntegerTextWidth(value) > size) {
    if (!given) return PutText(reinterpret_cast<uint8_t*>(out), size, "", 0);  // no value: blank
    RaiseDoesNotFit(field, std::to_string(value));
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

}  // namespace

bool DecodeField(const TDbfFieldDef& field, TFieldType type, void* value, const uint8_t* record) {
  if (!record) return false;
  const uint8_t* p = record + field.RecordOffset;
  switch (field.NativeFieldType()) {
    case '+':
    case 'I': {
      uint32_t v = GetBE32(p);
      if (v == 0) {
        Store<int32_t>(value, 0);
        return false;
      }
      Store<int32_t>(value, static_cast<int32_t>(v ^ 0x80000000u));
      return true;
    }
    case '@':
    case 'O': {
      uint64_t v = GetBE64(p);
      if (v == 0) return false;
      if (field.NativeFieldType() == '@') {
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
  int32_t n = TrimmedLength(text, field.Size());
  const char* content = text;  // without leading blanks
  int32_t contentLength = n;
  while (contentLength > 0 && *content == ' ') {
    ++content;
    --contentLength;
  }
  if (contentLength <= 0 || IsNullMark(field.NativeFieldType(), content, contentLength)) return false;
  if (type != ftString) {
    text = content;
    n = contentLength;
  }
  if (!value) return true;
  switch (type) {
    case ftString:
      std::memcpy(value, text, static_cast<size_t>(n));
      static_cast<char*>(value)[n] = '\0';
      break;
    case ftSmallint: Store<int16_t>(value, static_cast<int16_t>(ParseIntText(text, n, 0))); break;
    case ftInteger: Store<int32_t>(value, ParseIntText(text, n, 0)); break;
    case ftLargeint: Store<int64_t>(value, ParseInt64Text(text, n, 0)); break;
    case ftBoolean: Store<int16_t>(value, static_cast<int16_t>(*text == 'T' || *text == 't')); break;
    case ftFloat:
    case ftCurrency: Store<double>(value, ParseFloatText(text, n)); break;
    case ftDate: Store<int32_t>(value, DecodeDateText(text, n)); break;
    default: break;
  }
  return true;
}

void EncodeField(const TDbfFieldDef& field, TFieldType type, uint8_t* record, const void* value) {
  uint8_t* p = record + field.RecordOffset;
  switch (field.NativeFieldType()) {
    case '+':
    case 'I':
      PutBE32(p, value ? static_cast<uint32_t>(Load<int32_t>(value)) + 0x80000000u : 0);
      return;
    case '@':
      PutBE64(p, value ? DoubleBits(Load<double>(value)) : 0);
      return;
    case 'O':
      PutBE64(p, value ? DoubleFieldBits(field, Load<double>(value)) : 0);
      return;
    default: break;
  }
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
      if (year > 9999) RaiseDoesNotFit(field, std::to_string(dayNumber));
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
