/*
 * Implements the typed fields' conversions between each stored buffer form and the As... and text
 * forms. Getters read the raw value with GetData and setters write with SetData; blobs instead go
 * through the owner's blob streams. The numeric, boolean and date setters check and raise before
 * SetData, so a refused value leaves the stored one unchanged. Text is parsed through the
 * text_values functions, and the helpers below share the parse-and-raise and range-check steps.
 * Errors name the field by DisplayName. String and memo values pass through TranslateText when
 * Transliterate is set.
 */
#include "platform/data/typed_fields.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/data/dataset.h"
#include "platform/data/dbconsts.h"
#include "platform/data/text_values.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/number_text.h"

namespace {

std::string IntText(int64_t value) { return IntegerText(value); }

// Bounds arrive as text, so integer, float and date callers share one message; [[noreturn]] lets
// callers use it as a bare guard.
[[noreturn]] void RangeError(const TField& field, const std::string& value, const std::string& low,
                             const std::string& high) {
  throw EDatabaseError(
      Format(DbConsts::FieldRangeError, value.c_str(), field.DisplayName().c_str(), low.c_str(), high.c_str()));
}

// Blank or empty text fails this parse, so callers that treat empty text as null test for it
// before calling.
int64_t WholeNumberOf(const TField& field, const std::string& text) {
  int64_t v = 0;
  if (!ParseWholeNumber(text, v))
    throw EDatabaseError(Format(DbConsts::InvalidIntegerValue, text.c_str(), field.DisplayName().c_str()));
  return v;
}

double DecimalNumberOf(const TField& field, const std::string& text) {
  double v = 0;
  if (!ParseDecimalNumber(text, v))
    throw EDatabaseError(Format(DbConsts::InvalidFloatValue, text.c_str(), field.DisplayName().c_str()));
  return v;
}

// For example, 3000000000 exceeds INT32_MAX and raises a range error listing -2147483648 and
// 2147483647.
int32_t Narrow(const TField& field, int64_t value) {
  if (value < INT32_MIN || value > INT32_MAX) RangeError(field, IntText(value), IntText(INT32_MIN), IntText(INT32_MAX));
  return static_cast<int32_t>(value);
}

}  // namespace

// --- TStringField ---------------------------------------------------------------------------

TStringField::TStringField(std::string name, int32_t size) : TField(std::move(name), ftString, size) {
  Transliterate = true;
}

char* TStringField::Scratch() {
  // A translation back from the table's code page may take up to four bytes per byte.
  const size_t need = static_cast<size_t>(Size()) * 4 + 4;
  // The buffer is reallocated only when Size changes, so repeated reads reuse one buffer; this is
  // what keeps an AsStringView result valid until the next read.
  if (Scratch_.size() != need) Scratch_.assign(need, '\0');
  return Scratch_.data();
}

std::string_view TStringField::AsStringView() {
  char* buffer = Scratch();
  buffer[0] = '\0';
  // A null field returns a default view, whose data() is nullptr; GetValue tells null apart from
  // empty text by that.
  if (!GetData(buffer)) return std::string_view();
  buffer[Size()] = '\0';  // the value never runs past its field, whatever the source wrote
  int32_t length = static_cast<int32_t>(std::strlen(buffer));
  // Translation runs in place across the whole scratch buffer, whose size allows fourfold growth,
  // and its result is taken as the new length.
  if (Transliterate && length > 0)
    length = TranslateText(buffer, buffer, static_cast<int32_t>(Scratch_.size()), false);
  return std::string_view(buffer, static_cast<size_t>(length));
}

bool TStringField::GetValue(std::string& value) {
  std::string_view text = AsStringView();
  value.assign(text.data(), text.size());
  return text.data() != nullptr;
}

std::string TStringField::AsString() {
  std::string value;
  GetValue(value);
  return value;
}

void TStringField::SetAsString(const std::string& value) {
  char* buffer = Scratch();
  // Room for Size bytes plus the terminator; translation is given this capacity, which is how the
  // text gets cut to Size bytes.
  const int32_t capacity = Size() + 1;
  if (Transliterate) {
    TranslateText(value.c_str(), buffer, capacity, true);
  } else {
    // strlen stops at an embedded NUL, so only the bytes before it are kept, at most Size of them;
    // with Size 5, "abcdefg" stores "abcde".
    size_t n = std::min(std::strlen(value.c_str()), static_cast<size_t>(Size()));
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
  }
  SetData(buffer);
}

