#include "dbf/dbf_fields.h"

#include <algorithm>

#include "dbf/dbf_format.h"

void TDbfFieldDef::SetFieldType(TFieldType type) {
  FieldType_ = type;
  DeriveNativeType();
  NormalizeSize();
}

void TDbfFieldDef::SetNativeFieldType(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  NativeFieldType_ = letter;
  DeriveFieldType();
  NormalizeSize();
}

void TDbfFieldDef::SetSize(int32_t size) {
  Size_ = size;
  NormalizeSize();
}

void TDbfFieldDef::SetPrecision(int32_t precision) {
  Precision_ = precision;
  NormalizeSize();
}

int32_t TDbfFieldDef::Index() const {
  if (!Collection_) return -1;
  for (int32_t i = 0; i < Collection_->Count(); ++i)
    if (&Collection_->Items(i) == this) return i;
  return -1;
}

void TDbfFieldDef::DeriveFieldType() {
  switch (NativeFieldType_) {
    case '+': FieldType_ = ftAutoInc; break;
    case '@': FieldType_ = ftDateTime; break;
    case 'B': FieldType_ = ftBlob; break;
    case 'C': FieldType_ = ftString; break;
    case 'D': FieldType_ = ftDate; break;
    case 'F':
    case 'N':
      if (Precision_ != 0) FieldType_ = ftFloat;
      else if (Size_ <= 4) FieldType_ = ftSmallint;
      else if (Collection_ && Collection_->UseFloatFields) FieldType_ = ftFloat;
      else FieldType_ = Size_ <= 9 ? ftInteger : ftLargeint;
      break;
    case 'O': FieldType_ = ftFloat; break;
    case 'G': FieldType_ = ftGraphic; break;
    case 'I': FieldType_ = ftInteger; break;
    case 'L': FieldType_ = ftBoolean; break;
    case 'M': FieldType_ = ftMemo; break;
    default:
      FieldType_ = ftUnknown;
      NativeFieldType_ = 0;
  }
}

void TDbfFieldDef::DeriveNativeType() {
  switch (FieldType_) {
    case ftString: NativeFieldType_ = 'C'; break;
    case ftSmallint:
    case ftInteger:
    case ftFloat:
    case ftCurrency:
    case ftLargeint: NativeFieldType_ = 'N'; break;
    case ftBoolean: NativeFieldType_ = 'L'; break;
    case ftDate: NativeFieldType_ = 'D'; break;
    case ftDateTime: NativeFieldType_ = '@'; break;
    case ftAutoInc: NativeFieldType_ = '+'; break;
    case ftBlob: NativeFieldType_ = 'B'; break;
    case ftMemo: NativeFieldType_ = 'M'; break;
    case ftGraphic: NativeFieldType_ = 'G'; break;
    default:
      FieldType_ = ftUnknown;
      NativeFieldType_ = 0;
  }
}

void TDbfFieldDef::NormalizeSize() {
  switch (NativeFieldType_) {
    case '+':
    case 'I': Size_ = 4; Precision_ = 0; break;
    case '@':
    case 'O': Size_ = 8; Precision_ = 0; break;
    case 'B':
    case 'G':
    case 'M': Size_ = 10; Precision_ = 0; break;
    case 'C':
      Size_ = std::clamp(Size_, 0, 254);
      Precision_ = 0;
      break;
    case 'D': Size_ = 8; Precision_ = 0; break;
    case 'F':
    case 'N':
      if (Size_ < 1) Size_ = 0;
      if (Size_ >= 20) Size_ = 20;
      if (Precision_ > Size_ - 2) Precision_ = Size_ - 2;
      if (Precision_ < 0) Precision_ = 0;
      break;
    case 'L': Size_ = 1; Precision_ = 0; break;
    default: break;
  }
}

void TDbfFieldDef::ApplyTypeDefaults() {
  switch (FieldType_) {
    case ftSmallint: SetSize(4); SetPrecision(0); break;
    case ftInteger: SetSize(9); SetPrecision(0); break;
    case ftFloat: SetSize(18); SetPrecision(9); break;
    case ftCurrency: SetSize(16); SetPrecision(2); break;
    case ftLargeint: SetSize(18); SetPrecision(0); break;
    default: break;
  }
}

