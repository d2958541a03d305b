/*
 * Answers FoxPro-specific questions about a table's fields and version byte. AssignNullFlagBits
 * hands out bits of the _NullFlags field in the same order that NullFlagBitsNeeded counts them.
 * FoxProVersionFor picks the version byte a new table gets from its fields.
 */
#include "dbf/dbf_foxpro.h"

#include <strings.h>

#include "dbf/dbf_fieldtraits.h"
#include "dbf/dbf_fields.h"

bool IsFoxProVersion(uint8_t version) {
  return version == FoxPro::kVersionVisualFoxPro || version == FoxPro::kVersionAutoIncrement ||
         version == FoxPro::kVersionVarying || version == FoxPro::kVersionFoxPro2 || version == FoxPro::kVersionFoxBase;
}

bool IsFoxProMemoLetter(char letter) { return FieldTraitsOf(letter, true).Memo; }

bool IsNullFlagsField(const TDbfFieldDef& field) {
  return field.NativeFieldType() == FoxPro::kNullFlagsLetter && field.IsSystemField() &&
         strcasecmp(field.FieldName().c_str(), FoxPro::kNullFlagsName) == 0;
}

// System fields, the _NullFlags field among them, need no bit, while a nullable varying field
// needs two.
int32_t NullFlagBitsNeeded(const TDbfFieldDefs& fields) {
  int32_t bits = 0;
  for (int32_t k = 0; k < fields.Count(); ++k) {
    const TDbfFieldDef& field = fields.Items(k);
    if (field.IsSystemField()) continue;
    if (field.IsVaryingType()) ++bits;
    if (field.FieldFlags & FoxPro::kFieldNullable) ++bits;
  }
  return bits;
}

void AssignNullFlagBits(TDbfFieldDefs& fields) {
  const TDbfFieldDef* flags = nullptr;
  for (int32_t k = 0; k < fields.Count() && !flags; ++k)
    if (IsNullFlagsField(fields.Items(k))) flags = &fields.Items(k);
  const int32_t available = flags ? flags->Size() * 8 : 0;
  int32_t next = 0;
  // take returns -1 once the _NullFlags bytes run out, or at once when the table has no such
  // field.
  auto take = [&]() { return next < available ? next++ : -1; };
  // Bits go in field order, a field's varying bit before its null bit: a nullable varying field
  // followed by a nullable fixed one get VaryingBit 0 and NullBit 1, then NullBit 2.
  for (int32_t k = 0; k < fields.Count(); ++k) {
    TDbfFieldDef& field = fields.Items(k);
    // Every field is reset first, system fields included, so a second call leaves no stale bits.
    field.NullBit = field.VaryingBit = -1;
    field.NullFlagsOffset = flags ? flags->RecordOffset : 0;
    if (field.IsSystemField()) continue;
    if (field.IsVaryingType()) field.VaryingBit = take();
    if (field.FieldFlags & FoxPro::kFieldNullable) field.NullBit = take();
  }
}

uint8_t FoxProVersionFor(TFileLevel level, const TDbfFieldDefs& fields) {
  bool memo = false, autoIncrement = false, varying = false;
  for (int32_t k = 0; k < fields.Count(); ++k) {
    const TDbfFieldDef& field = fields.Items(k);
    memo = memo || field.IsMemoType();
    autoIncrement = autoIncrement || field.IsAutoIncrement();
    varying = varying || field.IsVaryingType() || field.NativeFieldType() == 'W';
  }
  // FoxPro 2 tables choose only by memo fields; Visual FoxPro ignores memos and prefers the
  // varying byte over the autoincrement one.
  if (level == flFoxPro) return memo ? FoxPro::kVersionFoxPro2 : FoxPro::kVersionNoMemo;
  if (varying) return FoxPro::kVersionVarying;
  return autoIncrement ? FoxPro::kVersionAutoIncrement : FoxPro::kVersionVisualFoxPro;
}
