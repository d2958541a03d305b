// TDbfFieldDef: one field in both vocabularies (framework type and dBase type letter), and
// TDbfFieldDefs: the ordered collection of them.
//
// Setting either type derives the other and forces Size and Precision into the limits of the
// letter; setting Size or Precision forces them again. A definition also carries what the
// table file needs at run time: the field's RecordOffset, the level-7 default, minimum and
// maximum images, the autoincrement counter and where it lives, and the lock-field mark.
//
// In a collection marked FoxPro (the fields of a table in the FoxPro-family layout,
// dbf_foxpro.h) the letters mean what FoxPro reads them as: B is a double, I a little-endian
// integer, Y, T, V, Q, P, W and the system letter 0 are known; the field flags, the
// autoincrement step and the field's bits in _NullFlags come with each definition.
//
// Invariants:
//  1. NativeFieldType is an upper-case letter or 0; FieldType is ftUnknown exactly when it is 0
//     (after either setter).
//  2. The three images are one allocation of 3 * ImageSize bytes (default, minimum, maximum);
//     ImageSize is 0 when there is none.
//  3. A definition belongs to at most one collection, which owns it; Index() is its position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_fieldtraits.h"
#include "platform/data/db.h"

class TDbfFieldDefs;

class TDbfFieldDef {
 public:
  explicit TDbfFieldDef(TDbfFieldDefs* collection = nullptr) : Collection_(collection) {}
  TDbfFieldDef(const TDbfFieldDef&) = delete;
  TDbfFieldDef& operator=(const TDbfFieldDef&) = delete;

  // --- published properties ---
  const std::string& FieldName() const { return FieldName_; }
  void SetFieldName(std::string name) { FieldName_ = std::move(name); }
  TFieldType FieldType() const { return FieldType_; }
  void SetFieldType(TFieldType type);
  char NativeFieldType() const { return NativeFieldType_; }
  void SetNativeFieldType(char letter);
  int32_t Size() const { return Size_; }
  void SetSize(int32_t size);
  int32_t Precision() const { return Precision_; }
  void SetPrecision(int32_t precision);
  bool Required() const { return Required_; }
  void SetRequired(bool on) { Required_ = on; }

  // --- run-time facts ---
  uint8_t* DefaultImage() { return ImageSize_ ? Images_.data() : nullptr; }
  uint8_t* MinimumImage() { return ImageSize_ ? Images_.data() + ImageSize_ : nullptr; }
  uint8_t* MaximumImage() { return ImageSize_ ? Images_.data() + 2 * ImageSize_ : nullptr; }
  const uint8_t* DefaultImage() const { return ImageSize_ ? Images_.data() : nullptr; }
  bool DefaultPresent = false;
  bool MinimumPresent = false;
  bool MaximumPresent = false;
  int32_t ImageSize() const { return ImageSize_; }
  int32_t CounterOffset = 0;
  int32_t SourceIndex = -1;
  int32_t RecordOffset = 0;
  int32_t NextCounter = 0;
  bool LockFieldMark = false;
  // FoxPro layout: the field flags as stored (FoxPro::kField*), the autoincrement step, and the
  // field's bits in the record's _NullFlags field at NullFlagsOffset (-1: none).
  uint8_t FieldFlags = 0;
  uint8_t AutoIncrementStep = 0;
  int32_t NullBit = -1;
  int32_t VaryingBit = -1;
  int32_t NullFlagsOffset = 0;

  // Position in the owning collection (0-based); -1 when it has none.
  int32_t Index() const;
  TDbfFieldDefs* Collection() const { return Collection_; }
  // The definition belongs to a FoxPro-layout collection.
  bool FoxPro() const;
  // What the letter means in the definition's family (dbf_fieldtraits.h).
  const TFieldTraits& Traits() const;

  // --- copying ---
  // Copies type, size, flags, images and run-time facts; SourceIndex becomes the source's
  // position in its own collection.
  void Assign(const TDbfFieldDef& source);
  void AssignFromFieldDef(const TFieldDef& source);
  void AssignTo(TFieldDef& target) const;

  // --- derivations ---
  void DeriveFieldType();
  void DeriveNativeType();
  void NormalizeSize();
  void ApplyTypeDefaults();
  void LocateCounter();
  bool IsMemoType() const;
  // True for the letters stored binary ('+', '@', 'I', 'O'; in FoxPro I, B, Y, T, the
  // system letter 0 and 4-byte memo fields), whose width is fixed and whose blank is zeros.
  bool IsBinaryType() const;
  // Values handed out by the table: '+', or a FoxPro I field flagged autoincrement.
  bool IsAutoIncrement() const;
  // FoxPro's hidden system fields (_NullFlags), which callers do not show.
  bool IsSystemField() const;
  // FoxPro V and Q: the value's length is kept with the field.
  bool IsVaryingType() const;
  // Size and Precision as a table file stores them, past the limits that new definitions are
  // forced into: a field read from a file keeps its stored width for reading and writing.
  void KeepStoredSize(int32_t size, int32_t precision) {
    Size_ = size;
    Precision_ = precision;
  }
  void AllocateImages();
  void ReleaseImages();

 private:
  TDbfFieldDefs* Collection_;  // not owned; the collection owns this definition
  std::string FieldName_;
  TFieldType FieldType_ = ftUnknown;
  char NativeFieldType_ = 0;
  std::vector<uint8_t> Images_;
  int32_t Size_ = 0;
  int32_t Precision_ = 0;
  int32_t ImageSize_ = 0;
  bool Required_ = false;
};

class TDbfFieldDefs {
 public:
  // `owner` is the dataset the collection belongs to, or none for a table file's own.
  explicit TDbfFieldDefs(void* owner = nullptr) : Owner_(owner) {}
  TDbfFieldDefs(const TDbfFieldDefs&) = delete;
  TDbfFieldDefs& operator=(const TDbfFieldDefs&) = delete;

  void* Owner() const { return Owner_; }
  bool UseFloatFields = false;
  // The fields are those of a FoxPro-layout table (set before letters are given).
  bool FoxPro = false;

  // A new empty definition at the end.
  TDbfFieldDef& Add();
  // A new definition at the end with name, type letter, size and decimals (forced into the
  // letter's limits as the setters do), and FoxPro field flags (an autoincrement field steps by 1).
  TDbfFieldDef& Add(const std::string& name, char letter, int32_t size, int32_t precision = 0, uint8_t flags = 0);
  void Clear() { Items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  TDbfFieldDef& Items(int32_t index) { return *Items_.at(static_cast<size_t>(index)); }
  const TDbfFieldDef& Items(int32_t index) const { return *Items_.at(static_cast<size_t>(index)); }
  // Replaces the contents by copies of `source`'s definitions.
  void Assign(const TDbfFieldDefs& source);

 private:
  void* Owner_;  // not owned
  std::vector<std::unique_ptr<TDbfFieldDef>> Items_;
};

inline bool TDbfFieldDef::FoxPro() const { return Collection_ && Collection_->FoxPro; }
inline const TFieldTraits& TDbfFieldDef::Traits() const { return FieldTraitsOf(NativeFieldType_, FoxPro()); }
