// The typed fields: each converts between its native value (see field.h for the buffer forms)
// and the As... forms and text. Text forms: numbers in decimal with '.', booleans "True" and
// "False", dates and times as datetime.h gives them. An empty text clears a field of any
// type but string. Text that is no value of the type, and numbers outside what the field can
// hold, raise EDatabaseError naming the field; nothing is stored then.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/field.h"

// Text of at most Size bytes; translated through the dataset's character translation.
class TStringField : public TField {
 public:
  explicit TStringField(std::string name, int32_t size = 20);

  int32_t DataSize() const override { return Size() + 1; }
  // The text into `value`, reusing its storage (no allocation once it is large enough);
  // false (and an empty text) when the field is null.
  bool GetValue(std::string& value);
  // The text without a copy: it stays valid until this field is read again or the dataset
  // goes elsewhere. Empty when the field is null.
  std::string_view AsStringView();
  std::string AsString() override;
  // Cuts the text to the field's Size bytes (after translation, at a character boundary).
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeInt() override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() override;
  void SetAsFloat(double value) override;
  // True when the text begins with T, t, Y or y.
  bool AsBoolean() override;
  void SetAsBoolean(bool value) override;
  TDateTime AsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  TVariant Value() override;

 private:
  // Room for a value and for its translation, which may grow it.
  char* Scratch();
  std::vector<char> Scratch_;
};

// Whole numbers in a native width: ftInteger (32 bits) and the descendants below. Values
// outside MinValue .. MaxValue (the native range unless narrowed) are refused.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(std::string name) : TIntegerField(std::move(name), ftInteger, INT32_MIN, INT32_MAX) {}

  int64_t MinValue, MaxValue;

  int32_t DataSize() const override;
  std::string AsString() override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  int64_t AsLargeInt() override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() override { return static_cast<double>(AsLargeInt()); }
  // Rounds half away from zero.
  void SetAsFloat(double value) override;
  TVariant Value() override;

 protected:
  TIntegerField(std::string name, TFieldType type, int64_t minValue, int64_t maxValue);
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(std::string name) : TIntegerField(std::move(name), ftSmallint, INT16_MIN, INT16_MAX) {}
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(std::string name) : TIntegerField(std::move(name), ftWord, 0, UINT16_MAX) {}
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(std::string name) : TIntegerField(std::move(name), ftAutoInc, INT32_MIN, INT32_MAX) {}
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(std::string name) : TIntegerField(std::move(name), ftLargeint, INT64_MIN, INT64_MAX) {}
};

// Floating-point numbers (ftFloat, and ftCurrency and ftBCD below). Not-a-number and infinite
// values are refused; with MinValue or MaxValue set, so are values outside them.
class TFloatField : public TField {
 public:
  explicit TFloatField(std::string name) : TFloatField(std::move(name), ftFloat, 0) {}

  double MinValue = 0, MaxValue = 0;
  // Significant digits of the text form.
  int32_t Precision = 15;

  int32_t DataSize() const override { return 8; }
  std::string AsString() override;
  void SetAsString(const std::string& value) override;
  // Rounds half away from zero; a value outside 32 bits is refused.
  int32_t AsInteger() override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  int64_t AsLargeInt() override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() override;
  void SetAsFloat(double value) override;
  TVariant Value() override;

 protected:
  TFloatField(std::string name, TFieldType type, int32_t size);
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(std::string name) : TFloatField(std::move(name), ftCurrency, 0) {}
};

// Decimal numbers of Size decimals; held as a double here.
class TBCDField : public TFloatField {
 public:
  TBCDField(std::string name, int32_t size = 4) : TFloatField(std::move(name), ftBCD, size) {}
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(std::string name) : TField(std::move(name), ftBoolean) {}

  int32_t DataSize() const override { return 2; }
  std::string AsString() override;
  // Takes True/False, T/F, Yes/No, Y/N, 1/0 without regard to case.
  void SetAsString(const std::string& value) override;
  bool AsBoolean() override;
  void SetAsBoolean(bool value) override;
  TVariant Value() override;
};

// Dates and times: ftDateTime here, ftDate and ftTime below.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(std::string name) : TDateTimeField(std::move(name), ftDateTime) {}

  int32_t DataSize() const override;
  std::string AsString() override;
  void SetAsString(const std::string& value) override;
  double AsFloat() override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  TDateTime AsDateTime() override;
  // Dates outside 0001-01-01 .. 9999-12-31 are refused.
  void SetAsDateTime(TDateTime value) override;
  TVariant Value() override;

 protected:
  TDateTimeField(std::string name, TFieldType type) : TField(std::move(name), type) {}
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(std::string name) : TDateTimeField(std::move(name), ftDate) {}
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(std::string name) : TDateTimeField(std::move(name), ftTime) {}
};

// Contents of any length, read and written through the dataset's blob streams.
class TBlobField : public TField {
 public:
  explicit TBlobField(std::string name) : TBlobField(std::move(name), ftBlob) {}

  bool IsBlob() const override { return true; }
  // The whole contents (translated for memos).
  std::string AsString() override;
  // Replaces the contents; the dataset must be editing.
  void SetAsString(const std::string& value) override;
  void Clear() override { SetAsString(std::string()); }
  TVariant Value() override;

 protected:
  TBlobField(std::string name, TFieldType type) : TField(std::move(name), type) {}
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(std::string name) : TBlobField(std::move(name), ftMemo) { Transliterate = true; }
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(std::string name) : TBlobField(std::move(name), ftGraphic) {}
};
