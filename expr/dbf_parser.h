// The expression parser bound to one table file: the words index and link expressions may use,
// field names bound to variables that read a record buffer, and the key of a record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "expr/dbf_prscore.h"

class TDbfFile;
class TDbfFieldDef;

// TFieldVar: the storage behind one field variable, refreshed from a record buffer before each
// evaluation.
//
// Refers to (not owned): the field's definition and the table file, which outlive the variable
// (the parser releases its variables before its table changes).
class TFieldVar {
 public:
  TFieldVar(const TDbfFieldDef* fieldDef, TDbfFile* dbfFile) : FieldDef(fieldDef), DbfFile(dbfFile) {}
  TFieldVar(const TFieldVar&) = delete;
  TFieldVar& operator=(const TFieldVar&) = delete;
  virtual ~TFieldVar() = default;

  // Address of the value storage that the variable word reads.
  virtual void* StorageAddress() = 0;
  virtual TValueKind FieldKind() const = 0;
  // Loads the field's value from a record image of the table's record length.
  virtual void LoadFromRecord(const uint8_t* record) = 0;

 protected:
  const TDbfFieldDef* FieldDef;
  TDbfFile* DbfFile;
};

// A text field: the storage is a pointer to the field's characters inside the record; nothing
// is copied.
class TStringFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  void* StorageAddress() override { return &Text; }
  TValueKind FieldKind() const override { return vkString; }
  void LoadFromRecord(const uint8_t* record) override;

 private:
  const char* Text = nullptr;
};

// Numeric, logical and date fields, decoded by the codec into fixed storage (0 when empty).
template <class T, TValueKind Kind>
class TDecodedFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  void* StorageAddress() override { return &Value; }
  TValueKind FieldKind() const override { return Kind; }
  void LoadFromRecord(const uint8_t* record) override;

 private:
  T Value{};
};

using TFloatFieldVar = TDecodedFieldVar<double, vkFloat>;
using TIntegerFieldVar = TDecodedFieldVar<int32_t, vkInteger>;
using TSmallIntFieldVar = TDecodedFieldVar<int16_t, vkSmallInt>;
using TLargeIntFieldVar = TDecodedFieldVar<int64_t, vkLargeInt>;
// The codec stores 1 or 0 in a 16-bit cell; the variable reads its first byte.
using TBooleanFieldVar = TDecodedFieldVar<int16_t, vkBoolean>;

// The deletion flag of the record, for DELETED(): 1 when the record is marked deleted. It writes
// into storage its owner keeps (not owned).
class TDeletionFlagVar : public TFieldVar {
 public:
  explicit TDeletionFlagVar(uint8_t* flag) : TFieldVar(nullptr, nullptr), Flag(flag) {}
  void* StorageAddress() override { return Flag; }
  TValueKind FieldKind() const override { return vkBoolean; }
  void LoadFromRecord(const uint8_t* record) override { *Flag = record != nullptr && record[0] == '*' ? 1 : 0; }

 private:
  uint8_t* Flag;
};

// A date or date-time field, converted to a date-time number (days since 30 December 1899, the
// time of day as the fraction).
class TDateTimeFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  void* StorageAddress() override { return &Value; }
  TValueKind FieldKind() const override { return vkDateTime; }
  void LoadFromRecord(const uint8_t* record) override;

 private:
  double Value = 0;
};

// TDbfParser: compiles key expressions over the fields of one table and computes keys.
//
// Owns: one field variable per field bound by the current expression (FieldVars), and one
// without a name for the deletion flag when the expression reads DELETED().
// Refers to (not owned): the table file (DbfFile), which the owner keeps open while the parser
// is prepared.
// States: empty (after construction or ClearProgram) and prepared (after CompileKey). While
// prepared, KeyFromRecord, CompiledKind and KeyLength describe the key; the variable words in
// Words are exactly those of FieldVars.
class TDbfParser : public TCustomExpressionParser {
 public:
  explicit TDbfParser(TDbfFile* dbfFile);
  ~TDbfParser() override;

  void RegisterWords() override;
  // Binds the field of that name; EDbfFile when there is none or its type cannot be a key. N and
  // F fields bind as numbers with a decimal point (vkFloat) whatever the table's UseFloatFields
  // says, so that keys are the same in every process.
  void BindUnknownName(const std::string& name) override;
  // A field named like a function (DATE, YEAR) is bound when its name is written without a
  // bracket after it.
  bool BindValueName(const std::string& name) override;
  std::string ExpressionText() const override { return KeyExpression_; }
  TValueKind CompiledKind() const override;
  // Forgets the expression and the bound fields.
  void ClearProgram() override;

  // Prepares keys from `text`: an expression, or (isExpression false) one field name. A text
  // key has the width of its expression (KeyLength); EParserException when that width would
  // depend on the record. On any error the parser is left empty and the error passes unchanged.
  virtual void CompileKey(const std::string& text, bool isExpression);
  // The key of a record image of the table's record length: a text key is at most KeyLength
  // characters followed by a zero byte (an index pads a shorter one with blanks, as dBase
  // does), except in field mode, where it is the field's KeyLength characters inside
  // `record`; another key is the binary value of its kind. Valid until the next call.
  virtual const uint8_t* KeyFromRecord(const uint8_t* record);

  // The record number RECNO() gives in the following keys (0 until set).
  void SetRecordNumber(int32_t recordNumber) { RecordNumber_ = recordNumber; }
  // Whether the compiled key is made from the record image alone: false when it reads the
  // record number (RECNO()) or the clock (DATE()), which the record image does not hold.
  bool KeyDependsOnRecordOnly() const;

  TDbfFile* DbfFile() const { return DbfFile_; }
  // Replacing the table releases whatever was prepared for the former one.
  void SetDbfFile(TDbfFile* dbfFile);
  const std::string& KeyExpression() const { return KeyExpression_; }
  int32_t KeyLength() const { return KeyLength_; }
  bool IsExpression() const { return IsExpression_; }
  TValueKind SingleFieldKind() const { return SingleFieldKind_; }
  int32_t FieldVarCount() const { return static_cast<int32_t>(FieldVars_.size()); }

 private:
  TDbfFile* DbfFile_;  // not owned
  std::vector<std::pair<std::string, std::unique_ptr<TFieldVar>>> FieldVars_;
  std::string KeyExpression_;
  int32_t KeyLength_ = 0;
  bool IsExpression_ = true;
  TValueKind SingleFieldKind_ = vkUnknown;
  // What RECNO() and DELETED() read: the number set by the caller, the record's flag.
  int32_t RecordNumber_ = 0;
  uint8_t DeletedFlag_ = 0;

  // Gives UPPER and LOWER the case mapping of the table's code page.
  void ApplyCodePageCase();
  bool ProgramUses(TExprEvaluator evaluator) const;
};
