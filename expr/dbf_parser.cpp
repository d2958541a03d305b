/*
 * Lets an expression parser compute index keys from a table's raw record bytes. TDbfParser
 * registers the operator and function words, including the dBase words, RECNO and DELETED, then
 * gives UPPER and LOWER the table's code page. CompileKey then either compiles an expression or
 * binds a single field name. Each bound field owns a field variable in FieldVars_, and the
 * parser's word points at that variable's storage, so ClearProgram must undefine the words before
 * the variables are freed. KeyFromRecord loads every variable from a record and returns either the
 * program's result buffer or the storage of the single field.
 */
#include "expr/dbf_parser.h"

#include <cstring>

#include "dbf/dbf_codec.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_fields.h"
#include "dbf/dbf_str.h"
#include "expr/dbf_parser_funcs.h"
#include "expr/dbf_prsfuncs.h"
#include "expr/dbf_prsstr.h"
#include "platform/system/clock.h"
#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

// ---- field variables ----

void TStringFieldVar::LoadFromRecord(const uint8_t* record) {
  // Text points at the field's bytes inside the record itself, with no copy; its length is the
  // field size given when it was bound. A null record leaves Text null.
  Text = record != nullptr ? reinterpret_cast<const char*>(record + FieldDef->RecordOffset) : nullptr;
}

template <class T, TValueKind Kind>
void TDecodedFieldVar<T, Kind>::LoadFromRecord(const uint8_t* record) {
  // A number variable also stands for an N or F field that the table types as a whole number.
  TFieldType type = FieldDef->FieldType();
  // In the float instantiation every field type except currency is decoded as ftFloat, so an N
  // field that the table types as a whole number still yields a double.
  if constexpr (Kind == vkFloat) type = type == ftCurrency ? ftCurrency : ftFloat;
  // A failed decode sets 0, so no value from the previous record is left behind.
  if (!DecodeField(*FieldDef, type, &Value, record)) Value = 0;
}

// Each instantiation is explicit, so the template's definition can stay in this file. The Boolean
// variable keeps its value in an int16_t.
template class TDecodedFieldVar<double, vkFloat>;
template class TDecodedFieldVar<int32_t, vkInteger>;
template class TDecodedFieldVar<int16_t, vkSmallInt>;
template class TDecodedFieldVar<int64_t, vkLargeInt>;
template class TDecodedFieldVar<int16_t, vkBoolean>;

void TDateTimeFieldVar::LoadFromRecord(const uint8_t* record) {
  if (FieldDef->FieldType() == ftDate) {
    int32_t dayNumber = 0;
    // Value counts days from kDateTimeEpochDay. For example, a day number of kDateTimeEpochDay + 1
    // gives 1.0, and a failed decode gives 0.0, the epoch itself.
    Value = DecodeField(*FieldDef, ftDate, &dayNumber, record)
                ? static_cast<double>(dayNumber) - kDateTimeEpochDay
                : 0.0;
  } else {
    double milliseconds = 0;
    // Milliseconds divided by kMillisecondsPerDay give fractional days on the same day numbering.
    // For example, (kDateTimeEpochDay + 0.5) * kMillisecondsPerDay milliseconds give 0.5.
    Value = DecodeField(*FieldDef, FieldDef->FieldType(), &milliseconds, record)
                ? milliseconds / static_cast<double>(kMillisecondsPerDay) - kDateTimeEpochDay
                : 0.0;
  }
}

// ---- record functions ----

