// The data-access framework's vocabulary: field types, dataset states and the other small
// enumerations, and field definitions. The table engine maps its type letters to and from
// TFieldType and fills value buffers in the forms listed by the codec; the dataset layer and
// its users build on the rest.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

enum TFieldType : uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
  ftLargeint, ftADT, ftArray, ftReference, ftDataSet
};

// The name of a field type as messages show it ("String", "Integer", ...).
const char* FieldTypeName(TFieldType type);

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

// Data fields come from the table; calculated and lookup fields get their values from the
// OnCalcFields handler and live in the calculated-value area of each record buffer.
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup };

// While a dataset opens its state is still inactive; dsCalcFields and dsFilter are entered
// only for a moment, while calculated fields are computed or the filter handler runs.
enum TDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue };

// How a record is fetched, and what came of it.
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// The flag stored beside a bookmark in each record buffer.
enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

// What a dataset tells its data sources and their links.
enum TDataEvent : uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, deFocusControl
};

// Locate options, as bits.
enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint8_t;

// Resync modes, as bits: rmExact fails when the current record is gone; rmCenter puts it in
// the middle of the buffered rows.
enum TResyncMode : uint8_t { rmExact = 1, rmCenter = 2 };
using TResyncModes = uint8_t;

enum TBlobStreamMode : uint8_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

// What an error handler of Post, Edit or Delete asks for.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

class TFieldDefs;
class TDataSet;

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

// An ordered collection of field definitions, optionally belonging to a dataset (whose
// definitions Update reloads). Names are compared without regard to case.
class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* owner = nullptr) : Owner_(owner) {}

  TFieldDef& Add(const std::string& name, TFieldType type, int32_t size = 0, bool required = false) {
    Items_.emplace_back(name, type, size, required);
    Items_.back().FieldNo_ = static_cast<int32_t>(Items_.size());
    return Items_.back();
  }
  void Clear() { Items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  TFieldDef& operator[](int32_t index) { return Items_.at(static_cast<size_t>(index)); }
  const TFieldDef& operator[](int32_t index) const { return Items_.at(static_cast<size_t>(index)); }
  // Position (from 0) of the definition of that name, or -1.
  int32_t IndexOf(const std::string& name) const;
  // The definition of that name, or none.
  TFieldDef* Find(const std::string& name);
  // Reloads the definitions from the owning dataset's source (a closed dataset only).
  void Update();

  TDataSet* Owner() const { return Owner_; }

 private:
  TDataSet* Owner_;               // not owned
  std::deque<TFieldDef> Items_;  // a deque keeps references from Add valid
};

// ASCII case-insensitive equality of names (field names, index names).
bool SameName(const std::string& a, const std::string& b);