void TDbfFieldDef::LocateCounter() {
  if (NativeFieldType_ != '+') return;
  CounterOffset = kLayoutDBase7.HeaderSize + kLayoutDBase7.DescriptorSize * std::max(Index(), 0) +
                  kLayoutDBase7.CounterOffset;
}

bool TDbfFieldDef::IsMemoType() const {
  return NativeFieldType_ == 'B' || NativeFieldType_ == 'G' || NativeFieldType_ == 'M';
}

bool TDbfFieldDef::IsBinaryType() const {
  return NativeFieldType_ == '+' || NativeFieldType_ == '@' || NativeFieldType_ == 'I' || NativeFieldType_ == 'O';
}

void TDbfFieldDef::AllocateImages() {
  if (ImageSize_ == Size_) return;
  ReleaseImages();
  if (Size_ <= 0) return;
  Images_.assign(3 * static_cast<size_t>(Size_), 0);
  ImageSize_ = Size_;
}

void TDbfFieldDef::ReleaseImages() {
  Images_.clear();
  Images_.shrink_to_fit();
  ImageSize_ = 0;
}

void TDbfFieldDef::Assign(const TDbfFieldDef& source) {
  FieldName_ = source.FieldName_;
  FieldType_ = source.FieldType_;
  NativeFieldType_ = source.NativeFieldType_;
  Size_ = source.Size_;
  Precision_ = source.Precision_;
  Required_ = source.Required_;
  LockFieldMark = source.LockFieldMark;
  SourceIndex = source.Index();
  AllocateImages();
  if (source.ImageSize_ > 0 && ImageSize_ > 0) {
    // Each image keeps its own place even if the sizes differ.
    int32_t n = std::min(ImageSize_, source.ImageSize_);
    for (int32_t k = 0; k < 3; ++k)
      std::copy_n(source.Images_.begin() + k * source.ImageSize_, n, Images_.begin() + k * ImageSize_);
    DefaultPresent = source.DefaultPresent;
    MinimumPresent = source.MinimumPresent;
    MaximumPresent = source.MaximumPresent;
  }
  CounterOffset = source.CounterOffset;
  RecordOffset = source.RecordOffset;
  NextCounter = source.NextCounter;
}

void TDbfFieldDef::AssignFromFieldDef(const TFieldDef& source) {
  FieldName_ = source.Name;
  SetFieldType(source.DataType);
  SetSize(static_cast<uint16_t>(source.Size));
  SetPrecision(source.Precision);
  Required_ = source.Required;
  SourceIndex = source.FieldNo() - 1;
  LockFieldMark = false;
  DeriveNativeType();
  if (Size_ == 0) ApplyTypeDefaults();  // a definition that came without a size
  AllocateImages();
  DefaultPresent = MinimumPresent = MaximumPresent = false;
  CounterOffset = 0;
  RecordOffset = 0;
  NextCounter = 0;
}

void TDbfFieldDef::AssignTo(TFieldDef& target) const {
  target.Attributes = 0;
  target.ChildDefs.clear();
  target.DataType = FieldType_;
  target.Required = Required_;
  target.Size = static_cast<int16_t>(Size_);
  target.Name = FieldName_;
}

TDbfFieldDef& TDbfFieldDefs::Add() {
  Items_.push_back(std::make_unique<TDbfFieldDef>(this));
  return *Items_.back();
}

TDbfFieldDef& TDbfFieldDefs::Add(const std::string& name, char letter, int32_t size, int32_t precision) {
  // Size and decimals first: the letter derives the framework type from them, as on opening.
  TDbfFieldDef& d = Add();
  d.SetFieldName(name);
  d.SetSize(size);
  d.SetPrecision(precision);
  d.SetNativeFieldType(letter);
  return d;
}

void TDbfFieldDefs::Assign(const TDbfFieldDefs& source) {
  Clear();
  UseFloatFields = source.UseFloatFields;
  for (int32_t i = 0; i < source.Count(); ++i) Add().Assign(source.Items(i));
}