// Text goes through the 64-bit parse and then Narrow, so "5000000000" raises a range error rather
// than a parse error.
int32_t TStringField::AsInteger() { return Narrow(*this, AsLargeInt()); }
int64_t TStringField::AsLargeInt() { return WholeNumberOf(*this, AsString()); }
double TStringField::AsFloat() { return DecimalNumberOf(*this, AsString()); }

void TStringField::SetAsInteger(int32_t value) { SetAsString(IntText(value)); }
void TStringField::SetAsLargeInt(int64_t value) { SetAsString(IntText(value)); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatText(value, 15)); }

bool TStringField::AsBoolean() {
  std::string text = AsString();
  // Only the first character decides: "yes" and "True" give true, while "1", empty text and a null
  // field give false.
  return !text.empty() && std::strchr("TtYy", text[0]) != nullptr;
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

TDateTime TStringField::AsDateTime() {
  std::string text = AsString();
  TDateTime v = 0;
  if (!TryTextToDateTime(text, v))
    throw EDatabaseError(Format(DbConsts::InvalidDateTimeValue, text.c_str(), DisplayName().c_str()));
  return v;
}

void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToText(value)); }

TVariant TStringField::Value() {
  std::string text;
  // A null field gives a null variant; empty text gives a string variant.
  return GetValue(text) ? TVariant(std::move(text)) : TVariant();
}

// --- TIntegerField --------------------------------------------------------------------------

TIntegerField::TIntegerField(std::string name, TFieldType type, int64_t minValue, int64_t maxValue)
    : TField(std::move(name), type), MinValue(minValue), MaxValue(maxValue) {}

// Two bytes for smallint and word, 8 for largeint, and 4 for ftInteger, ftAutoInc and any other
// type.
int32_t TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint:
    case ftWord: return 2;
    case ftLargeint: return 8;
    default: return 4;
  }
}

int64_t TIntegerField::AsLargeInt() {
  // The union is zero-initialized and as wide as the widest form. The switch reads the member
  // matching DataType, sign- or zero-extending it to 64 bits.
  union {
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    int64_t i64;
  } v{};
  // A null field reads as 0.
  if (!GetData(&v)) return 0;
  switch (DataType()) {
    case ftSmallint: return v.i16;
    case ftWord: return v.u16;
    case ftLargeint: return v.i64;
    default: return v.i32;
  }
}

int32_t TIntegerField::AsInteger() { return Narrow(*this, AsLargeInt()); }

void TIntegerField::SetAsLargeInt(int64_t value) {
  // The range is checked before the narrowing casts below, so the casts keep the value whenever
  // MinValue..MaxValue lie within the native width; a word field, for example, refuses 70000.
  if (value < MinValue || value > MaxValue) RangeError(*this, IntText(value), IntText(MinValue), IntText(MaxValue));
  switch (DataType()) {
    case ftSmallint: {
      int16_t v = static_cast<int16_t>(value);
      SetData(&v);
      break;
    }
    case ftWord: {
      uint16_t v = static_cast<uint16_t>(value);
      SetData(&v);
      break;
    }
    case ftLargeint: SetData(&value); break;
    default: {
      int32_t v = static_cast<int32_t>(value);
      SetData(&v);
    }
  }
}

void TIntegerField::SetAsFloat(double value) {
  // ±9.2e18 lies inside the int64 limits of about ±9.22e18, so llround cannot overflow. Non-finite
  // and larger values raise with the field's own bounds in the message.
  if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18)
    RangeError(*this, FloatText(value, 15), IntText(MinValue), IntText(MaxValue));
  // llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; SetAsLargeInt then
  // applies MinValue..MaxValue.
  SetAsLargeInt(static_cast<int64_t>(std::llround(value)));
}

std::string TIntegerField::AsString() { return IsNull() ? std::string() : IntText(AsLargeInt()); }

