#include "dbf/dbf_codec.h"

#include <algorithm>
#include <cstring>

#include "dbf/dbf_common.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_fields.h"
#include "platform/system/clock.h"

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

// Writes `text` into the field: its first `length` characters, the rest of the field blanks.
void PutText(uint8_t* p, int32_t size, const char* text, int32_t length) {
  int32_t n = std::clamp(length, 0, std::max(size, 0));
  std::memcpy(p, text, static_cast<size_t>(n));
  if (size > n) std::memset(p + n, ' ', static_cast<size_t>(size - n));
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
  if (type != ftString)
    while (n > 0 && *text == ' ') {
      ++text;
      --n;
    }
  if (n <= 0) return false;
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
    case 'O': {
      uint64_t bits = 0;
      if (value) {
        double d = Load<double>(value);
        bits = d >= 0 ? DoubleBits(-d) : ~DoubleBits(d);
      }
      PutBE64(p, bits);
      return;
    }
    default: break;
  }
  // Text letters; "no value" is written as a value of eight zero bytes.
  static const uint8_t kZero[8] = {};
  if (!value) value = kZero;
  const int32_t size = field.Size();
  char* out = reinterpret_cast<char*>(p);
  switch (type) {
    case ftString: {
      const char* text = static_cast<const char*>(value);
      PutText(p, size, text, static_cast<int32_t>(strnlen(text, static_cast<size_t>(std::max(size, 0)))));
      break;
    }
    case ftSmallint: FormatPaddedInt(Load<int16_t>(value), size, out); break;
    case ftInteger: FormatPaddedInt(Load<int32_t>(value), size, out); break;
    case ftLargeint: FormatPaddedInt64(Load<int64_t>(value), size, out); break;
    case ftBoolean: {
      char letter = Load<int16_t>(value) == 1 ? 'T' : 'F';
      PutText(p, size, &letter, 1);
      break;
    }
    case ftFloat:
    case ftCurrency: FormatFloatText(Load<double>(value), size, field.Precision(), out); break;
    case ftDate: {
      int year = 0, month = 0, day = 0;
      DecodeDate(Load<int32_t>(value), year, month, day);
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
