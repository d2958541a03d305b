// The two index file formats, byte by byte: the single-tag .ndx file and the multi-tag .mdx
// file. All integers are little-endian. Which format a file has is decided by its extension
// alone (".mdx" in any letter case is the multi-tag format).
//
// Both address the file in blocks of 512 bytes; a page is named by the number of its first
// block. Pages are never given back: new ones come from the free-block counter of the file
// (the .ndx header's counter at 4, the .mdx header's counter at 32).
//
//                     .ndx                          .mdx
//   page size         512 (1 block)                 1024 (2 blocks)
//   file header       512 bytes, block 0            2048 bytes, blocks 0-3
//   tag header        the file header itself        one page per tag
//   page header       4 bytes (entry count)         8 bytes (entry count, 4 unused)
//   entry prefix      8: child page, record number  4: record (leaf) or child page (inner)
//   numeric key       8: IEEE double                12: decimal form (below)
//
// Tag header (the .ndx file header, or an .mdx tag's header page):
//   OFFSET SIZE MEANING
//        0    4 root page
//        4    4 block counter (.ndx: next free block; .mdx: advanced, never read)
//        8    1 flags: 0x08 descending, 0x10 character key, 0x40 unique, 0x20 distinct
//        9    1 key type 'C' or 'N' (files of other writers may hold 'D' or 0)
//       10    2 0x5800 in .ndx, 0 in .mdx
//       12    2 key length
//       14    2 largest number of entries a page holds
//       16    2 1 for a numeric .ndx key, else 0 (the key type of other .ndx writers)
//       18    2 entry size = key length + entry prefix, rounded up to a multiple of 4
//       20    2 2 (reserved)                 22  1 0 (reserved)
//       23    1 uniqueness as written: 0 none, 1 unique, 33 distinct
//       24  220 key expression, NUL-terminated
//      244    2 0 (reserved)                246  1 1 (reserved)     248  8 0 (reserved)
//
// .mdx file header (blocks 0-3):
//        0    1 2
//      1-3    3 creation date: year - 1900, month, day
//        4   16 base name of the file, NUL-terminated
//       20    2 2 (blocks per page)          22  2 1024 (page size)
//       24    1 1 (production index)         25  1 48 (tag slots declared)
//       26    1 32 (tag table entry size)    28  2 number of tags in use
//       31    1 language driver id of the table
//       32    4 next free block (4 in a new file)
//    44-46    3 date of the last compaction
//      529    1 1 (reserved)
//      544   32 x 47 the tag table (from 512 + the entry size at 26)
//
// .mdx tag table entry:
//        0    4 page of the tag header
//        4   11 tag name, upper case, NUL-terminated (at most 10 characters)
//       15    1 0x10; 0 when the key is a general expression
//       20    1 2 (reserved)
//       21    1 key type
//
// Pages: entry i starts at page header + i x entry size. A leaf holds `count` entries; an
// inner page `count` keyed entries and one more (index `count`) that carries the rightmost
// child. The key of an inner entry is the greatest key of the subtree below it. An .ndx page is
// inner when entry 0's child is not 0; an .mdx page when count < capacity and the prefix of
// entry `count` is not 0 (so an .mdx leaf keeps that prefix at 0 whenever it has room).
//
// .mdx numeric key (12 bytes): byte 0 = 52 + E, byte 1 = 0x80 when negative, bytes 2-11 the
// decimal digits two to a byte (high nibble first), where |value| = 0.d1d2d3... x 10^E; values
// below 1 in magnitude carry -E leading zero digits and E = 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "dbf/dbf_endian.h"

namespace IdxFormat {
inline constexpr int32_t kBlockSize = 512;
inline constexpr int32_t kMaxKeyLength = 100;  // key buffers hold 100 bytes and a terminator
inline constexpr int32_t kKeyBufferSize = 104;
inline constexpr int32_t kMaxEntrySize = 112;  // .ndx: 100 + 8, rounded up
inline constexpr int32_t kAfterLastRecord = 2147483647;
// Deepest tree the engine walks; a deeper chain (or one that returns to a page above it) is
// damaged and its lowest page is taken as an empty leaf.
inline constexpr int32_t kMaxLevels = 32;
}  // namespace IdxFormat

