#include "expr/dbf_parser.h"

#include <cstring>

#include "dbf/dbf_codec.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_fields.h"
#include "dbf/dbf_str.h"
#include "expr/dbf_parser_funcs.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

// ---- field variables ----

void TStringFieldVar::LoadFromRecord(const uint8_t* record) {
  Text = record != nullptr ? reinterpret_cast<const char*>(record + FieldDef->RecordOffset) : nullptr;
}

template <class T, TValueKind Kind>
void TDecodedFieldVar<T, Kind>::LoadFromRecord(const uint8_t* record) {
  // A number variable also stands for an N or F field that the table types as a whole number.
  TFieldType type = FieldDef->FieldType();
  if constexpr (Kind == vkFloat) type = type == ftCurrency ? ftCurrency : ftFloat;
  if (!DecodeField(*FieldDef, type, &Value, record)) Value = 0;
}

template class TDecodedFieldVar<double, vkFloat>;
template class TDecodedFieldVar<int32_t, vkInteger>;
template class TDecodedFieldVar<int16_t, vkSmallInt>;
template class TDecodedFieldVar<int64_t, vkLargeInt>;
template class TDecodedFieldVar<int16_t, vkBoolean>;

void TDateTimeFieldVar::LoadFromRecord(const uint8_t* record) {
  if (FieldDef->FieldType() == ftDate) {
    int32_t dayNumber = 0;
    Value = DecodeField(*FieldDef, ftDate, &dayNumber, record)
                ? static_cast<double>(dayNumber) - kDateTimeEpochDay
                : 0.0;
  } else {
    double milliseconds = 0;
    Value = DecodeField(*FieldDef, FieldDef->FieldType(), &milliseconds, record)
                ? milliseconds / static_cast<double>(kMillisecondsPerDay) - kDateTimeEpochDay
                : 0.0;
  }
}

// ---- the parser ----

namespace {

// The type a field has in a key. dBase's number fields (N, F) are numbers with a decimal point
// in every expression, whatever type the table file's UseFloatFields setting gives their values:
// a key must come out the same in every process that opens the table, and STR of such a field
// pads with blanks, as dBase does ("       5", never "00000005"). The binary integers (I, +)
// stay integers.
TFieldType KeyFieldType(const TDbfFieldDef& field) {
  const TFieldType type = field.FieldType();
  const char letter = field.NativeFieldType();
  const bool wholeNumber = type == ftSmallint || type == ftInteger || type == ftLargeint;
  return (letter == 'N' || letter == 'F') && wholeNumber ? ftFloat : type;
}

}  // namespace

TDbfParser::TDbfParser(TDbfFile* dbfFile) : DbfFile_(dbfFile) { RegisterWords(); }

TDbfParser::~TDbfParser() { TDbfParser::ClearProgram(); }

void TDbfParser::RegisterWords() {
  MutableWords().SetAllowDuplicates(true);
  AddWord(std::make_unique<TLeftBracket>("("));
  AddWord(std::make_unique<TRightBracket>(")"));
  AddWord(std::make_unique<TComma>(std::string(1, ArgSeparator())));
  AddWord(std::make_unique<TFunction>("+", "SS", vkString, nullptr, 40));
  AddWord(std::make_unique<TFunction>("+", "FF", vkFloat, AddFloats, 40));
  AddWord(std::make_unique<TFunction>("STR", "", "FII", 1, vkString, StrOfFloat));
  AddWord(std::make_unique<TFunction>("STR", "", "III", 1, vkString, StrOfInteger));
  AddWord(std::make_unique<TFunction>("STR", "", "JII", 1, vkString, StrOfSmallInt));
  AddWord(std::make_unique<TFunction>("DTOS", "", "D", 1, vkString, DateToDigits));
  AddWord(std::make_unique<TFunction>("SUBSTR", "", "SII", 3, vkString, SubText));
}

void TDbfParser::BindUnknownName(const std::string& name) {
  TDbfFieldDef* fieldDef = DbfFile_ != nullptr ? DbfFile_->FindField(name) : nullptr;
  if (fieldDef == nullptr) throw EDbfFile(Format(DbfStr::IndexBasedOnUnknownField, name.c_str()));
  std::unique_ptr<TFieldVar> variable;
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
  for (auto& entry : FieldVars_) ReplaceOrUndefine(entry.first, nullptr);
  FieldVars_.clear();
  KeyExpression_.clear();
  KeyLength_ = 0;
  SingleFieldKind_ = vkUnknown;
}

void TDbfParser::SetDbfFile(TDbfFile* dbfFile) {
  if (dbfFile != DbfFile_) ClearProgram();
  DbfFile_ = dbfFile;
}

void TDbfParser::CompileKey(const std::string& text, bool isExpression) {
  ClearProgram();
  IsExpression_ = isExpression;
  try {
    if (isExpression) {
      Compile(text);
      if (CompiledKind() == vkString) {
        // Measure the key on record 1 (zeros when the table has none), read into a buffer of
        // our own: the table's prior image may hold a record being edited.
        const uint8_t* sample = nullptr;
        if (DbfFile_ != nullptr && DbfFile_->RecordLength() > 0) {
          SampleRecord_.assign(static_cast<size_t>(DbfFile_->RecordLength()), 0);
          DbfFile_->FetchPage(1, SampleRecord_.data());
          sample = SampleRecord_.data();
        }
        const char* key = reinterpret_cast<const char*>(KeyFromRecord(sample));
        KeyLength_ = static_cast<int32_t>(strnlen(key, static_cast<size_t>(ResultCapacity())));
      }
    } else {
      BindUnknownName(text);
      const TFieldVar& variable = *FieldVars_.front().second;
      SingleFieldKind_ = variable.FieldKind();
      if (SingleFieldKind_ == vkString) KeyLength_ = DbfFile_->FindField(text)->Size();
    }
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
    ClearProgram();
    throw;
  }
}

const uint8_t* TDbfParser::KeyFromRecord(const uint8_t* record) {
  for (auto& entry : FieldVars_) entry.second->LoadFromRecord(record);
  if (IsExpression_ || FieldVars_.empty()) {
    Run();
    return ResultBuffer();
  }
  TFieldVar& variable = *FieldVars_.front().second;
  if (variable.FieldKind() == vkString) {
    return reinterpret_cast<const uint8_t*>(*static_cast<const char**>(variable.StorageAddress()));
  }
  return static_cast<const uint8_t*>(variable.StorageAddress());
}
