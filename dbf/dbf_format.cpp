/*
 * Reads and writes the fixed pieces of a .dbf file: level facts, version-byte recognition, field
 * descriptors, the level-7 field-properties area and the _DBASELOCK stamp. A level array indexed
 * by the level's enum value answers level questions. A layout struct gives the offsets where the
 * descriptor codec places each item, so one pair of functions serves every layout. The property
 * and lock-stamp codecs check their piece against an end pointer first.
 */
#include "dbf/dbf_format.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dbf/dbf_endian.h"
#include "platform/system/exceptions.h"

namespace {

// One row per level in enum order, because LevelTraits indexes this array by the level's value and
// LevelsInOrder checks that at compile time. The FoxPro rows keep dBase IV's 0x88 memo mark.
constexpr TLevelTraits kLevels[] = {
    // Level, name, format, layout, memo mark, dBase III memos, no language driver, id only,
    // driver name, nulls, backlink, memo table flag
    {flDBase3, "dBase III", 3, &kLayoutDBase3, 0x80, true, true, true, false, false, false, false},
    {flDBase4, "dBase IV", 4, &kLayoutDBase3, 0x88, false, false, true, false, false, false, false},
    {flDBase7, "level 7", 7, &kLayoutDBase7, 0x88, false, false, false, true, false, false, false},
    {flFoxPro, "FoxPro", 25, &kLayoutFoxPro, 0x88, false, false, false, false, false, false, false},
    {flVisualFoxPro, "Visual FoxPro", 30, &kLayoutFoxPro, 0x88, false, false, false, false, true, true, true},
};

constexpr bool LevelsInOrder() {
  for (size_t k = 0; k < std::size(kLevels); ++k)
    if (kLevels[k].Level != static_cast<TFileLevel>(k)) return false;
  return true;
}
static_assert(LevelsInOrder());

}  // namespace

const TLevelTraits& LevelTraits(TFileLevel level) {
  const size_t k = static_cast<size_t>(level);
  // A value past the array falls back to the dBase IV row, as LevelOfFormat does for an unknown
  // number.
  return k < std::size(kLevels) ? kLevels[k] : kLevels[flDBase4];
}

// Linear search over the format numbers: for example, 25 gives flFoxPro, and 5, which no row has,
// gives flDBase4.
TFileLevel LevelOfFormat(int32_t formatLevel) {
  for (const TLevelTraits& traits : kLevels)
    if (traits.FormatLevel == formatLevel) return traits.Level;
  return flDBase4;
}

const TDbfLayout* EarlierLayoutOf(uint8_t version) {
  if (version == 0xFB) return &kLayoutDBase3;
  if (version == 0x30 || version == 0xF5) return &kLayoutDBase7;
  return nullptr;
}

bool DetectLevel(uint8_t version, uint8_t languageId, TFileLevel& level) {
  // FoxPro's version bytes first: 0xFB would otherwise pass for a dBase III byte.
  if (version == 0x30 || version == 0x31 || version == 0x32) {
    level = flVisualFoxPro;
  } else if (version == 0xF5 || version == 0xFB) {
    level = flFoxPro;
  } else if ((version & 7) == 3) {
    level = languageId == 0 ? flDBase3 : flDBase4;
  } else if ((version & 7) == 4) {
    level = flDBase7;
  } else {
    return false;
  }
  return true;
}