// What differs between the two formats.
struct TIndexGeometry {
  int32_t PageSize;
  int32_t PageHeaderSize;
  int32_t EntryPrefixSize;
  int32_t FileHeaderSize;
  int32_t BlocksPerPage;
  int32_t NumericKeyLength;
  int32_t FirstFreeBlock;  // of a new file
};
inline constexpr TIndexGeometry kNdxGeometry = {512, 4, 8, 512, 1, 8, 1};
inline constexpr TIndexGeometry kMdxGeometry = {1024, 8, 4, 2048, 2, 12, 4};

namespace TagHeader {
inline constexpr int kRoot = 0;
inline constexpr int kCounter = 4;
inline constexpr int kFlags = 8;
inline constexpr int kKeyType = 9;
inline constexpr int kNdxMark = 10;
inline constexpr int kKeyLength = 12;
inline constexpr int kCapacity = 14;
inline constexpr int kNdxKeyType = 16;  // 1 numeric: how other .ndx writers give the key type
inline constexpr int kEntrySize = 18;
inline constexpr int kReservedTwo = 20;  // u16, written 2
inline constexpr int kReservedZero = 22;  // u8, written 0
inline constexpr int kUniqueness = 23;
inline constexpr int kExpression = 24;
inline constexpr int kExpressionSize = 220;
inline constexpr int kReservedZeroPair = 244;  // two u8, written 0
inline constexpr int kReservedOne = 246;  // u8, written 1
inline constexpr int kReservedZeroWords = 248;  // two u32, written 0
inline constexpr int kSize = 256;
static_assert(kExpression + kExpressionSize == kReservedZeroPair);

inline constexpr uint8_t kDescending = 0x08;
inline constexpr uint8_t kCharacter = 0x10;
inline constexpr uint8_t kDistinct = 0x20;
inline constexpr uint8_t kUnique = 0x40;
inline constexpr uint16_t kNdxMarkValue = 22528;
// Byte 23 as written; other .ndx writers mark a unique index with kWrittenUnique there.
inline constexpr uint8_t kWrittenUnique = 1;
inline constexpr uint8_t kWrittenDistinct = 33;
}  // namespace TagHeader

namespace MdxHeader {
inline constexpr int kSignature = 0;
inline constexpr int kYear = 1;
inline constexpr int kMonth = 2;
inline constexpr int kDay = 3;
inline constexpr int kName = 4;
inline constexpr int kNameSize = 16;
inline constexpr int kBlocksPerPage = 20;
inline constexpr int kPageSize = 22;
inline constexpr int kProduction = 24;
inline constexpr int kTagSlots = 25;
inline constexpr int kTagEntrySize = 26;
inline constexpr int kTagCount = 28;
inline constexpr int kLanguageDriver = 31;
inline constexpr int kFreeBlock = 32;
inline constexpr int kCompactYear = 44;
inline constexpr int kCompactMonth = 45;
inline constexpr int kCompactDay = 46;
inline constexpr int kReservedOne = 529;  // u8, written 1
inline constexpr int kTagTableBase = 512;
inline constexpr int kMaxTags = 47;
inline constexpr int kSize = 2048;
}  // namespace MdxHeader

namespace MdxTagEntry {
inline constexpr int kHeaderPage = 0;
inline constexpr int kName = 4;
inline constexpr int kNameSize = 11;
inline constexpr int kExpressionFlag = 15;
inline constexpr int kReadSize = 16;  // bytes 0-15 are read back, the rest only written
inline constexpr int kReservedTwo = 20;  // u8, written 2
inline constexpr int kKeyType = 21;
inline constexpr int kSize = 32;
inline constexpr uint8_t kFieldMark = 0x10;
static_assert(MdxHeader::kTagTableBase + kSize + MdxHeader::kMaxTags * kSize == MdxHeader::kSize);
}  // namespace MdxTagEntry

// Key length, entry size and page capacity of a tag.
struct TKeyGeometry {
  int32_t KeyLength = 0;
  int32_t EntrySize = 0;
  int32_t Capacity = 0;
};

// The geometry a new tag with keys of `keyLength` bytes gets.
TKeyGeometry NewKeyGeometry(const TIndexGeometry& format, int32_t keyLength);
// The geometry of a stored tag, made safe: the key fits its entry, the entries fit a page, the
// key is at most 100 bytes and a page holds at least one entry. A stored capacity below what
// fits (another writer's choice) is kept when it is at least 4.
TKeyGeometry LoadedKeyGeometry(const TIndexGeometry& format, int32_t keyLength, int32_t entrySize, int32_t capacity);

