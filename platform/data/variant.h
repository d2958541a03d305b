// TVariant: a value of any of the framework's kinds, as field values, locate keys and key
// lists are passed around: null, boolean, integer, float, date-time, text, or a
// one-dimensional array of values.
//
// Comparison follows what users of such variants expect: null equals only null; integers,
// floats and date-times compare as numbers; a text compares with a number through its number
// value (unequal when it is not one); booleans compare as booleans; arrays element by element.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/data/datetime.h"

class TVariant {
 public:
  enum TKind : uint8_t { vtNull, vtBoolean, vtInteger, vtFloat, vtDateTime, vtString, vtArray };

  TVariant() = default;
  TVariant(bool value) : Value_(value) {}
  TVariant(int32_t value) : Value_(static_cast<int64_t>(value)) {}
  TVariant(int64_t value) : Value_(value) {}
  TVariant(double value) : Value_(value) {}
  TVariant(const char* value) : Value_(std::string(value)) {}
  TVariant(std::string value) : Value_(std::move(value)) {}
  TVariant(std::vector<TVariant> values) : Value_(std::move(values)) {}
  static TVariant FromDateTime(TDateTime value);
  static TVariant Null() { return TVariant(); }

  TKind Kind() const;
  bool IsNull() const { return Kind() == vtNull; }
  bool IsArray() const { return Kind() == vtArray; }
  // The elements of an array; empty for any other kind.
  const std::vector<TVariant>& Elements() const;

  // Conversions; a value that has no such form raises EConvertError.
  std::string AsString() const;  // null gives the empty text
  int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  bool operator==(const TVariant& other) const;
  bool operator!=(const TVariant& other) const { return !(*this == other); }

 private:
  struct TStamp {
    TDateTime Value;
  };
  std::variant<std::monostate, bool, int64_t, double, TStamp, std::string, std::vector<TVariant>> Value_;

  explicit TVariant(TStamp stamp) : Value_(stamp) {}
  // The value as a number, for comparisons; false when it has none.
  bool NumberValue(double& value) const;
  [[noreturn]] void ConversionError(const char* target) const;
};

// The kind's name as conversion errors show it.
const char* VariantKindName(TVariant::TKind kind);