namespace {

// RECNO(): the number the caller set for the record at hand.
void RecordNumberValue(TExprNode* node) {
  int32_t number = 0;
  // ValueSource is the address RegisterWords gave, &RecordNumber_. It is copied with memcpy, and
  // written out as a double because RECNO is registered as vkFloat.
  std::memcpy(&number, static_cast<const TRunTimeFunction&>(*node->Word).ValueSource(), sizeof number);
  const double value = number;
  node->Result.WriteAtPosition(&value, sizeof value);
}

// DELETED(): whether the record of the key is marked deleted (its flag variable's value).
void DeletedValue(TExprNode* node) {
  // Copies the single byte at DeletedFlag_, which TDeletionFlagVar fills from the record.
  node->Result.WriteAtPosition(static_cast<const TRunTimeFunction&>(*node->Word).ValueSource(), 1);
}

// Every table function is string-valued, and the width of its result comes from `rule`.
std::unique_ptr<TExprWord> TableFunction(const char* name, const char* argTypes, int32_t required,
                                         TExprEvaluator evaluator, TWidthRule rule) {
  auto function = std::make_unique<TFunction>(name, std::string(), argTypes, required, vkString, evaluator);
  function->SetWidthRule(rule);
  return function;
}

}  // namespace

// ---- the parser ----

namespace {

// The type a field has in a key. dBase's number fields (N, F) are numbers with a decimal point
// in every expression, whatever type the table file's UseFloatFields setting gives their values:
// a key must come out the same in every process that opens the table, and STR of such a field
// pads with blanks, as dBase does ("       5", never "00000005"). The binary integers (I, +)
// stay integers.
TFieldType KeyFieldType(const TDbfFieldDef& field) { return field.Traits().KeyType; }

}  // namespace

TDbfParser::TDbfParser(TDbfFile* dbfFile) : DbfFile_(dbfFile) {
  // The words must exist before ApplyCodePageCase, which looks up "upper" and "lower" among them.
  RegisterWords();
  ApplyCodePageCase();
}

// Undefines the field words while FieldVars_, whose storage they point at, still exists.
TDbfParser::~TDbfParser() { TDbfParser::ClearProgram(); }

void TDbfParser::RegisterWords() {
  // Duplicates are allowed because one name is registered for several argument signatures: + for
  // strings and floats, and STR for three number kinds.
  MutableWords().SetAllowDuplicates(true);
  AddWord(std::make_unique<TLeftBracket>("("));
  AddWord(std::make_unique<TRightBracket>(")"));
  AddWord(std::make_unique<TComma>(std::string(1, ArgSeparator())));
  AddWord(std::make_unique<TFunction>("+", "SS", vkString, nullptr, 40));
  AddWord(std::make_unique<TFunction>("+", "FF", vkFloat, AddFloats, 40));
  AddWord(TableFunction("STR", "FNN", 1, StrOfFloat, StrOfFloatWidth));
  AddWord(TableFunction("STR", "INN", 1, StrOfInteger, StrOfIntegerWidth));
  AddWord(TableFunction("STR", "JNN", 1, StrOfSmallInt, StrOfSmallIntWidth));
  AddWord(TableFunction("DTOS", "D", 1, DateToDigits, FixedWidth<8>));
  AddWord(TableFunction("SUBSTR", "SNN", 3, SubText, SubTextWidth));
  for (std::unique_ptr<TExprWord>& word : MakeDBaseWords()) AddWord(std::move(word));
  // RECNO reads RecordNumber_ when it runs, not the record, so the caller must set it for each
  // record.
  AddWord(std::make_unique<TRunTimeFunction>("RECNO", "", vkFloat, RecordNumberValue, &RecordNumber_));
  AddWord(std::make_unique<TRunTimeFunction>("DELETED", "", vkBoolean, DeletedValue, &DeletedFlag_));
}

void TDbfParser::ApplyCodePageCase() {
  TCodePageCase maps;
  const int codePage = DbfFile_ != nullptr ? DbfFile_->TableCodePage() : 0;
  // Falls back to ASCII-only maps when the table has no code page or CodePageCase does not support
  // it.
  if (codePage <= 0 || !CodePageCase(codePage, maps)) CodePageCase(0, maps);  // ASCII letters only
  for (const char* name : {"upper", "lower"}) {
    const int32_t index = Words().IndexOfName(name);
    // The dynamic_cast gives null for a word of that name that is not a case function, and then
    // that word is left alone.
    auto* word = index >= 0 ? dynamic_cast<TCaseFunction*>(Words().Items(index)) : nullptr;
    if (word != nullptr) word->SetCodePageMaps(word->ToUpper() ? maps.ToUpper : maps.ToLower, maps.Lead);
  }
}