// --- pages and their entries --------------------------------------------------------------
//
// Every page begins with its entry count (u32). An entry is its links, then the key: an .ndx
// entry holds the child page and then the record number (child 0 in a leaf, record 0 in an
// inner page); an .mdx entry holds one number, the record in a leaf and the child page in an
// inner page. The decoders read nothing unless the bytes lie whole before `end`; the encoders
// raise an assertion failure instead of writing past it.

struct TEntryLinks {
  int32_t Record = 0;
  int32_t Child = 0;
  bool operator==(const TEntryLinks&) const = default;
};

namespace IdxPage {
inline constexpr int kCountSize = 4;
[[noreturn]] void RefuseShortBuffer();

// An .mdx entry holds one number in front of its key, an .ndx entry two.
inline bool HoldsOneLink(const TIndexGeometry& format) { return format.EntryPrefixSize == 4; }

// Where entry i of a page with entries of `entrySize` bytes begins.
inline size_t EntryOffset(const TIndexGeometry& format, int32_t entrySize, int32_t i) {
  return static_cast<size_t>(format.PageHeaderSize) + static_cast<size_t>(i) * static_cast<size_t>(entrySize);
}
// Where the key of the entry at `entry` begins.
inline uint8_t* EntryKey(const TIndexGeometry& format, uint8_t* entry) { return entry + format.EntryPrefixSize; }
inline const uint8_t* EntryKey(const TIndexGeometry& format, const uint8_t* entry) {
  return entry + format.EntryPrefixSize;
}

inline std::optional<int32_t> DecodeCount(const uint8_t* page, const uint8_t* end) {
  if (end - page < kCountSize) return std::nullopt;
  return static_cast<int32_t>(GetLE32(page));
}
inline void EncodeCount(uint8_t* page, const uint8_t* end, int32_t count) {
  if (end - page < kCountSize) RefuseShortBuffer();
  PutLE32(page, static_cast<uint32_t>(count));
}

// The links of the entry at `entry`; `inner` says what the one number of an .mdx entry is.
inline std::optional<TEntryLinks> DecodeLinks(const TIndexGeometry& format, const uint8_t* entry, const uint8_t* end,
                                              bool inner) {
  if (end - entry < format.EntryPrefixSize) return std::nullopt;
  const int32_t first = static_cast<int32_t>(GetLE32(entry));
  if (HoldsOneLink(format)) return inner ? TEntryLinks{0, first} : TEntryLinks{first, 0};
  return TEntryLinks{static_cast<int32_t>(GetLE32(entry + 4)), first};
}
// Writes the links of an entry; an .mdx entry takes the child page when `inner`, else the record.
inline void EncodeLinks(const TIndexGeometry& format, uint8_t* entry, const uint8_t* end, bool inner,
                        TEntryLinks links) {
  if (end - entry < format.EntryPrefixSize) RefuseShortBuffer();
  if (HoldsOneLink(format)) {
    PutLE32(entry, static_cast<uint32_t>(inner ? links.Child : links.Record));
    return;
  }
  PutLE32(entry, static_cast<uint32_t>(links.Child));
  PutLE32(entry + 4, static_cast<uint32_t>(links.Record));
}

// Whether a page as read from the file is inner: in .ndx entry 0 names a child page, in .mdx
// the count leaves room and the links after the last entry are not 0. A count outside
// [0, capacity) or entries past `end` make a leaf.
bool IsInner(const TIndexGeometry& format, const uint8_t* page, const uint8_t* end, int32_t entrySize,
             int32_t capacity);
}  // namespace IdxPage

// --- the tag header and the .mdx tag table entry --------------------------------------------

// A tag's header, as the engine reads it back and writes it for a new tag. Bytes the engine
// writes with fixed values (the reserved ones in TagHeader) are set by Encode, never read.
struct TTagHeader {
  int32_t Root = 0;
  uint32_t Counter = 0;
  uint8_t Flags = 0;
  uint8_t KeyType = 0;
  uint16_t KeyLength = 0;
  uint16_t Capacity = 0;
  uint16_t NdxKeyType = 0;  // 1 for a numeric .ndx key: the key type other .ndx writers read
  uint16_t EntrySize = 0;
  uint8_t Uniqueness = 0;   // as written: TagHeader::kWrittenUnique, kWrittenDistinct or 0
  std::string Expression;   // at most TagHeader::kExpressionSize - 1 bytes are stored
  bool operator==(const TTagHeader&) const = default;
};

