// Field values of FoxPro-layout tables (dbf_foxpro.h): the null bits of _NullFlags and the
// types FoxPro stores its own way. The codec (dbf_codec.h) asks these first for every field of
// such a table and does the rest (text, numbers as text, dates, logicals, 10-digit memo
// references) as for any table.
//
// Value buffers: I int32; B double; Y double (the ten-thousandths divided out; values beyond
// 2^53 ten-thousandths lose their last digits); T the framework's date-time double; 4-byte
// memo fields int32 (the block number, whatever the type asked for, as for the binary letters
// of dBase); V ftString text + NUL (Size + 1 bytes); Q ftVarBytes a 16-bit length and the bytes
// (Size + 2), or ftString bytes + NUL; _NullFlags ftBytes (Size bytes).
//
// Null: a field whose null bit is set holds no value, whatever its bytes. A field with a null
// bit that is clear holds a value, also an empty text. Fields without a null bit follow the
// usual rules (blank = no value); an I, B or Y field without one always holds a number.
// Writing no value to a field with a null bit sets the bit and blanks the field (zeros for the
// binary types). A memo field of digits given block 0 (or no value) as an ftInteger is left
// blank, FoxPro's own form of "no memo" (readers take ten zeros for a reference to follow).
#pragma once

#include <cstdint>

#include "platform/data/db.h"

class TDbfFieldDef;

// True when the field was read here, with the answer (the field holds a value) in `holds`;
// false leaves the field to the general codec (its null bit is clear then).
bool DecodeFoxProField(const TDbfFieldDef& field, TFieldType type, void* value, const uint8_t* record, bool& holds);
// True when the field was written here; false leaves the value (which is not "no value" for a
// nullable field) to the general codec, after which the caller clears the null bit.
bool EncodeFoxProField(const TDbfFieldDef& field, TFieldType type, uint8_t* record, const void* value);
