// The FoxPro-family table layout: FoxPro 2.x (version byte 0xF5, FoxBASE 0xFB) and Visual
// FoxPro (0x30; 0x31 with autoincrement fields, 0x32 with varying-length fields). All
// integers in the header and descriptors are little-endian, as in every .dbf.
//
// File: header (32) | descriptors (32 each) | 0x0D | [Visual FoxPro: backlink (263)] | records
//
// Header, as dbf_format.h, but for:
//   OFFSET SIZE MEANING
//       28    1 table flags: 0x01 structural .cdx, 0x02 memo fields, 0x04 database container
//       29    1 code-page mark (dbf_lang.h: CodePageOfFoxProMark)
//
// Field descriptor (32 bytes):
//    0  11 name, NUL-padded (10 written)
//   11   1 type letter (below)
//   12   4 the field's offset in the record (0 from some writers; not relied on)
//   16   1 size
//   17   1 decimals
//   18   1 field flags: 0x01 system (hidden), 0x02 nullable, 0x04 binary (no code-page
//          translation), 0x0C autoincrement (on an I field)
//   19   4 autoincrement: the next value
//   23   1 autoincrement: the step
//
// Backlink: the relative path of the database container the table belongs to, NUL-padded;
// all zeros for a free table. FoxPro 2.x tables and some writers have none.
//
// Type letters and their stored forms (binary forms little-endian):
//   C text (flag 0x04: binary); N, F numbers as text; D "YYYYMMDD"; L T/F/?/blank
//   I 32-bit integer; B double; Y currency: 64-bit integer of ten-thousandths
//   T date-time: 32-bit Julian day number, then 32-bit milliseconds since midnight; all zero =
//     empty
//   M memo, G general, P picture, W blob: the memo's block number in the .fpt (dbf_fpt.h),
//     32-bit in 4-byte fields (Visual FoxPro), digits in 10-byte fields (FoxPro 2.x); 0 = none
//   V varying text, Q varying binary: `size` bytes; when the value is shorter, its length is in
//     the last byte and the field's varying-length bit is set
//   0 the hidden system field _NullFlags (below)
//
// _NullFlags: bits, from bit 0 of its first byte on, given out in descriptor order: a V or Q
// field takes its varying-length bit, then a nullable field its null bit (a field that is both
// takes two). A set null bit means the field holds no value, whatever its bytes say.
#pragma once

#include <cstdint>
#include <string>

#include "dbf/dbf_common.h"

class TDbfFieldDef;
class TDbfFieldDefs;

namespace FoxPro {
inline constexpr uint8_t kVersionVisualFoxPro = 0x30;
inline constexpr uint8_t kVersionAutoIncrement = 0x31;
inline constexpr uint8_t kVersionVarying = 0x32;
inline constexpr uint8_t kVersionFoxPro2 = 0xF5;  // with memo fields
inline constexpr uint8_t kVersionFoxBase = 0xFB;
// FoxPro 2.x writes a table without memo fields as the dBase III byte.
inline constexpr uint8_t kVersionNoMemo = 0x03;

inline constexpr int kTableFlags = 28;
inline constexpr uint8_t kTableHasCdx = 0x01;
inline constexpr uint8_t kTableHasMemo = 0x02;
inline constexpr uint8_t kTableIsDatabase = 0x04;
inline constexpr int kBacklinkSize = 263;

inline constexpr uint8_t kFieldSystem = 0x01;
inline constexpr uint8_t kFieldNullable = 0x02;
inline constexpr uint8_t kFieldBinary = 0x04;
inline constexpr uint8_t kFieldAutoIncrement = 0x0C;

inline constexpr char kNullFlagsLetter = '0';
inline constexpr const char* kNullFlagsName = "_NullFlags";

// Julian day number of framework day 0 (day 1 is 1 January of year 1).
inline constexpr int64_t kJulianDayOfDayZero = 1721425;
// A memo field of this size holds a 32-bit block number rather than digits.
inline constexpr int32_t kBinaryMemoSize = 4;
}  // namespace FoxPro

// True for the version bytes the FoxPro family writes in its own layout.
bool IsFoxProVersion(uint8_t version);

// Whether a type letter names a memo (kept in the .fpt) in a FoxPro-layout table.
bool IsFoxProMemoLetter(char letter);

// Whether `field` is the hidden _NullFlags field.
bool IsNullFlagsField(const TDbfFieldDef& field);
// Bits a table needs in _NullFlags for its fields (system fields take none).
int32_t NullFlagBitsNeeded(const TDbfFieldDefs& fields);
// Gives every field of a FoxPro-layout table its null and varying-length bits in the
// _NullFlags field (NullBit, VaryingBit, NullFlagsOffset): in descriptor order, as the layout
// describes. Without a _NullFlags field, or past its last bit, a field gets none.
void AssignNullFlagBits(TDbfFieldDefs& fields);

// Bit `bit` of the _NullFlags field at `offset` in `record`.
inline bool NullFlagBit(const uint8_t* record, int32_t offset, int32_t bit) {
  return (record[offset + bit / 8] >> (bit % 8)) & 1;
}
inline void SetNullFlagBit(uint8_t* record, int32_t offset, int32_t bit, bool on) {
  uint8_t& b = record[offset + bit / 8];
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  b = static_cast<uint8_t>(on ? b | mask : b & ~mask);
}

// The version byte of a new table of `level` (flFoxPro or flVisualFoxPro) with these fields.
uint8_t FoxProVersionFor(TFileLevel level, const TDbfFieldDefs& fields);