namespace IdxTagHeader {
// Nullopt when fewer than TagHeader::kSize bytes lie before `end`.
std::optional<TTagHeader> Decode(const uint8_t* header, const uint8_t* end);
// Writes every field and the reserved bytes; the .ndx mark goes to .ndx headers only.
void Encode(const TIndexGeometry& format, const TTagHeader& fields, uint8_t* header, const uint8_t* end);
// The two fields that change while a tag lives.
// The two fields that change while a tag lives, read alone (every move of a reader in the shared
// modes reads the root again); 0 when the header is short.
int32_t DecodeRoot(const uint8_t* header, const uint8_t* end);
uint32_t DecodeCounter(const uint8_t* header, const uint8_t* end);
void EncodeRoot(uint8_t* header, const uint8_t* end, int32_t root);
void EncodeCounter(uint8_t* header, const uint8_t* end, uint32_t counter);
}  // namespace IdxTagHeader

// One .mdx tag table entry, as the engine reads it back (bytes 0 to 15) and writes it.
struct TMdxTagEntry {
  int32_t HeaderPage = 0;
  std::string Name;  // at most MdxTagEntry::kNameSize - 1 bytes are stored
  bool KeyIsExpression = false;
  uint8_t KeyType = 0;  // written, not read back
  bool operator==(const TMdxTagEntry&) const = default;
};

namespace IdxTagEntry {
// Nullopt when the bytes before `end` do not hold what is read back.
std::optional<TMdxTagEntry> Decode(const uint8_t* entry, const uint8_t* end);
// Writes a whole entry: [entry, end) is cleared, then the fields and the reserved byte set.
void Encode(const TMdxTagEntry& fields, uint8_t* entry, const uint8_t* end);
void EncodeHeaderPage(uint8_t* entry, const uint8_t* end, int32_t page);
}  // namespace IdxTagEntry

// The parts of the .mdx file header that the engine reads back, and what it writes into a new
// one besides: the creation and compaction dates (year - 1900, month, day) and the base name.
struct TIndexDate {
  uint8_t Year = 0;  // year - 1900, kept to 8 bits
  uint8_t Month = 0;
  uint8_t Day = 0;
  bool operator==(const TIndexDate&) const = default;
};

struct TMdxFileHeader {
  uint8_t TagEntrySize = 0;
  uint16_t TagCount = 0;
  uint8_t LanguageDriver = 0;
  uint32_t FreeBlock = 0;
  bool operator==(const TMdxFileHeader&) const = default;
};

namespace IdxMdxHeader {
// Nullopt when [header, end) is shorter than the file header.
std::optional<TMdxFileHeader> Decode(const uint8_t* header, const uint8_t* end);
// A new file's header, tag table empty: [header, end) is cleared first. The name is cut to
// MdxHeader::kNameSize - 1 bytes; both dates are `created`.
void EncodeNew(const std::string& baseName, uint8_t languageDriver, TIndexDate created, uint8_t* header,
               const uint8_t* end);
// The fields that change while the file lives.
void EncodeTagCount(uint8_t* header, const uint8_t* end, uint16_t count);
void EncodeFreeBlock(uint8_t* header, const uint8_t* end, uint32_t block);
void EncodeCompactDate(uint8_t* header, const uint8_t* end, TIndexDate date);
}  // namespace IdxMdxHeader

// --- numeric keys -------------------------------------------------------------------------

inline constexpr int32_t kDecimalKeyLength = 12;
inline constexpr int32_t kDecimalDigits = 20;

// The .mdx decimal form of an integer and of a floating-point number (15 significant digits).
void EncodeDecimalKey(int64_t value, uint8_t* key);
void EncodeDecimalKey(double value, uint8_t* key);
// Order of two decimal keys: negative, zero or positive.
int CompareDecimalKeys(const uint8_t* a, const uint8_t* b);
// The number a decimal key stands for, as decimal text ("-0.25", "123").
std::string DecimalKeyText(const uint8_t* key);

// Order of two .ndx doubles; a NaN sorts before every number and equals another NaN.
int CompareDoubleKeys(double a, double b);

// Date keys in files of other writers: .ndx files hold days since 1900-01-01, .mdx files the
// Julian day number. From and to the date-time number of the expression parser (days since
// 1899-12-30).
double NdxDateKeyFromDateTime(double dateTime);
double MdxDateKeyFromDateTime(double dateTime);
double DateTimeFromNdxDateKey(double key);
double DateTimeFromMdxDateKey(double key);
