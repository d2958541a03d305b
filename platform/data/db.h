// The data-access framework's vocabulary that the engine speaks: field types and field
// definitions. The dataset layer builds on these; the table engine maps its type letters to
// and from TFieldType and fills value buffers in the forms listed by the codec.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <deque>
#include <vector>

enum TFieldType : uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
  ftLargeint, ftADT, ftArray, ftReference, ftDataSet
};

enum TFieldAttribute : uint8_t { faReadonly = 1, faHiddenCol = 2 };

// The index options of the framework, as a set of bits (TIndexOptions). The dBase engine uses
// ixPrimary for distinct keys, ixUnique, ixDescending and ixExpression (a key expression rather
// than a field name).
enum TIndexOption : uint8_t {
  ixPrimary = 0x01,
  ixUnique = 0x02,
  ixDescending = 0x04,
  ixCaseInsensitive = 0x08,
  ixExpression = 0x10,
  ixNonMaintained = 0x20,
};
using TIndexOptions = uint8_t;

class TFieldDefs;

// One field definition of a dataset: name, type, size, precision, required flag, attributes
// and its 1-based position (FieldNo) in its collection. Child definitions are kept for
// structured types and cleared when a definition is reassigned.
class TFieldDef {
 public:
  std::string Name;
  TFieldType DataType = ftUnknown;
  int32_t Size = 0;
  int32_t Precision = 0;
  bool Required = false;
  uint8_t Attributes = 0;
  std::vector<TFieldDef> ChildDefs;

  TFieldDef() = default;
  TFieldDef(std::string name, TFieldType type, int32_t size, bool required)
      : Name(std::move(name)), DataType(type), Size(size), Required(required) {}

  // 1-based position in the owning collection; 0 when not in one.
  int32_t FieldNo() const { return FieldNo_; }

 private:
  friend class TFieldDefs;
  int32_t FieldNo_ = 0;
};

// An ordered collection of field definitions.
class TFieldDefs {
 public:
  TFieldDef& Add(const std::string& name, TFieldType type, int32_t size = 0, bool required = false) {
    Items_.emplace_back(name, type, size, required);
    Items_.back().FieldNo_ = static_cast<int32_t>(Items_.size());
    return Items_.back();
  }
  void Clear() { Items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  TFieldDef& operator[](int32_t index) { return Items_.at(static_cast<size_t>(index)); }
  const TFieldDef& operator[](int32_t index) const { return Items_.at(static_cast<size_t>(index)); }
  int32_t IndexOf(const std::string& name) const;

 private:
  std::deque<TFieldDef> Items_;  // a deque keeps references from Add valid
};

inline int32_t TFieldDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < Items_.size(); ++i)
    if (Items_[i].Name == name) return static_cast<int32_t>(i);
  return -1;
}
