/*
 * Implements the lookup of field definitions, the base TField and the TFields list. A TField
 * stores no value: GetData, SetData and IsNull forward to its dataset through Owner. The text,
 * variant and display accessors all go through AsString and SetAsString, so a descendant that
 * overrides those two gets the rest, while the base As... methods raise the access error. TFields
 * owns its fields, gives each one its dataset back-pointer on Add and finds fields by
 * case-insensitive name; NewFieldForType picks the typed class for a field type.
 */
#include "platform/data/field.h"

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/dbconsts.h"
#include "platform/data/typed_fields.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

const char* FieldTypeName(TFieldType type) {
  static const char* const kNames[] = {
      "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD", "Date", "Time",
      "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic", "FmtMemo", "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor", "FixedChar", "WideString", "LargeInt", "ADT", "Array", "Reference", "DataSet"};
  // The table lists names in enum order, so kNames[type] matches the type; a value past the end
  // gives "Unknown" rather than reading out of bounds.
  return type < std::size(kNames) ? kNames[type] : "Unknown";
}

bool SameName(const std::string& a, const std::string& b) {
  // Only A to Z are folded; other bytes, non-ASCII letters included, must match exactly. Equal
  // sizes are required first, so std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

int32_t TFieldDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < Items_.size(); ++i)
    if (SameName(Items_[i].Name, name)) return static_cast<int32_t>(i);
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) {
  int32_t i = IndexOf(name);
  return i < 0 ? nullptr : &Items_[static_cast<size_t>(i)];
}

// --- TField ---------------------------------------------------------------------------------

TField::TField(std::string fieldName, TFieldType dataType, int32_t size)
    : FieldName_(std::move(fieldName)), DataType_(dataType), Size_(size) {}

TField::~TField() = default;

void TField::SetFieldName(std::string name) {
  // Renaming, and changing kind or size, is allowed only while the dataset is closed, as checked
  // through CheckInactive; a field with no dataset skips the check.
  if (DataSet_) DataSet_->CheckInactive();
  FieldName_ = std::move(name);
}

void TField::SetFieldKind(TFieldKind kind) {
  if (DataSet_) DataSet_->CheckInactive();
  FieldKind_ = kind;
}

void TField::SetSize(int32_t size) {
  if (DataSet_) DataSet_->CheckInactive();
  // A negative size is stored as 0.
  Size_ = std::max(size, 0);
}

int32_t TField::DisplayWidth() const {
  if (DisplayWidth_ > 0) return DisplayWidth_;
  // An explicit width above 0 wins. A string field takes the larger of Size and its display name's
  // length (Size 5 with label "Customer" gives 8); other types take 10.
  return DataType_ == ftString ? std::max<int32_t>(Size_, static_cast<int32_t>(DisplayName().size())) : 10;
}

int32_t TField::Index() const { return DataSet_ ? DataSet_->Fields().IndexOf(*this) : -1; }

int32_t TField::DataSize() const { return 0; }

TDataSet& TField::Owner() const {
  if (!DataSet_) throw EDatabaseError(Format(DbConsts::NoDataSet, DisplayName().c_str()));
  return *DataSet_;
}

// A null buffer only asks the dataset whether a value exists, without copying anything.
bool TField::IsNull() { return !GetData(nullptr); }

bool TField::GetData(void* buffer) { return Owner().GetFieldValue(*this, buffer); }

void TField::SetData(const void* buffer) { Owner().SetFieldValue(*this, buffer); }

void TField::Clear() { SetData(nullptr); }

int32_t TField::TranslateText(const char* source, char* destination, int32_t capacity, bool toTable) const {
  return Owner().Translate(source, destination, capacity, toTable);
}

void TField::AccessError(const char* typeName) const {
  throw EDatabaseError(Format(DbConsts::FieldAccessError, DisplayName().c_str(), typeName));
}