void TIntegerField::SetAsString(const std::string& value) {
  // Blank text clears the field instead of failing the parse.
  if (TrimBlanks(value).empty()) {
    Clear();
    return;
  }
  SetAsLargeInt(WholeNumberOf(*this, value));
}

TVariant TIntegerField::Value() { return IsNull() ? TVariant() : TVariant(AsLargeInt()); }

// --- TFloatField ----------------------------------------------------------------------------

TFloatField::TFloatField(std::string name, TFieldType type, int32_t size) : TField(std::move(name), type, size) {}

double TFloatField::AsFloat() {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double value) {
  if (!std::isfinite(value))
    throw EDatabaseError(Format(DbConsts::InvalidFloatValue, FloatText(value, 15).c_str(), DisplayName().c_str()));
  // Bounds of 0 and 0 mean no range; setting either one turns the check on.
  if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
    RangeError(*this, FloatText(value, Precision), FloatText(MinValue, Precision), FloatText(MaxValue, Precision));
  SetData(&value);
}

int32_t TFloatField::AsInteger() {
  // Rounding happens before the check, so 2147483647.4 passes while 2147483647.5 rounds to
  // 2147483648 and is refused.
  double v = std::round(AsFloat());
  if (v < INT32_MIN || v > INT32_MAX) RangeError(*this, FloatText(v, 15), IntText(INT32_MIN), IntText(INT32_MAX));
  return static_cast<int32_t>(v);
}

int64_t TFloatField::AsLargeInt() {
  double v = std::round(AsFloat());
  // The upper bound is 2^63, exclusive, since INT64_MAX has no exact double; the negated test also
  // refuses NaN.
  if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18))
    RangeError(*this, FloatText(v, 15), IntText(INT64_MIN), IntText(INT64_MAX));
  return static_cast<int64_t>(v);
}

// Precision shapes only the text form; the stored double is unaffected.
std::string TFloatField::AsString() { return IsNull() ? std::string() : FloatText(AsFloat(), Precision); }

void TFloatField::SetAsString(const std::string& value) {
  if (TrimBlanks(value).empty()) {
    Clear();
    return;
  }
  SetAsFloat(DecimalNumberOf(*this, value));
}

TVariant TFloatField::Value() { return IsNull() ? TVariant() : TVariant(AsFloat()); }

// --- TBooleanField --------------------------------------------------------------------------

bool TBooleanField::AsBoolean() {
  int16_t v = 0;
  // The value is stored as a 16-bit integer. Any nonzero value reads as true, and a null field
  // reads as false.
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  int16_t v = value ? 1 : 0;
  SetData(&v);
}

std::string TBooleanField::AsString() {
  if (IsNull()) return std::string();
  return AsBoolean() ? "True" : "False";
}

void TBooleanField::SetAsString(const std::string& value) {
  std::string t = TrimBlanks(value);
  if (t.empty()) {
    Clear();
    return;
  }
  // Matching ignores case and runs on the trimmed text, so " Yes " and "TRUE" pass; anything else
  // raises, quoting the untrimmed input.
  for (const char* yes : {"true", "t", "yes", "y", "1"})
    if (strcasecmp(t.c_str(), yes) == 0) return SetAsBoolean(true);
  for (const char* no : {"false", "f", "no", "n", "0"})
    if (strcasecmp(t.c_str(), no) == 0) return SetAsBoolean(false);
  throw EDatabaseError(Format(DbConsts::InvalidBoolValue, value.c_str(), DisplayName().c_str()));
}

TVariant TBooleanField::Value() { return IsNull() ? TVariant() : TVariant(AsBoolean()); }

// --- TDateTimeField -------------------------------------------------------------------------

int32_t TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

