#include "dbf/dbf_foxpro_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dbf/dbf_codec.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_fields.h"
#include "dbf/dbf_foxpro.h"
#include "platform/system/clock.h"
#include "platform/system/number_text.h"

namespace {

using CodecValue::Load;
using CodecValue::Store;

constexpr double kCurrencyScale = 10000.0;

bool IsBinaryMemo(const TDbfFieldDef& field) { return field.IsMemoType() && field.IsBinaryType(); }

// A memo field that holds its block number as digits (FoxPro 2.x and older writers).
bool IsDigitsMemo(const TDbfFieldDef& field) { return field.IsMemoType() && !field.IsBinaryType(); }

bool AllBytes(const uint8_t* p, int32_t n, uint8_t b) {
  for (int32_t i = 0; i < n; ++i)
    if (p[i] != b) return false;
  return true;
}

// The length of a V or Q value: the whole field, or the last byte when the varying-length bit
// says the value is shorter (never more than the bytes before that last byte).
int32_t VaryingLength(const TDbfFieldDef& field, const uint8_t* record) {
  const int32_t size = field.Size();
  if (size <= 0) return 0;  // a field of no bytes (from a damaged file) has no length byte either
  if (field.VaryingBit < 0 || !NullFlagBit(record, field.NullFlagsOffset, field.VaryingBit)) return size;
  return std::min<int32_t>(record[field.RecordOffset + size - 1], size - 1);
}

bool DecodeVarying(const TDbfFieldDef& field, TFieldType type, void* value, const uint8_t* record) {
  const uint8_t* p = record + field.RecordOffset;
  const int32_t n = VaryingLength(field, record);
  // Without a null bit an empty (or, for text, blank) value is no value, as for C fields.
  if (field.NullBit < 0 && (n == 0 || (field.NativeFieldType() == 'V' && AllBytes(p, n, ' ')))) return false;
  if (!value) return true;
  if (type == ftVarBytes) {
    const uint16_t length = static_cast<uint16_t>(n);
    std::memcpy(value, &length, sizeof length);
    std::memcpy(static_cast<uint8_t*>(value) + sizeof length, p, static_cast<size_t>(n));
  } else if (type == ftString) {
    std::memcpy(value, p, static_cast<size_t>(n));
    static_cast<char*>(value)[n] = '\0';
  }
  return true;
}

bool DecodeDateTime(const uint8_t* p, void* value) {
  if (AllBytes(p, 8, 0) || AllBytes(p, 8, ' ')) return false;  // an empty date-time
  const int64_t day = static_cast<int64_t>(GetLE32(p)) - FoxPro::kJulianDayOfDayZero;
  const int64_t milliseconds = GetLE32(p + 4);
  Store<double>(value, static_cast<double>(day) * static_cast<double>(kMillisecondsPerDay) + static_cast<double>(milliseconds));
  return true;
}

int32_t LastDay() {
  static const int32_t last = [] {
    int32_t day = 0;
    TryEncodeDate(9999, 12, 31, day);
    return day;
  }();
  return last;
}

void EncodeDateTime(const TDbfFieldDef& field, double value, uint8_t* p) {
  if (!std::isfinite(value)) RaiseNotFiniteValue(field, value);
  const double perDay = static_cast<double>(kMillisecondsPerDay);
  double day = std::floor(value / perDay);
  double milliseconds = std::nearbyint(value - day * perDay);
  if (milliseconds >= perDay) {
    day += 1;
    milliseconds -= perDay;
  }
  if (day < 1 || day > LastDay()) RaiseValueDoesNotFit(field, ShortestText(value));
  PutLE32(p, static_cast<uint32_t>(static_cast<int64_t>(day) + FoxPro::kJulianDayOfDayZero));
  PutLE32(p + 4, static_cast<uint32_t>(milliseconds));
}

void EncodeCurrency(const TDbfFieldDef& field, double value, uint8_t* p) {
  if (!std::isfinite(value)) RaiseNotFiniteValue(field, value);
  const double scaled = std::nearbyint(value * kCurrencyScale);
  // 2^63 is a double; every double below it converts.
  if (scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0) RaiseValueDoesNotFit(field, ShortestText(value));
  PutLE64(p, static_cast<uint64_t>(static_cast<int64_t>(scaled)));
}

// A V or Q value: its bytes, and when shorter than the field its length in the last byte with
// the varying-length bit set; the rest of the field blanks (V) or zeros (Q).
void EncodeVarying(const TDbfFieldDef& field, const uint8_t* bytes, int32_t n, uint8_t* record) {
  uint8_t* p = record + field.RecordOffset;
  const int32_t size = field.Size();
  n = std::clamp(n, 0, size);
  if (n > 0) std::memcpy(p, bytes, static_cast<size_t>(n));
  std::memset(p + n, field.NativeFieldType() == 'V' ? ' ' : 0, static_cast<size_t>(size - n));
  const bool shorter = n < size && field.VaryingBit >= 0;
  if (shorter) p[size - 1] = static_cast<uint8_t>(n);
  if (field.VaryingBit >= 0) SetNullFlagBit(record, field.NullFlagsOffset, field.VaryingBit, shorter);
}

// The field without a value: blanks, zeros for the binary types, an empty varying value.
void WriteNothing(const TDbfFieldDef& field, uint8_t* record) {
  if (field.IsVaryingType()) return EncodeVarying(field, nullptr, 0, record);
  std::memset(record + field.RecordOffset, field.IsBinaryType() ? 0 : ' ', static_cast<size_t>(field.Size()));
}

}  // namespace