TFieldDescriptor DecodeDescriptor(const uint8_t* bytes, size_t size, const TDbfLayout& layout) {
  // Copies into a zeroed buffer big enough for the largest layout, so input shorter than the
  // descriptor reads as zero-padded and bytes past the layout's descriptor are ignored.
  uint8_t d[48] = {};
  static_assert(sizeof d >= static_cast<size_t>(kLayoutDBase7.DescriptorSize));
  std::memcpy(d, bytes, std::min(size, static_cast<size_t>(layout.DescriptorSize)));
  TFieldDescriptor out;
  const char* name = reinterpret_cast<const char*>(d);
  // strnlen bounds the name by its slot, so a name filling all 11 (or 32) bytes without a NUL
  // still stops at the slot's end.
  out.Name.assign(name, strnlen(name, static_cast<size_t>(layout.NameSize)));
  out.Type = static_cast<char>(d[static_cast<size_t>(layout.TypeOffset)]);
  out.Size = d[static_cast<size_t>(layout.SizeOffset)];
  out.Decimals = d[static_cast<size_t>(layout.DecimalsOffset)];
  if (layout.CounterOffset >= 0) out.NextCounter = GetLE32(d + layout.CounterOffset);
  if (layout.FlagsOffset >= 0) out.Flags = d[layout.FlagsOffset];
  if (layout.StepOffset >= 0) out.Step = d[layout.StepOffset];
  if (layout.DisplacementOffset >= 0) out.Displacement = GetLE32(d + layout.DisplacementOffset);
  return out;
}

void EncodeDescriptor(const TFieldDescriptor& descriptor, const TDbfLayout& layout, uint8_t* bytes) {
  // Zeroing first covers every byte the layout does not name. The name is cut to MaxNameLength,
  // one short of its slot in each layout, so a stored name keeps a NUL after it: 10 of 11 bytes,
  // or 31 of 32.
  std::memset(bytes, 0, static_cast<size_t>(layout.DescriptorSize));
  size_t n = std::min(descriptor.Name.size(), static_cast<size_t>(layout.MaxNameLength));
  std::memcpy(bytes, descriptor.Name.data(), n);
  bytes[layout.TypeOffset] = static_cast<uint8_t>(descriptor.Type);
  bytes[layout.SizeOffset] = descriptor.Size;
  bytes[layout.DecimalsOffset] = descriptor.Decimals;
  if (layout.CounterOffset >= 0) PutLE32(bytes + layout.CounterOffset, descriptor.NextCounter);
  if (layout.FlagsOffset >= 0) bytes[layout.FlagsOffset] = descriptor.Flags;
  if (layout.StepOffset >= 0) bytes[layout.StepOffset] = descriptor.Step;
  if (layout.DisplacementOffset >= 0) PutLE32(bytes + layout.DisplacementOffset, descriptor.Displacement);
}

namespace {

// Compares the room left between the two pointers with the size needed; p past end gives a
// negative difference and so false.
bool Holds(const uint8_t* p, const uint8_t* end, int size) { return end - p >= size; }

void Require(const uint8_t* p, const uint8_t* end, int size) {
  if (!Holds(p, end, size)) RaiseAssertion();
}

namespace PropertyArea {
constexpr int kEntryCount = 0;
constexpr int kFirstEntry = 2;
constexpr int kDataStart = 12;
constexpr int kAreaSize = 14;
}  // namespace PropertyArea

namespace PropertyEntry {
// Offsets within an entry; the data length ends at byte 15, the entry's size, and bytes 0-1 and
// 7-10 are left zero by the encoder.
constexpr int kField = 2;
constexpr int kKind = 4;
constexpr int kTypeCode = 5;
constexpr int kReservedTwo = 6;  // written 2
constexpr int kDataOffset = 11;
constexpr int kDataLength = 13;
}  // namespace PropertyEntry

namespace LockStamp {
constexpr int kCount = 0;
constexpr int kHour = 2;
constexpr int kMinute = 3;
constexpr int kSecond = 4;
constexpr int kYear = 5;
constexpr int kMonth = 6;
constexpr int kDay = 7;
constexpr int kComputer = 8;
// The computer name starts right after the fixed bytes, so a field of exactly kMinSize has an
// empty name.
static_assert(kComputer == DbfLockField::kMinSize);
}  // namespace LockStamp

}  // namespace

std::optional<TPropertyAreaHeader> DecodePropertyAreaHeader(const uint8_t* bytes, const uint8_t* end) {
  if (!Holds(bytes, end, DbfProperties::kAreaHeaderSize)) return std::nullopt;
  TPropertyAreaHeader h;
  h.EntryCount = GetLE16(bytes + PropertyArea::kEntryCount);
  h.FirstEntry = GetLE16(bytes + PropertyArea::kFirstEntry);
  h.DataStart = GetLE16(bytes + PropertyArea::kDataStart);
  h.AreaSize = GetLE16(bytes + PropertyArea::kAreaSize);
  return h;
}

