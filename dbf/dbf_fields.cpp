/*
 * Keeps each field definition's framework type and dBase type letter in step, and forces its Size
 * and Precision into the limits of that letter. The type setters go through DeriveNativeType or
 * DeriveFieldType, which read the row for the letter through Traits() from the dBase or FoxPro
 * table in dbf_fieldtraits. NormalizeSize then applies that row's size and decimals rules. Assign
 * clones another definition and AssignFromFieldDef builds one from a framework TFieldDef,
 * resetting its run-time facts. The collection owns its definitions through unique_ptr, so each
 * keeps a fixed address and Index() finds it by comparing addresses.
 */
#include "dbf/dbf_fields.h"

#include <algorithm>

#include "dbf/dbf_format.h"
#include "dbf/dbf_foxpro.h"

// The letter must be derived before NormalizeSize runs, because the limits come from the new
// letter's row; normalizing first would apply the old letter's rules.
void TDbfFieldDef::SetFieldType(TFieldType type) {
  FieldType_ = type;
  DeriveNativeType();
  NormalizeSize();
}

void TDbfFieldDef::SetNativeFieldType(char letter) {
  // Only ASCII lower case is folded, so 'n' becomes 'N' and invariant 1 holds; other bytes pass
  // through unchanged and are then judged by DeriveFieldType.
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

// A linear scan over the owning collection, so each call costs O(Count).
int32_t TDbfFieldDef::Index() const {
  if (!Collection_) return -1;
  for (int32_t i = 0; i < Collection_->Count(); ++i)
    if (&Collection_->Items(i) == this) return i;
  return -1;
}

void TDbfFieldDef::DeriveFieldType() {
  const TFieldTraits& traits = Traits();
  if (traits.Number) {
    FieldType_ = NumberType(Size_, Precision_, Collection_ && Collection_->UseFloatFields);
  } else if (traits.FlagMask != 0 && (FieldFlags & traits.FlagMask) == traits.FlagMask) {
    FieldType_ = traits.FlaggedType;
  } else {
    FieldType_ = traits.Type;
  }
  // An unknown letter is cleared to 0 so that invariant 1 (ftUnknown exactly when the letter is 0)
  // holds.
  if (FieldType_ == ftUnknown) NativeFieldType_ = 0;
}

void TDbfFieldDef::DeriveNativeType() {
  // FoxPro: the marks a type sets are given afresh (an autoincrement step of 1 by default).
  if (FoxPro()) FieldFlags = static_cast<uint8_t>(FieldFlags & ~FoxPro::kFieldAutoIncrement);
  NativeFieldType_ = LetterOfType(FieldType_, FoxPro());
  const TFieldTraits& traits = Traits();
  // No row makes this type, for example ftFixedChar in a dBase collection, so the type becomes
  // ftUnknown as well.
  if (NativeFieldType_ == 0) FieldType_ = ftUnknown;
  else if (traits.FlagMask != 0 && FieldType_ == traits.FlaggedType) FieldFlags |= traits.FlagMask;
  // A step already set is kept; only a zero step is raised to 1.
  if (FoxPro() && FieldType_ == ftAutoInc && AutoIncrementStep == 0) AutoIncrementStep = 1;
}

// srMemoReference allows only two widths: a size equal to BinaryWidth is kept, and any other size
// becomes MaxSize (10). drNumber keeps at least two characters for the digits and the point: size
// 5 with precision 4 gives 3, and size 1 gives 0.
void TDbfFieldDef::NormalizeSize() {
  const TFieldTraits& traits = Traits();
  switch (traits.SizeRule) {
    case TSizeRule::srKeep: break;
    case TSizeRule::srClamp: Size_ = std::clamp(Size_, traits.MinSize, traits.MaxSize); break;
    case TSizeRule::srMemoReference: Size_ = Size_ == traits.BinaryWidth ? traits.BinaryWidth : traits.MaxSize; break;
  }
  switch (traits.DecimalsRule) {
    case TDecimalsRule::drKeep: break;
    case TDecimalsRule::drZero: Precision_ = 0; break;
    case TDecimalsRule::drNumber: Precision_ = std::max(std::min(Precision_, Size_ - 2), 0); break;
    case TDecimalsRule::drClamp: Precision_ = std::clamp(Precision_, 0, traits.MaxDecimals); break;
    case TDecimalsRule::drFixed: Precision_ = traits.MaxDecimals; break;
  }
}

// The calls go through the setters, so each default is clamped again by the current letter. In
// FoxPro, ftFloat maps to B, so 18 becomes 8 and precision 9 stays (limit 18); ftCurrency maps to
// Y, giving 8 with precision fixed at 4.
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
  // With no collection, Index() is -1, which std::max turns into slot 0.
  CounterOffset = layout.HeaderSize + layout.DescriptorSize * std::max(Index(), 0) + layout.CounterOffset;
}

