// What a field type letter means: one row per letter and letter family, in one table. The
// dBase family is the letters of the dBase levels (dbf_format.h); the FoxPro family is the
// letters as a FoxPro-layout table reads them (dbf_foxpro.h), where B, I and M mean other
// things than in dBase.
//
// A row says how the letter maps to the data-access framework's types (both ways), the limits
// its size and decimals are forced into, how it is stored (binary with zeros for blank, a memo
// reference, a varying-length value), which codec reads and writes it, what type it has in an
// index key, and its code in the level-7 field-properties area. Adding a letter is one row here
// and, for a new stored form, its codec.
//
// Invariants (checked by the tests against the codec):
//  1. Binary rows are exactly those whose codec writes bytes rather than text, and their blank
//     is all zeros; a memo row stored binary says so in BinaryWidth.
//  2. Every framework type makes at most one letter of a family (MadeFrom).
#pragma once

#include <array>
#include <cstdint>

#include "platform/data/db.h"

// How a row's bytes are read and written.
enum class TFieldCodec : uint8_t {
  fcText,              // text as it stands: C, numbers, dates, logicals, 10-digit memo references
  fcSignFlippedInt32,  // dBase I and +: big-endian, sign bit inverted, zeros = null
  fcOrderedDouble,     // dBase O: big-endian, sign bit set for >= 0, all bits inverted for < 0
  fcReversedDateTime,  // dBase @: the date-time double, bytes reversed
  fcNullableText,      // FoxPro C: text; with a clear null bit an empty text is a value
  fcLittleInt32,       // FoxPro I
  fcLittleDouble,      // FoxPro B
  fcCurrency,          // FoxPro Y: 64-bit ten-thousandths
  fcJulianDateTime,    // FoxPro T: Julian day and milliseconds
  fcVarying,           // FoxPro V and Q: length in the last byte when shorter
  fcNullFlags,         // FoxPro's _NullFlags bytes
  fcMemoReference,     // FoxPro memo letters: a 32-bit block number in 4 bytes, else digits
};

// How NormalizeSize forces a size.
enum class TSizeRule : uint8_t {
  srKeep,           // unchanged
  srClamp,          // into MinSize..MaxSize (MinSize == MaxSize: that size)
  srMemoReference,  // BinaryWidth stays BinaryWidth; any other size becomes MaxSize
};

// How NormalizeSize forces the decimals.
enum class TDecimalsRule : uint8_t {
  drKeep,    // unchanged
  drZero,    // 0
  drNumber,  // at most the size less two, never negative
  drClamp,   // into 0..MaxDecimals
  drFixed,   // MaxDecimals
};

struct TFieldTraits {
  char Letter = 0;
  TFieldType Type = ftUnknown;         // framework type; number letters: by size (NumberType)
  TFieldType FlaggedType = ftUnknown;  // the type instead when all FlagMask bits of the field flags are set
  uint8_t FlagMask = 0;                // FoxPro field flags that select FlaggedType (and that it sets)
  std::array<TFieldType, 5> MadeFrom = {};  // framework types that become this letter (ftUnknown: none)
  TSizeRule SizeRule = TSizeRule::srKeep;
  int32_t MinSize = 0;
  int32_t MaxSize = 0;
  TDecimalsRule DecimalsRule = TDecimalsRule::drKeep;
  int32_t MaxDecimals = 0;
  bool Number = false;                 // a number written as text (N, F): decimals kept, keyed as a float
  bool Binary = false;                 // stored as bytes: fixed width, blank is zeros
  int32_t BinaryWidth = 0;             // a memo reference of exactly this width is stored binary (0: never)
  bool Memo = false;                   // holds the block number of a memo
  bool Varying = false;                // the value's length is kept with the field (_NullFlags bit)
  TFieldCodec Codec = TFieldCodec::fcText;
  char NullMark = 0;                   // other tools' null in a text field: this character ...
  bool NullMarkRepeats = false;        // ... filling the field (else alone)
  TFieldType KeyType = ftUnknown;      // the type of the field in an index key; ftUnknown: cannot be keyed
  uint8_t PropertyCode = 0;            // type code of the level-7 field-properties entries; 0: none
};

// The row of `letter` (upper case) in the dBase or the FoxPro family; a row of no letter, type
// ftUnknown and no rules for a letter the family does not know. Constant time: the codec asks
// it for every field it reads.
inline const TFieldTraits& FieldTraitsOf(char letter, bool foxPro);

// The letter a framework type becomes in a family, 0 for none.
char LetterOfType(TFieldType type, bool foxPro);

// The framework type of a number letter (N, F) with these size and decimals.
TFieldType NumberType(int32_t size, int32_t precision, bool useFloatFields);

// Every row of a family, for walking the table.
const TFieldTraits* FieldTraitsBegin(bool foxPro);
const TFieldTraits* FieldTraitsEnd(bool foxPro);

namespace FieldTraitsTable {
// Per family, the position of each letter's row (kNone: the family does not know the letter).
inline constexpr uint8_t kNone = 0xFF;
extern const std::array<uint8_t, 256> kPositions[2];
extern const TFieldTraits* const kRows[2];
extern const TFieldTraits kUnknown;
}  // namespace FieldTraitsTable

inline const TFieldTraits& FieldTraitsOf(char letter, bool foxPro) {
  const int family = foxPro ? 1 : 0;
  const uint8_t at = FieldTraitsTable::kPositions[family][static_cast<uint8_t>(letter)];
  return at == FieldTraitsTable::kNone ? FieldTraitsTable::kUnknown : FieldTraitsTable::kRows[family][at];
}
