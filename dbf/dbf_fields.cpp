#include "dbf/dbf_fields.h"

#include <algorithm>

#include "dbf/dbf_format.h"
#include "dbf/dbf_foxpro.h"

namespace {

// The framework type of a letter as FoxPro reads it; ftUnknown for a letter it does not know.
TFieldType FoxProFieldType(char letter, uint8_t flags, int32_t size, int32_t precision, bool useFloatFields) {
  switch (letter) {
    case 'C':
    case 'V': return ftString;
    case 'Q': return ftVarBytes;
    case 'D': return ftDate;
    case 'L': return ftBoolean;
    case 'I': return (flags & FoxPro::kFieldAutoIncrement) == FoxPro::kFieldAutoIncrement ? ftAutoInc : ftInteger;
    case 'B': return ftFloat;
    case 'Y': return ftCurrency;
    case 'T': return ftDateTime;
    case 'M': return flags & FoxPro::kFieldBinary ? ftBlob : ftMemo;
    case 'G':
    case 'P': return ftGraphic;
    case 'W': return ftBlob;
    case FoxPro::kNullFlagsLetter: return ftBytes;
    case 'F':
    case 'N':
      if (precision != 0) return ftFloat;
      if (size <= 4) return ftSmallint;
      if (useFloatFields) return ftFloat;
      return size <= 9 ? ftInteger : ftLargeint;
    default: return ftUnknown;
  }
}

// The letter FoxPro stores a framework type as (0 for none); whole numbers of up to 32 bits
// become I, other floats B, money Y. `flags` gets the marks the type needs.
char FoxProLetter(TFieldType type, uint8_t& flags) {
  flags = static_cast<uint8_t>(flags & ~FoxPro::kFieldAutoIncrement);
  switch (type) {
    case ftString:
    case ftFixedChar: return 'C';
    case ftSmallint:
    case ftLargeint: return 'N';
    case ftInteger: return 'I';
    case ftAutoInc:
      flags |= FoxPro::kFieldAutoIncrement;
      return 'I';
    case ftFloat: return 'B';
    case ftCurrency: return 'Y';
    case ftBoolean: return 'L';
    case ftDate: return 'D';
    case ftDateTime: return 'T';
    case ftBlob:
      flags |= FoxPro::kFieldBinary;
      return 'M';
    case ftMemo: return 'M';
    case ftGraphic: return 'G';
    case ftVarBytes: return 'Q';
    default: return 0;
  }
}

// Size and decimals forced into the limits of a FoxPro letter. Memo fields are 4 bytes (a
// binary block number) or, as FoxPro 2.x wrote them, 10 digits.
void NormalizeFoxProSize(char letter, int32_t& size, int32_t& precision) {
  switch (letter) {
    case 'C': size = std::clamp(size, 0, 254); precision = 0; break;
    case 'V':
    case 'Q': size = std::clamp(size, 1, 254); precision = 0; break;
    case FoxPro::kNullFlagsLetter: size = std::clamp(size, 1, 254); precision = 0; break;
    case 'I': size = 4; precision = 0; break;
    case 'B': size = 8; precision = std::clamp(precision, 0, 18); break;
    case 'Y': size = 8; precision = 4; break;
    case 'D':
    case 'T': size = 8; precision = 0; break;
    case 'L': size = 1; precision = 0; break;
    case 'M':
    case 'G':
    case 'P':
    case 'W': size = size == FoxPro::kBinaryMemoSize ? FoxPro::kBinaryMemoSize : 10; precision = 0; break;
    default: break;
  }
}

}  // namespace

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

bool TDbfFieldDef::FoxPro() const { return Collection_ && Collection_->FoxPro; }

