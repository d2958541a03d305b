// The .dbf table file, byte by byte. All integers here are little-endian.
//
// File: fixed header | field descriptors | 0x0D | [level 7: field-properties area] | records | 0x1A
//
// Fixed header, all levels (32 bytes; 68 at level 7):
//   OFFSET SIZE MEANING
//        0    1 version byte: low three bits 3 = dBase III/IV, 4 = level 7; 0x30, 0x31, 0x32
//                Visual FoxPro, 0xF5 and 0xFB FoxPro (dbf_foxpro.h); bit 7 (0x80) set when a
//                dBase table has memo fields
//        1    3 date of last update: year - 1900 (mod 256), month, day
//        4    4 record count (unsigned; the engine counts records from the file size)
//        8    2 header length = offset of record 1
//       10    2 record length, deletion flag included
//       12   16 zero
//       28    1 production index flag (not 0: the table's .mdx exists); FoxPro: table flags
//       29    1 language driver id (0 = none; distinguishes dBase IV from III); FoxPro: the
//                code-page mark
//       30    2 zero
//       32   32 level 7 only: language driver name, NUL-padded (at most 31 characters)
//       64    4 level 7 only: zero
//
// Field descriptor, dBase III/IV (32 bytes):     Field descriptor, level 7 (48 bytes):
//   0  11 name, NUL-padded (10 written)          0  32 name, NUL-padded (31 written)
//  11   1 type letter                           32   1 type letter
//  16   1 size                                  33   1 size
//  17   1 decimals                              34   1 decimals
//  other  zero                                  40   4 next autoincrement value ('+')
//                                               other  zero
//
// Level-7 field-properties area (optional; offsets from its first byte; the codec below):
//   area header (16): 0 entry count (2), 2 offset of the first entry (2), 12 offset of the
//                     first data byte (2), 14 size of the area (2)
//   entry (15):       2 field number, 1-based (2), 4 kind (1: required, 2 minimum, 3 maximum,
//                     4 default), 5 the field's type code, 6 2 (reserved), 11 data offset (2),
//                     13 data length (2)
//
// The FoxPro family keeps the 32-byte header and 32-byte descriptors with more in them, and
// Visual FoxPro a 263-byte backlink after the terminator: dbf_foxpro.h. Tables of those version
// bytes laid out as level 7 (68/48) are read that way.
//
// Records: byte 0 is ' ' (live) or '*' (deleted), then the fields in descriptor order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "dbf/dbf_common.h"
#include "dbf/dbf_filenames.h"

namespace DbfHeader {
inline constexpr int kVersion = 0;
inline constexpr int kYear = 1;
inline constexpr int kMonth = 2;
inline constexpr int kDay = 3;
inline constexpr int kRecordCount = 4;
inline constexpr int kHeaderLength = 8;
inline constexpr int kRecordLength = 10;
inline constexpr int kMdxFlag = 28;
inline constexpr int kLanguageId = 29;
inline constexpr int kLanguageName = 32;
inline constexpr int kLanguageNameSize = 32;
inline constexpr int kSizeDBase3 = 32;
inline constexpr int kSizeDBase7 = 68;
static_assert(kLanguageName + kLanguageNameSize + 4 == kSizeDBase7);

inline constexpr uint8_t kTerminator = 0x0D;
inline constexpr uint8_t kEndMarker = 0x1A;
inline constexpr uint8_t kMemoMark = 0x80;
inline constexpr int kMaxFields = 4095;
}  // namespace DbfHeader

namespace DbfRecord {
inline constexpr uint8_t kLive = ' ';
inline constexpr uint8_t kDeleted = '*';
// A record whose deletion flag is neither was never written: a number an append took and never
// filled (a gap another program left), or bytes a writer reserved past the end.
inline constexpr bool IsWritten(uint8_t flag) { return flag == kLive || flag == kDeleted; }
}  // namespace DbfRecord

