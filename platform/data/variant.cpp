/*
 * Implements TVariant on a std::variant whose alternative index doubles as the TKind. Every
 * numeric conversion goes through NumberValue. It treats booleans as 0 or 1, date-times as their
 * stored value, and text through ParseDecimalNumber. Failures raise EConvertError via
 * ConversionError. Equality compares same-kind text, booleans and integers directly, and
 * everything else as numbers.
 */
#include "platform/data/variant.h"

#include "platform/data/text_values.h"

#include <cmath>
#include <strings.h>

#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/number_text.h"

namespace {

// A shared empty vector lets Elements return a reference for kinds that are not arrays.
const std::vector<TVariant>& NoElements() {
  static const std::vector<TVariant> none;
  return none;
}

}  // namespace

const char* VariantKindName(TVariant::TKind kind) {
  switch (kind) {
    case TVariant::vtNull: return "Null";
    case TVariant::vtBoolean: return "Boolean";
    case TVariant::vtInteger: return "Int64";
    case TVariant::vtFloat: return "Double";
    case TVariant::vtDateTime: return "Date";
    case TVariant::vtString: return "String";
    case TVariant::vtArray: return "Array";
  }
  return "Unknown";
}

TVariant TVariant::FromDateTime(TDateTime value) { return TVariant(TStamp{value}); }

// This cast depends on TKind's order matching the variant's alternatives, for example index 4
// being TStamp for vtDateTime.
TVariant::TKind TVariant::Kind() const { return static_cast<TKind>(Value_.index()); }

const std::vector<TVariant>& TVariant::Elements() const {
  if (auto* values = std::get_if<std::vector<TVariant>>(&Value_)) return *values;
  return NoElements();
}

void TVariant::ConversionError(const char* target) const {
  throw EConvertError(Format("Could not convert variant of type (%s) into type (%s)", VariantKindName(Kind()), target));
}

bool TVariant::NumberValue(double& value) const {
  switch (Kind()) {
    case vtBoolean: value = std::get<bool>(Value_) ? 1 : 0; return true;
    case vtInteger: value = static_cast<double>(std::get<int64_t>(Value_)); return true;
    case vtFloat: value = std::get<double>(Value_); return true;
    case vtDateTime: value = std::get<TStamp>(Value_).Value; return true;
    case vtString: return ParseDecimalNumber(std::get<std::string>(Value_), value);
    default: return false;
  }
}

std::string TVariant::AsString() const {
  switch (Kind()) {
    case vtNull: return std::string();
    case vtBoolean: return std::get<bool>(Value_) ? "True" : "False";
    case vtInteger: return IntegerText(std::get<int64_t>(Value_));
    case vtFloat: return FloatText(std::get<double>(Value_));
    case vtDateTime: {
      TDateTime v = std::get<TStamp>(Value_).Value;
      // A whole day value prints as a date only: 45000.0 as a date, 45000.25 with its time.
      return v == std::floor(v) ? DateToText(v) : DateTimeToText(v);
    }
    case vtString: return std::get<std::string>(Value_);
    case vtArray: break;
  }
  ConversionError("String");
}

int64_t TVariant::AsInteger() const {
  if (Kind() == vtInteger) return std::get<int64_t>(Value_);
  double v = 0;
  // Null values and text that is not a number fail, and the range check keeps llround within
  // int64; halves round away from zero, so the text "2.5" gives 3.
  if (Kind() == vtNull || !NumberValue(v) || !(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18))
    ConversionError("Int64");
  return static_cast<int64_t>(std::llround(v));
}

double TVariant::AsFloat() const {
  double v = 0;
  if (Kind() == vtNull || !NumberValue(v)) ConversionError("Double");
  return v;
}

bool TVariant::AsBoolean() const {
  if (Kind() == vtBoolean) return std::get<bool>(Value_);
  // The words "true" and "false" are matched in any case; other text must be a number, nonzero
  // meaning true, so "1" gives true and "yes" raises.
  if (Kind() == vtString) {
    const std::string& s = std::get<std::string>(Value_);
    if (strcasecmp(s.c_str(), "true") == 0) return true;
    if (strcasecmp(s.c_str(), "false") == 0) return false;
  }
  double v = 0;
  if (Kind() == vtNull || !NumberValue(v)) ConversionError("Boolean");
  return v != 0;
}

TDateTime TVariant::AsDateTime() const {
  if (Kind() == vtString) {
    TDateTime v = 0;
    if (TryTextToDateTime(std::get<std::string>(Value_), v)) return v;
    ConversionError("Date");
  }
  double v = 0;
  // Booleans have no date form; integers, floats and numeric text become the date-time value
  // directly.
  if (Kind() == vtNull || Kind() == vtBoolean || !NumberValue(v)) ConversionError("Date");
  return v;
}

bool TVariant::operator==(const TVariant& other) const {
  const TKind a = Kind(), b = other.Kind();
  if (a == vtNull || b == vtNull) return a == b;
  // An array equals only another array, compared element by element through this operator.
  if (a == vtArray || b == vtArray) return a == b && Elements() == other.Elements();
  if (a == vtString && b == vtString) return std::get<std::string>(Value_) == std::get<std::string>(other.Value_);
  if (a == vtBoolean && b == vtBoolean) return std::get<bool>(Value_) == std::get<bool>(other.Value_);
  if (a == vtInteger && b == vtInteger) return std::get<int64_t>(Value_) == std::get<int64_t>(other.Value_);
  // Mixed kinds compare as numbers, so integer 1 equals 1.0, true and the text "1". Two texts
  // compare as strings, so "1" and "1.0" differ, and text that is not a number never equals a
  // number.
  double x = 0, y = 0;
  return NumberValue(x) && other.NumberValue(y) && x == y;
}