bool DecodeFoxProField(const TDbfFieldDef& field, TFieldType type, void* value, const uint8_t* record, bool& holds) {
  holds = false;
  if (field.NullBit >= 0 && NullFlagBit(record, field.NullFlagsOffset, field.NullBit)) return true;
  const uint8_t* p = record + field.RecordOffset;
  switch (field.Traits().Codec) {
    case TFieldCodec::fcLittleInt32: Store<int32_t>(value, static_cast<int32_t>(GetLE32(p))); break;
    case TFieldCodec::fcLittleDouble: Store<double>(value, BitsDouble(GetLE64(p))); break;
    case TFieldCodec::fcCurrency:
      Store<double>(value, static_cast<double>(static_cast<int64_t>(GetLE64(p))) / kCurrencyScale);
      break;
    case TFieldCodec::fcJulianDateTime: holds = DecodeDateTime(p, value); return true;
    case TFieldCodec::fcVarying: holds = DecodeVarying(field, type, value, record); return true;
    case TFieldCodec::fcNullFlags:
      if (value && type == ftBytes) std::memcpy(value, p, static_cast<size_t>(field.Size()));
      break;
    case TFieldCodec::fcNullableText: {
      // With a null bit (clear here) an empty text is a value; without one, the usual rules.
      if (field.NullBit < 0 || type != ftString) return false;
      int32_t n = field.Size();
      while (n > 0 && p[n - 1] == ' ') --n;
      if (value) {
        std::memcpy(value, p, static_cast<size_t>(field.Size()));
        static_cast<char*>(value)[n] = '\0';
      }
      break;
    }
    case TFieldCodec::fcMemoReference: {
      if (!IsBinaryMemo(field)) return false;
      const uint32_t block = GetLE32(p);
      if (block == 0) return true;
      Store<int32_t>(value, static_cast<int32_t>(std::min<uint32_t>(block, std::numeric_limits<int32_t>::max())));
      break;
    }
    default: return false;
  }
  holds = true;
  return true;
}

bool EncodeFoxProField(const TDbfFieldDef& field, TFieldType type, uint8_t* record, const void* value) {
  uint8_t* p = record + field.RecordOffset;
  if (!value && field.NullBit >= 0) {
    WriteNothing(field, record);
    SetNullFlagBit(record, field.NullFlagsOffset, field.NullBit, true);
    return true;
  }
  switch (field.Traits().Codec) {
    case TFieldCodec::fcLittleInt32: PutLE32(p, value ? static_cast<uint32_t>(Load<int32_t>(value)) : 0); break;
    case TFieldCodec::fcLittleDouble: {
      const double d = value ? Load<double>(value) : 0.0;
      if (std::isnan(d)) RaiseNotFiniteValue(field, d);
      PutLE64(p, DoubleBits(d));
      break;
    }
    case TFieldCodec::fcCurrency:
      if (value) EncodeCurrency(field, Load<double>(value), p);
      else PutLE64(p, 0);
      break;
    case TFieldCodec::fcJulianDateTime:
      if (value) EncodeDateTime(field, Load<double>(value), p);
      else std::memset(p, 0, 8);
      break;
    case TFieldCodec::fcVarying: {
      if (!value) {
        WriteNothing(field, record);
        break;
      }
      if (type == ftVarBytes) {
        const uint16_t length = Load<uint16_t>(value);
        EncodeVarying(field, static_cast<const uint8_t*>(value) + sizeof length, length, record);
      } else {
        const char* text = static_cast<const char*>(value);
        EncodeVarying(field, reinterpret_cast<const uint8_t*>(text),
                      static_cast<int32_t>(strnlen(text, static_cast<size_t>(field.Size()))), record);
      }
      break;
    }
    case TFieldCodec::fcNullFlags:
      if (value && type == ftBytes) std::memcpy(p, value, static_cast<size_t>(field.Size()));
      else if (!value) std::memset(p, 0, static_cast<size_t>(field.Size()));
      return true;
    case TFieldCodec::fcMemoReference:
      if (IsDigitsMemo(field) && type == ftInteger && (!value || Load<int32_t>(value) <= 0)) {
        // No memo: FoxPro leaves the ten characters blank (readers take "0000000000" for a
        // reference to read).
        std::memset(p, ' ', static_cast<size_t>(field.Size()));
        break;
      }
      if (!IsBinaryMemo(field)) return false;
      PutLE32(p, value ? static_cast<uint32_t>(std::max(Load<int32_t>(value), 0)) : 0);
      break;
    default: return false;
  }
  if (field.NullBit >= 0) SetNullFlagBit(record, field.NullFlagsOffset, field.NullBit, false);
  return true;
}