// One descriptor as stored.
struct TFieldDescriptor {
  std::string Name;        // up to the first NUL, as stored (not upper-cased)
  char Type = 0;           // type letter as stored
  uint8_t Size = 0;
  uint8_t Decimals = 0;
  uint32_t NextCounter = 0;  // level 7 and FoxPro layouts only
  uint8_t Flags = 0;         // FoxPro layout only: field flags (dbf_foxpro.h)
  uint8_t Step = 0;          // FoxPro layout only: autoincrement step
  uint32_t Displacement = 0; // FoxPro layout only: the field's offset in the record
};

// Layout facts of a level: header and descriptor sizes, where a descriptor keeps things, and
// what else the header holds. A table is read in the layout its bytes have, which for some
// FoxPro version bytes is an older one than its level's (dbf_dbffile.cpp): questions about the
// bytes go to the layout, questions about the level to TLevelTraits.
struct TDbfLayout {
  int HeaderSize;      // fixed header
  int DescriptorSize;
  int NameSize;        // bytes of the name slot
  int MaxNameLength;   // characters written
  int TypeOffset;
  int SizeOffset;
  int DecimalsOffset;
  int CounterOffset;   // -1 when the level keeps no counter
  int FlagsOffset = -1;         // FoxPro layout: field flags, autoincrement step, and the
  int StepOffset = -1;          // field's offset in the record; -1 elsewhere
  int DisplacementOffset = -1;
  bool FoxPro = false;          // the FoxPro-family layout (type letters as FoxPro reads them)
  uint8_t NewVersion = 0;       // version byte a new dBase table starts from (FoxPro: dbf_foxpro.h)
  bool LanguageDriverName = false;  // bytes 32-63 name the language driver (level 7)
  bool FieldProperties = false;     // a field-properties area may follow the terminator (level 7)
  const char* MemoExtension = DbfExt::kDbt;
  int32_t MemoBlockSize = 512;      // of a new memo file

  // Offset of the byte after the terminator of `fieldCount` descriptors.
  int32_t DescriptorsEnd(int32_t fieldCount) const { return HeaderSize + DescriptorSize * fieldCount + 1; }
};

inline constexpr TDbfLayout kLayoutDBase3 = {32, 32, 11, 10, 11, 16, 17, -1, -1, -1, -1, false, 0x03};
inline constexpr TDbfLayout kLayoutDBase7 = {68, 48, 32, 31, 32, 33, 34, 40, -1, -1, -1, false, 0x04, true, true};
inline constexpr TDbfLayout kLayoutFoxPro = {32, 32, 11, 10, 11, 16, 17, 19, 18, 23, 12, true, 0, false, false,
                                             DbfExt::kFpt, 64};

// What a level means, asked by name instead of by comparing levels. FoxPro tables read in an
// older layout keep their level, so the dBase answers of the FoxPro rows are those of the
// layout such a table is read in (the memo mark and .dbt style of dBase IV).
struct TLevelTraits {
  TFileLevel Level;
  const char* Name;             // as tools show it
  int32_t FormatLevel;          // the dataset's number for it: 3, 4, 7, 25 (FoxPro), 30 (Visual FoxPro)
  const TDbfLayout* Layout;     // of new tables
  uint8_t MemoMark;             // OR-ed into a dBase-layout version byte when the table has memo fields
  bool DBase3Memos;             // new .dbt memos in dBase III's layout unless the version byte announces one
  bool NoLanguageDriver;        // tables carry no language driver (dBase III: byte 29 is 0, and their
                                // indexes sort byte-wise without one)
  bool LanguageIdOnly;          // the code page is told by byte 29 alone
  bool LanguageDriverName;      // the language driver is named in the header (level 7)
  bool NullFlags;               // fields may lack a value (_NullFlags) and 4-byte memo references
  bool Backlink;                // a database-container backlink follows the terminator
  bool MemoTableFlag;           // the table flags mark a table with memo fields
};

// The traits of `level`.
const TLevelTraits& LevelTraits(TFileLevel level);
// The level of a dataset format number; dBase IV for a number no level has.
TFileLevel LevelOfFormat(int32_t formatLevel);

// The layout a new table of `level` is written in.
inline const TDbfLayout& LayoutOf(TFileLevel level) { return *LevelTraits(level).Layout; }