bool TDbfParser::BindValueName(const std::string& name) {
  // Answers false for a name that is not a field, instead of throwing as BindUnknownName would.
  if (DbfFile_ == nullptr || DbfFile_->FindField(name) == nullptr) return false;
  BindUnknownName(name);
  return true;
}

bool TDbfParser::ProgramUses(TExprEvaluator evaluator) const {
  for (const TExprNode* node = ProgramHead(); node != nullptr; node = node->Next) {
    if (node->Evaluator == evaluator) return true;
  }
  return false;
}

bool TDbfParser::KeyDependsOnRecordOnly() const {
  // RECNO's value comes from RecordNumber_, not from the record bytes, so a program that uses it,
  // or TodayValue, is not a function of the record alone.
  return !ProgramUses(RecordNumberValue) && !ProgramUses(TodayValue);
}

void TDbfParser::BindUnknownName(const std::string& name) {
  TDbfFieldDef* fieldDef = DbfFile_ != nullptr ? DbfFile_->FindField(name) : nullptr;
  if (fieldDef == nullptr) throw EDbfFile(Format(DbfStr::IndexBasedOnUnknownField, name.c_str()));
  std::unique_ptr<TFieldVar> variable;
  // The switch goes by the key type, not the stored type, so N and F fields bind as floats. Each
  // Bind call is given the address of the new variable's storage.
  switch (KeyFieldType(*fieldDef)) {
    case ftString: {
      variable = std::make_unique<TStringFieldVar>(fieldDef, DbfFile_);
      BindStringVariable(name, static_cast<const char**>(variable->StorageAddress()), fieldDef->Size());
      break;
    }
    case ftSmallint:
      variable = std::make_unique<TSmallIntFieldVar>(fieldDef, DbfFile_);
      BindSmallIntVariable(name, static_cast<int16_t*>(variable->StorageAddress()));
      break;
    case ftInteger:
    case ftAutoInc:
      variable = std::make_unique<TIntegerFieldVar>(fieldDef, DbfFile_);
      BindIntegerVariable(name, static_cast<int32_t*>(variable->StorageAddress()));
      break;
    case ftBoolean:
      variable = std::make_unique<TBooleanFieldVar>(fieldDef, DbfFile_);
      BindBooleanVariable(name, static_cast<uint8_t*>(variable->StorageAddress()));
      break;
    case ftFloat:
    case ftCurrency:  // FoxPro's Y: the codec gives its amount as a double
      variable = std::make_unique<TFloatFieldVar>(fieldDef, DbfFile_);
      BindFloatVariable(name, static_cast<double*>(variable->StorageAddress()));
      break;
    case ftDate:
    case ftDateTime:
      variable = std::make_unique<TDateTimeFieldVar>(fieldDef, DbfFile_);
      BindDateTimeVariable(name, static_cast<double*>(variable->StorageAddress()));
      break;
    case ftLargeint:
      variable = std::make_unique<TLargeIntFieldVar>(fieldDef, DbfFile_);
      BindLargeIntVariable(name, static_cast<int64_t*>(variable->StorageAddress()));
      break;
    default:
      throw EDbfFile(Format(DbfStr::InvalidFieldTypeForIndex, name.c_str()));
  }
  // The word is defined: keep its storage with it. Should this fail, take the word back out.
  try {
    // If this throws, the variable is destroyed. The word is undefined first, so it is never left
    // pointing at freed storage.
    FieldVars_.emplace_back(name, std::move(variable));
  } catch (...) {
    ReplaceOrUndefine(name, nullptr);
    throw;
  }
}