// AccessError never returns, so these bodies need no return value; each one names the type the
// caller asked for.
std::string TField::AsString() { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int32_t TField::AsInteger() { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() { AccessError("LargeInt"); }
void TField::SetAsLargeInt(int64_t) { AccessError("LargeInt"); }
double TField::AsFloat() { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }

// Both variant accessors go through text, so a descendant supplies them by overriding AsString and
// SetAsString.
TVariant TField::Value() { return IsNull() ? TVariant() : TVariant(AsString()); }

void TField::SetValue(const TVariant& value) {
  if (value.IsNull()) Clear();
  else SetAsString(value.AsString());
}

std::string TField::DisplayText() {
  std::string text = AsString();
  if (OnGetText) OnGetText(*this, text, true);
  return text;
}

std::string TField::Text() {
  std::string text = AsString();
  if (OnGetText) OnGetText(*this, text, false);
  return text;
}

// An OnSetText handler replaces the conversion entirely, so it must store the value itself if one
// is wanted.
void TField::SetText(const std::string& text) {
  if (OnSetText) OnSetText(*this, text);
  else SetAsString(text);
}

// --- TFields --------------------------------------------------------------------------------

TField& TFields::Add(std::unique_ptr<TField> field) {
  // The checks happen before the field is taken; on a throw, the passed unique_ptr still destroys
  // the field.
  if (field->FieldName().empty()) throw EDatabaseError(DbConsts::FieldNameMissing);
  if (FindField(field->FieldName()))
    throw EDatabaseError(Format(DbConsts::DuplicateFieldName, field->FieldName().c_str()));
  // Sets the back-pointer that Owner, Index and the Set... checks rely on.
  field->DataSet_ = Owner_;
  Items_.push_back(std::move(field));
  return *Items_.back();
}

void TFields::Remove(TField& field) {
  auto it = std::find_if(Items_.begin(), Items_.end(), [&](const auto& f) { return f.get() == &field; });
  // A field not in the list is ignored. Erasing destroys the field, so any references to it dangle
  // afterwards.
  if (it != Items_.end()) Items_.erase(it);
}

void TFields::Clear() { Items_.clear(); }

int32_t TFields::IndexOf(const TField& field) const {
  for (size_t i = 0; i < Items_.size(); ++i)
    if (Items_[i].get() == &field) return static_cast<int32_t>(i);
  return -1;
}

TField* TFields::FindField(const std::string& name) const {
  for (const auto& f : Items_)
    if (SameName(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TFields::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (!field) throw EDatabaseError(Format(DbConsts::FieldNotFound, name.c_str()));
  return *field;
}

std::unique_ptr<TField> NewFieldForType(TFieldType type, const std::string& name, int32_t size) {
  switch (type) {
    // Only string and BCD fields take the size. Types such as ftBytes, ftFixedChar or ftWideString
    // get no field.
    case ftString: return std::make_unique<TStringField>(name, size);
    case ftSmallint: return std::make_unique<TSmallintField>(name);
    case ftInteger: return std::make_unique<TIntegerField>(name);
    case ftWord: return std::make_unique<TWordField>(name);
    case ftAutoInc: return std::make_unique<TAutoIncField>(name);
    case ftLargeint: return std::make_unique<TLargeintField>(name);
    case ftBoolean: return std::make_unique<TBooleanField>(name);
    case ftFloat: return std::make_unique<TFloatField>(name);
    case ftCurrency: return std::make_unique<TCurrencyField>(name);
    case ftBCD: return std::make_unique<TBCDField>(name, size);
    case ftDate: return std::make_unique<TDateField>(name);
    case ftTime: return std::make_unique<TTimeField>(name);
    case ftDateTime: return std::make_unique<TDateTimeField>(name);
    case ftBlob: return std::make_unique<TBlobField>(name);
    case ftMemo: return std::make_unique<TMemoField>(name);
    case ftGraphic: return std::make_unique<TGraphicField>(name);
    default: return nullptr;
  }
}