// The layout tables of a FoxPro version byte were read in before the FoxPro layout was known
// (level 7 for 0x30 and 0xF5, dBase III for 0xFB), tried when the FoxPro layout does not fit
// their bytes; none for the other bytes.
const TDbfLayout* EarlierLayoutOf(uint8_t version);

// Recognises the level from the version byte and the language driver byte; false for a
// version byte the engine does not accept.
bool DetectLevel(uint8_t version, uint8_t languageId, TFileLevel& level);

// Decodes a descriptor from `size` bytes at `bytes` (at least the layout's descriptor size;
// shorter input decodes as if padded with zeros).
TFieldDescriptor DecodeDescriptor(const uint8_t* bytes, size_t size, const TDbfLayout& layout);
// Encodes into exactly layout.DescriptorSize bytes at `bytes`, all other bytes zero.
void EncodeDescriptor(const TFieldDescriptor& descriptor, const TDbfLayout& layout, uint8_t* bytes);


// --- the level-7 field-properties area ------------------------------------------------------
//
// Area header (16 bytes): 0 entry count (u16), 2 offset of the first entry (u16), 12 offset of
// the first data byte (u16), 14 size of the area (u16); the rest zero. Entry (15 bytes): 2 field
// number, 1-based (u16), 4 kind, 5 the field's type code, 6 reserved (2 as written), 11 offset
// of the entry's data (u16), 13 length of the data (u16). Offsets count from the area's first
// byte. Only the entry count and first-entry offset of the area header, and the field number,
// kind, data offset and data length of an entry, are read back.
namespace DbfProperties {
inline constexpr int kAreaHeaderSize = 16;
inline constexpr int kEntrySize = 15;
inline constexpr uint8_t kRequired = 1;
inline constexpr uint8_t kMinimum = 2;
inline constexpr uint8_t kMaximum = 3;
inline constexpr uint8_t kDefault = 4;
}  // namespace DbfProperties

struct TPropertyAreaHeader {
  uint16_t EntryCount = 0;
  uint16_t FirstEntry = 0;
  uint16_t DataStart = 0;  // written, not read back
  uint16_t AreaSize = 0;   // written, not read back
  bool operator==(const TPropertyAreaHeader&) const = default;
};

struct TPropertyEntry {
  uint16_t Field = 0;
  uint8_t Kind = 0;
  uint8_t TypeCode = 0;  // written, not read back
  uint16_t DataOffset = 0;
  uint16_t DataLength = 0;
  bool operator==(const TPropertyEntry&) const = default;
};

// The decoders give nullopt when their piece does not lie whole before `end`; the encoders
// write every byte of their piece and raise an assertion failure when it does not fit.
std::optional<TPropertyAreaHeader> DecodePropertyAreaHeader(const uint8_t* bytes, const uint8_t* end);
void EncodePropertyAreaHeader(const TPropertyAreaHeader& header, uint8_t* bytes, const uint8_t* end);
std::optional<TPropertyEntry> DecodePropertyEntry(const uint8_t* bytes, const uint8_t* end);
void EncodePropertyEntry(const TPropertyEntry& entry, uint8_t* bytes, const uint8_t* end);

// --- the _DBASELOCK field -------------------------------------------------------------------
//
// 0 lock counter (u16), 2 hour, 3 minute, 4 second, 5 year - 1900 (modulo 256), 6 month, 7 day,
// 8 to the end of the field the name of the computer that stamped it, blank-padded.
namespace DbfLockField {
inline constexpr char kName[] = "_DBASELOCK";
inline constexpr int kMinSize = 8;
}  // namespace DbfLockField

struct TLockStamp {
  uint16_t Count = 0;
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;
  uint8_t Year = 0;  // year - 1900, modulo 256
  uint8_t Month = 0;
  uint8_t Day = 0;
  std::string Computer;  // as stored, blanks included
  bool operator==(const TLockStamp&) const = default;
};

// [field, end) is the whole field. Decode: nullopt when it is shorter than kMinSize. Encode: the
// name is cut to the field and blank-padded to its end.
std::optional<TLockStamp> DecodeLockStamp(const uint8_t* field, const uint8_t* end);
void EncodeLockStamp(const TLockStamp& stamp, uint8_t* field, const uint8_t* end);
