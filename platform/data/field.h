// TField: one column of a dataset, and TFields, the ordered list of a dataset's fields.
//
// A field reads and writes the value of its column in the dataset's current record through
// the dataset (FetchFieldData and StoreFieldData); it holds no value of its own. The native
// value buffer of each type is the codec's form: ftString text + NUL (Size + 1 bytes);
// ftSmallint int16; ftWord uint16; ftInteger and ftAutoInc int32; ftLargeint int64;
// ftBoolean int16 (1/0); ftFloat, ftCurrency and ftBCD double; ftDate int32 day number;
// ftTime int32 milliseconds since midnight; ftDateTime double time stamp. Blob fields have no
// buffer: their contents go through the dataset's blob streams.
//
// Each typed descendant (typed_fields.h) converts between its native value and the As...
// forms; a conversion it does not offer raises "Cannot access field '%s' as type %s".
// Setting a value requires the dataset in an editing state and the field writable; a value
// the field cannot hold raises a clear error and changes nothing.
//
// Invariants:
//  1. A field belongs to at most one dataset, whose TFields owns it; Index() is its position.
//  2. FieldNo() is the 1-based position of its definition while the dataset is open (a data
//     field), -1 for calculated fields, 0 while unbound.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/datetime.h"
#include "platform/data/db.h"
#include "platform/data/variant.h"

class TDataSet;

class TField {
 public:
  TField(std::string fieldName, TFieldType dataType, int32_t size = 0);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;
  virtual ~TField();

  // --- identity ---
  const std::string& FieldName() const { return FieldName_; }
  void SetFieldName(std::string name);
  TFieldKind FieldKind() const { return FieldKind_; }
  void SetFieldKind(TFieldKind kind);
  TFieldType DataType() const { return DataType_; }
  int32_t Size() const { return Size_; }
  // Changes the size; only while the dataset is closed.
  void SetSize(int32_t size);
  bool Required = false;
  bool ReadOnly = false;
  bool Visible = true;
  // Text passes through the dataset's character translation (TDataSet::Translate).
  bool Transliterate = false;
  std::string DisplayLabel;  // empty: the field name
  const std::string& DisplayName() const { return DisplayLabel.empty() ? FieldName_ : DisplayLabel; }
  int32_t DisplayWidth() const;
  void SetDisplayWidth(int32_t width) { DisplayWidth_ = width; }
  int32_t FieldNo() const { return FieldNo_; }
  // Place of a calculated field's value in the calculated-value area of a record buffer.
  int32_t Offset() const { return Offset_; }
  int32_t Index() const;
  TDataSet* DataSet() const { return DataSet_; }

  // --- the native value ---
  // Bytes of the native value buffer (0 for blobs).
  virtual int32_t DataSize() const;
  virtual bool IsBlob() const { return false; }
  bool IsNull();
  // Copies the native value into `buffer` (DataSize bytes; none for the null test only);
  // false when the field is null.
  bool GetData(void* buffer);
  // Stores a native value (DataSize bytes); no buffer stores the empty value.
  void SetData(const void* buffer);
  virtual void Clear();

  // --- conversions ---
  virtual std::string AsString();
  virtual void SetAsString(const std::string& value);
  virtual int32_t AsInteger();
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeInt();
  virtual void SetAsLargeInt(int64_t value);
  virtual double AsFloat();
  virtual void SetAsFloat(double value);
  virtual bool AsBoolean();
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime();
  virtual void SetAsDateTime(TDateTime value);
  // The value as a variant (null when the field is null); setting null clears the field.
  virtual TVariant Value();
  virtual void SetValue(const TVariant& value);
  // The text shown (DisplayText) and edited (Text); OnGetText and OnSetText may replace them.
  std::string DisplayText();
  std::string Text();
  void SetText(const std::string& text);

  // --- events ---
  // After a value was stored.
  std::function<void(TField& field)> OnChange;
  // Before a value is stored; raising refuses it.
  std::function<void(TField& field)> OnValidate;
  std::function<void(TField& field, std::string& text, bool displayText)> OnGetText;
  std::function<void(TField& field, const std::string& text)> OnSetText;

 protected:
  [[noreturn]] void AccessError(const char* typeName) const;
  // The dataset; raises when the field has none.
  TDataSet& Owner() const;
  // The dataset's character translation, towards the table or back, within `capacity` bytes.
  int32_t TranslateText(const char* source, char* destination, int32_t capacity, bool toTable) const;

 private:
  friend class TDataSet;
  friend class TFields;

  std::string FieldName_;
  TFieldType DataType_;
  TFieldKind FieldKind_ = fkData;
  int32_t Size_;
  int32_t DisplayWidth_ = 0;
  int32_t FieldNo_ = 0;
  int32_t Offset_ = 0;
  TDataSet* DataSet_ = nullptr;  // not owned; the dataset's TFields owns this field
};

// The fields of a dataset, in order; it owns them.
class TFields {
 public:
  explicit TFields(TDataSet* owner) : Owner_(owner) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  // Takes the field; raises when it has no name or its name is taken.
  TField& Add(std::unique_ptr<TField> field);
  // Removes and destroys the field.
  void Remove(TField& field);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  TField& operator[](int32_t index) const { return *Items_.at(static_cast<size_t>(index)); }
  int32_t IndexOf(const TField& field) const;
  // The field of that name (without regard to case), or none.
  TField* FindField(const std::string& name) const;
  // The field of that name; EDatabaseError "Field '%s' not found" when there is none.
  TField& FieldByName(const std::string& name) const;

 private:
  TDataSet* Owner_;  // not owned
  std::vector<std::unique_ptr<TField>> Items_;
};

// A new field of the class that stands for `type` (TStringField for ftString, ...), or none
// for a type without one.
std::unique_ptr<TField> NewFieldForType(TFieldType type, const std::string& name, int32_t size);