bool TDbfFieldDef::IsMemoType() const { return Traits().Memo; }

bool TDbfFieldDef::IsBinaryType() const {
  const TFieldTraits& traits = Traits();
  // BinaryWidth covers memo references, which are binary only when stored at that narrow width.
  return traits.Binary || (traits.BinaryWidth != 0 && Size_ == traits.BinaryWidth);
}

bool TDbfFieldDef::IsAutoIncrement() const {
  const TFieldTraits& traits = Traits();
  return traits.Type == ftAutoInc ||
         (traits.FlaggedType == ftAutoInc && (FieldFlags & traits.FlagMask) == traits.FlagMask);
}

bool TDbfFieldDef::IsSystemField() const { return FoxPro() && (FieldFlags & FoxPro::kFieldSystem) != 0; }

bool TDbfFieldDef::IsVaryingType() const { return Traits().Varying; }

void TDbfFieldDef::AllocateImages() {
  // When the size is unchanged the existing images and their contents are kept; any other size
  // discards them and allocates a new zero-filled block.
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

// Collection_ is not copied, so the copy stays in its own collection and reads letters in that
// collection's family.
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
  // The present flags are copied only together with the images; otherwise the target keeps its
  // own. Copying 10-byte images into 6-byte ones keeps the first 6 bytes of each.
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
  // The FoxPro facts are reset before the type is set, so DeriveNativeType starts with no flags.
  FieldFlags = 0;
  AutoIncrementStep = 0;
  NullBit = VaryingBit = -1;
  NullFlagsOffset = 0;
  SetFieldType(source.DataType);
  // The value is converted to uint16_t, so -1 becomes 65535 before the letter clamps it.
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

// Only the name, type, size and Required are written; Precision is not. The size is narrowed to
// int16_t.
void TDbfFieldDef::AssignTo(TFieldDef& target) const {
  target.Attributes = 0;
  target.ChildDefs.clear();
  target.DataType = FieldType_;
  target.Required = Required_;
  target.Size = static_cast<int16_t>(Size_);
  target.Name = FieldName_;
}

TDbfFieldDef& TDbfFieldDefs::Add() {
  // The back pointer is set at construction, so FoxPro() and Traits() work before the first setter
  // is called.
  Items_.push_back(std::make_unique<TDbfFieldDef>(this));
  return *Items_.back();
}

TDbfFieldDef& TDbfFieldDefs::Add(const std::string& name, char letter, int32_t size, int32_t precision, uint8_t flags) {
  // Size, decimals and flags first: the letter derives the framework type from them, as on
  // opening.
  TDbfFieldDef& d = Add();
  d.SetFieldName(name);
  d.FieldFlags = flags;
  // The step becomes 1 only when all of the autoincrement bits are set.
  if ((flags & FoxPro::kFieldAutoIncrement) == FoxPro::kFieldAutoIncrement) d.AutoIncrementStep = 1;
  d.SetSize(size);
  d.SetPrecision(precision);
  d.SetNativeFieldType(letter);
  return d;
}

void TDbfFieldDefs::Assign(const TDbfFieldDefs& source) {
  // Clear destroys the old definitions, so references to them no longer point to live objects.
  Clear();
  // The flags are copied before any definition is added, so each copy reads its letter in the
  // right family.
  UseFloatFields = source.UseFloatFields;
  FoxPro = source.FoxPro;
  for (int32_t i = 0; i < source.Count(); ++i) Add().Assign(source.Items(i));
}