void EncodePropertyAreaHeader(const TPropertyAreaHeader& h, uint8_t* bytes, const uint8_t* end) {
  Require(bytes, end, DbfProperties::kAreaHeaderSize);
  // Bytes 4-11 of the header carry nothing and stay zero from this memset.
  std::memset(bytes, 0, DbfProperties::kAreaHeaderSize);
  PutLE16(bytes + PropertyArea::kEntryCount, h.EntryCount);
  PutLE16(bytes + PropertyArea::kFirstEntry, h.FirstEntry);
  PutLE16(bytes + PropertyArea::kDataStart, h.DataStart);
  PutLE16(bytes + PropertyArea::kAreaSize, h.AreaSize);
}

std::optional<TPropertyEntry> DecodePropertyEntry(const uint8_t* bytes, const uint8_t* end) {
  if (!Holds(bytes, end, DbfProperties::kEntrySize)) return std::nullopt;
  TPropertyEntry e;
  e.Field = GetLE16(bytes + PropertyEntry::kField);
  e.Kind = bytes[PropertyEntry::kKind];
  e.TypeCode = bytes[PropertyEntry::kTypeCode];
  e.DataOffset = GetLE16(bytes + PropertyEntry::kDataOffset);
  e.DataLength = GetLE16(bytes + PropertyEntry::kDataLength);
  return e;
}

void EncodePropertyEntry(const TPropertyEntry& e, uint8_t* bytes, const uint8_t* end) {
  Require(bytes, end, DbfProperties::kEntrySize);
  std::memset(bytes, 0, DbfProperties::kEntrySize);
  PutLE16(bytes + PropertyEntry::kField, e.Field);
  bytes[PropertyEntry::kKind] = e.Kind;
  bytes[PropertyEntry::kTypeCode] = e.TypeCode;
  // The reserved byte is written as 2 on every entry, and DecodePropertyEntry does not read it
  // back.
  bytes[PropertyEntry::kReservedTwo] = 2;
  PutLE16(bytes + PropertyEntry::kDataOffset, e.DataOffset);
  PutLE16(bytes + PropertyEntry::kDataLength, e.DataLength);
}

std::optional<TLockStamp> DecodeLockStamp(const uint8_t* field, const uint8_t* end) {
  if (!Holds(field, end, DbfLockField::kMinSize)) return std::nullopt;
  TLockStamp s;
  s.Count = GetLE16(field + LockStamp::kCount);
  s.Hour = field[LockStamp::kHour];
  s.Minute = field[LockStamp::kMinute];
  s.Second = field[LockStamp::kSecond];
  s.Year = field[LockStamp::kYear];
  s.Month = field[LockStamp::kMonth];
  s.Day = field[LockStamp::kDay];
  // The name takes every byte from offset 8 to end, trailing blanks included, so an 18-byte field
  // yields a 10-character name.
  s.Computer.assign(reinterpret_cast<const char*>(field + LockStamp::kComputer),
                    static_cast<size_t>(end - field - LockStamp::kComputer));
  return s;
}

void EncodeLockStamp(const TLockStamp& s, uint8_t* field, const uint8_t* end) {
  Require(field, end, DbfLockField::kMinSize);
  PutLE16(field + LockStamp::kCount, s.Count);
  field[LockStamp::kHour] = s.Hour;
  field[LockStamp::kMinute] = s.Minute;
  field[LockStamp::kSecond] = s.Second;
  field[LockStamp::kYear] = s.Year;
  field[LockStamp::kMonth] = s.Month;
  field[LockStamp::kDay] = s.Day;
  uint8_t* name = field + LockStamp::kComputer;
  const size_t room = static_cast<size_t>(end - name);
  // Bytes 0-7 are each written above, so only the name area needs blank-filling; a 12-character
  // name in a 10-byte area keeps its first 10 characters, and a 4-character one is followed by 6
  // blanks.
  std::memset(name, ' ', room);
  std::memcpy(name, s.Computer.data(), std::min(room, s.Computer.size()));
}