TValueKind TDbfParser::CompiledKind() const {
  return IsExpression_ ? TCustomExpressionParser::CompiledKind() : SingleFieldKind_;
}

void TDbfParser::ClearProgram() {
  TCustomExpressionParser::ClearProgram();
  // The words go first: each refers to the storage of its field variable.
  for (auto& entry : FieldVars_) {
    // An entry with an empty name is the TDeletionFlagVar, which has no word of its own.
    if (!entry.first.empty()) ReplaceOrUndefine(entry.first, nullptr);
  }
  FieldVars_.clear();
  KeyExpression_.clear();
  KeyLength_ = 0;
  SingleFieldKind_ = vkUnknown;
}

void TDbfParser::SetDbfFile(TDbfFile* dbfFile) {
  // The same file keeps the compiled program and the code-page maps it has.
  if (dbfFile == DbfFile_) return;
  ClearProgram();
  DbfFile_ = dbfFile;
  ApplyCodePageCase();
}

void TDbfParser::CompileKey(const std::string& text, bool isExpression) {
  ClearProgram();
  // ClearProgram leaves IsExpression_ alone, so it is set here, before CompiledKind is consulted.
  IsExpression_ = isExpression;
  try {
    if (isExpression) {
      Compile(text);
      if (ProgramUses(DeletedValue)) {
        // This entry is not named, so KeyFromRecord loads DeletedFlag_ from each record only when
        // DELETED is used.
        FieldVars_.emplace_back(std::string(), std::make_unique<TDeletionFlagVar>(&DeletedFlag_));
      }
      if (CompiledKind() == vkString) {
        // The width of the expression, whatever the record holds: dBase's key length.
        KeyLength_ = ResultWidth();
        // A negative ResultWidth means the width depends on the values, and a key needs one fixed
        // width.
        if (KeyLength_ < 0) throw EParserException(PrsStr::KeyWidthVaries);
        if (KeyLength_ > TDynamicType::kMaxCapacity) throw EParserException(PrsStr::ValueTooLong);
      }
    } else {
      BindUnknownName(text);
      const TFieldVar& variable = *FieldVars_.front().second;
      SingleFieldKind_ = variable.FieldKind();
      // The key length of a string field is the field size, so a C field of 10 bytes gives 10.
      if (SingleFieldKind_ == vkString) KeyLength_ = DbfFile_->FindField(text)->Size();
    }
    // Kinds of fixed width override the length; for example, vkInteger gives 4. vkString keeps the
    // width found above, and any unknown kind gives 0.
    switch (CompiledKind()) {
      case vkBoolean: KeyLength_ = 1; break;
      case vkInteger: KeyLength_ = 4; break;
      case vkSmallInt: KeyLength_ = 2; break;
      case vkLargeInt:
      case vkFloat:
      case vkDateTime: KeyLength_ = 8; break;
      case vkString: break;
      default: KeyLength_ = 0; break;
    }
    KeyExpression_ = text;
  } catch (...) {
    // On any failure nothing half-compiled stays behind: the program, the variables and
    // KeyExpression_ are all empty again.
    ClearProgram();
    throw;
  }
}

const uint8_t* TDbfParser::KeyFromRecord(const uint8_t* record) {
  for (auto& entry : FieldVars_) entry.second->LoadFromRecord(record);
  // An expression, or a parser with no bound variables, runs the program and answers its result
  // buffer.
  if (IsExpression_ || FieldVars_.empty()) {
    Run();
    return ResultBuffer();
  }
  TFieldVar& variable = *FieldVars_.front().second;
  if (variable.FieldKind() == vkString) {
    // For a string field the answer points into the caller's record and is valid only while that
    // buffer is.
    return reinterpret_cast<const uint8_t*>(*static_cast<const char**>(variable.StorageAddress()));
  }
  // For other kinds the answer is the variable's own storage, which the next call overwrites.
  return static_cast<const uint8_t*>(variable.StorageAddress());
}