void TDbfFieldDef::DeriveFieldType() {
  if (FoxPro()) {
    FieldType_ = FoxProFieldType(NativeFieldType_, FieldFlags, Size_, Precision_, Collection_->UseFloatFields);
    if (FieldType_ == ftUnknown) NativeFieldType_ = 0;
    return;
  }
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
  if (FoxPro()) {
    NativeFieldType_ = FoxProLetter(FieldType_, FieldFlags);
    if (NativeFieldType_ == 0) FieldType_ = ftUnknown;
    if (FieldType_ == ftAutoInc && AutoIncrementStep == 0) AutoIncrementStep = 1;
    return;
  }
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
  if (FoxPro()) return NormalizeFoxProSize(NativeFieldType_, Size_, Precision_);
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
  if (!IsAutoIncrement()) return;
  // In the field's own descriptor: level 7's at offset 40, FoxPro's at 19.
  const TDbfLayout& layout = FoxPro() ? kLayoutFoxPro : kLayoutDBase7;
  CounterOffset = layout.HeaderSize + layout.DescriptorSize * std::max(Index(), 0) + layout.CounterOffset;
}

bool TDbfFieldDef::IsMemoType() const {
  if (FoxPro()) return IsFoxProMemoLetter(NativeFieldType_);
  return NativeFieldType_ == 'B' || NativeFieldType_ == 'G' || NativeFieldType_ == 'M';
}

bool TDbfFieldDef::IsBinaryType() const {
  if (FoxPro()) {
    switch (NativeFieldType_) {
      case 'I':
      case 'B':
      case 'Y':
      case 'T':
      case FoxPro::kNullFlagsLetter: return true;
      default: return IsFoxProMemoLetter(NativeFieldType_) && Size_ == FoxPro::kBinaryMemoSize;
    }
  }
  return NativeFieldType_ == '+' || NativeFieldType_ == '@' || NativeFieldType_ == 'I' || NativeFieldType_ == 'O';
}

bool TDbfFieldDef::IsAutoIncrement() const {
  if (FoxPro()) return NativeFieldType_ == 'I' && (FieldFlags & FoxPro::kFieldAutoIncrement) == FoxPro::kFieldAutoIncrement;
  return NativeFieldType_ == '+';
}

bool TDbfFieldDef::IsSystemField() const { return FoxPro() && (FieldFlags & FoxPro::kFieldSystem) != 0; }

bool TDbfFieldDef::IsVaryingType() const { return FoxPro() && (NativeFieldType_ == 'V' || NativeFieldType_ == 'Q'); }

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
  FieldFlags = source.FieldFlags;
  AutoIncrementStep = source.AutoIncrementStep;
  NullBit = source.NullBit;
  VaryingBit = source.VaryingBit;
  NullFlagsOffset = source.NullFlagsOffset;
}

void TDbfFieldDef::AssignFromFieldDef(const TFieldDef& source) {
  FieldName_ = source.Name;
  FieldFlags = 0;
  AutoIncrementStep = 0;
  NullBit = VaryingBit = -1;
  NullFlagsOffset = 0;
  SetFieldType(source.DataType);
  SetSize(static_cast<uint16_t>(source.Size));
  SetPrecision(source.Precision);
  Required_ = source.Required;
  SourceIndex = source.FieldNo() - 1;
  LockFieldMark = false;
  DeriveNativeType();
  // FoxPro keeps "no value" apart from an empty one for the fields that may lack a value.
  if (FoxPro() && !Required_ && FieldType_ != ftAutoInc) FieldFlags |= FoxPro::kFieldNullable;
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

TDbfFieldDef& TDbfFieldDefs::Add(const std::string& name, char letter, int32_t size, int32_t precision, uint8_t flags) {
  // Size, decimals and flags first: the letter derives the framework type from them, as on
  // opening.
  TDbfFieldDef& d = Add();
  d.SetFieldName(name);
  d.FieldFlags = flags;
  if ((flags & FoxPro::kFieldAutoIncrement) == FoxPro::kFieldAutoIncrement) d.AutoIncrementStep = 1;
  d.SetSize(size);
  d.SetPrecision(precision);
  d.SetNativeFieldType(letter);
  return d;
}

void TDbfFieldDefs::Assign(const TDbfFieldDefs& source) {
  Clear();
  UseFloatFields = source.UseFloatFields;
  FoxPro = source.FoxPro;
  for (int32_t i = 0; i < source.Count(); ++i) Add().Assign(source.Items(i));
}