TDateTime TDateTimeField::AsDateTime() {
  // ftDate holds a day number, ftTime milliseconds since midnight as a fraction of a day (half a
  // day's milliseconds gives 0.5), and other types a stamp; null reads as 0.
  switch (DataType()) {
    case ftDate: {
      int32_t day = 0;
      return GetData(&day) ? DayNumberToDateTime(day) : 0;
    }
    case ftTime: {
      int32_t ms = 0;
      return GetData(&ms) ? static_cast<double>(ms) / static_cast<double>(kMillisecondsPerDay) : 0;
    }
    default: {
      double stamp = 0;
      return GetData(&stamp) ? StampToDateTime(stamp) : 0;
    }
  }
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  // The upper limit is the start of the day after kLastDayNumber, exclusive, so any time on the
  // last day passes; the negated test also refuses NaN.
  const double lowest = DayNumberToDateTime(1), highest = DayNumberToDateTime(kLastDayNumber + 1);
  if (!(value >= lowest && value < highest)) RangeError(*this, FloatText(value, 15), "0001-01-01", "9999-12-31");
  if (DataType() == ftTime) {
    int32_t ms = DateTimeToMilliseconds(value);
    SetData(&ms);
  } else if (DataType() == ftDate) {
    int32_t day = DateTimeToDayNumber(value);
    SetData(&day);
  } else {
    double stamp = DateTimeToStamp(value);
    SetData(&stamp);
  }
}

std::string TDateTimeField::AsString() {
  if (IsNull()) return std::string();
  TDateTime v = AsDateTime();
  switch (DataType()) {
    case ftDate: return DateToText(v);
    case ftTime: return TimeToText(v);
    // A date-time whose time part is zero milliseconds prints as a date only.
    default: return DateTimeToMilliseconds(v) == 0 ? DateToText(v) : DateTimeToText(v);
  }
}

void TDateTimeField::SetAsString(const std::string& value) {
  if (TrimBlanks(value).empty()) {
    Clear();
    return;
  }
  TDateTime v = 0;
  // The parser is chosen by type, and its result still passes through SetAsDateTime's range check.
  bool ok = DataType() == ftDate ? TryTextToDate(value, v)
            : DataType() == ftTime ? TryTextToTime(value, v)
                                   : TryTextToDateTime(value, v);
  if (!ok) {
    const char* message = DataType() == ftDate   ? DbConsts::InvalidDateValue
                          : DataType() == ftTime ? DbConsts::InvalidTimeValue
                                                 : DbConsts::InvalidDateTimeValue;
    throw EDatabaseError(Format(message, value.c_str(), DisplayName().c_str()));
  }
  SetAsDateTime(v);
}

TVariant TDateTimeField::Value() { return IsNull() ? TVariant() : TVariant::FromDateTime(AsDateTime()); }

// --- TBlobField -----------------------------------------------------------------------------

std::string TBlobField::AsString() {
  // A negative stream size is treated as 0, and the text is cut to the byte count ReadAt returned.
  std::unique_ptr<TStream> stream = Owner().CreateBlobStream(*this, bmRead);
  const int64_t size = stream->Size();
  std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  int32_t got = bytes.empty() ? 0 : stream->ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max(got, 0)));
  if (!Transliterate || bytes.empty()) return bytes;
  // Translation stops at a NUL byte, as for every text; a memo holding one keeps its bytes.
  if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) return bytes;
  // Four output bytes per input byte plus four, as in Scratch, leave room for translations that
  // grow the text.
  std::string text(bytes.size() * 4 + 4, '\0');
  int32_t n = TranslateText(bytes.c_str(), text.data(), static_cast<int32_t>(text.size()), false);
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

void TBlobField::SetAsString(const std::string& value) {
  std::string bytes = value;
  // Text holding a NUL byte is written untranslated, mirroring AsString.
  if (Transliterate && !value.empty() && std::memchr(value.data(), '\0', value.size()) == nullptr) {
    bytes.assign(value.size() * 4 + 4, '\0');
    int32_t n = TranslateText(value.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()), true);
    bytes.resize(static_cast<size_t>(std::max(n, 0)));
  }
  // The stream opens only after translation; an empty value, which is how Clear calls this, writes
  // no bytes before Flush.
  std::unique_ptr<TStream> stream = Owner().CreateBlobStream(*this, bmWrite);
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream->Flush();  // writes the contents back; failures are raised here
}

// A null field gives a null variant; otherwise the whole contents, translated for memos, come back
// as text.
TVariant TBlobField::Value() { return IsNull() ? TVariant() : TVariant(AsString()); }
