/*
 * Two constant tables, one for the dBase levels and one for the FoxPro family, tie each type
 * letter to the framework type it reads as, the framework types written with it (MadeFrom), the
 * size and decimals rules that NormalizeSize applies, a codec and a key type. PositionsOf builds,
 * for each family, a 256-entry map from letter byte to row number, so reading a letter's row needs
 * no search. RowsAreSound is checked when the program is compiled, so each letter and each
 * MadeFrom type appears at most once per family. LetterOfType searches the MadeFrom lists from
 * type to letter, and NumberType chooses a framework type for number letters from width and
 * decimals.
 */
#include "dbf/dbf_fieldtraits.h"

#include <cstddef>

#include "dbf/dbf_foxpro.h"

namespace {

using enum TFieldCodec;
using enum TSizeRule;
using enum TDecimalsRule;

// The letters of the dBase levels.
constexpr TFieldTraits kDBaseRows[] = {
    {.Letter = 'C', .Type = ftString, .MadeFrom = {ftString}, .SizeRule = srClamp, .MaxSize = 254,
     .DecimalsRule = drZero, .KeyType = ftString, .PropertyCode = 1},
    {.Letter = 'N', .MadeFrom = {ftSmallint, ftInteger, ftFloat, ftCurrency, ftLargeint}, .SizeRule = srClamp,
     .MaxSize = 20, .DecimalsRule = drNumber, .Number = true, .NullMark = '*', .NullMarkRepeats = true,
     .KeyType = ftFloat, .PropertyCode = 2},
    {.Letter = 'F', .SizeRule = srClamp, .MaxSize = 20, .DecimalsRule = drNumber, .Number = true, .NullMark = '*',
     .NullMarkRepeats = true, .KeyType = ftFloat, .PropertyCode = 6},
    {.Letter = 'D', .Type = ftDate, .MadeFrom = {ftDate}, .SizeRule = srClamp, .MinSize = 8, .MaxSize = 8,
     .DecimalsRule = drZero, .NullMark = '0', .NullMarkRepeats = true, .KeyType = ftDate, .PropertyCode = 5},
    {.Letter = 'L', .Type = ftBoolean, .MadeFrom = {ftBoolean}, .SizeRule = srClamp, .MinSize = 1, .MaxSize = 1,
     .DecimalsRule = drZero, .NullMark = '?', .KeyType = ftBoolean, .PropertyCode = 4},
    {.Letter = 'M', .Type = ftMemo, .MadeFrom = {ftMemo}, .SizeRule = srClamp, .MinSize = 10, .MaxSize = 10,
     .DecimalsRule = drZero, .Memo = true, .PropertyCode = 3},
    {.Letter = 'B', .Type = ftBlob, .MadeFrom = {ftBlob}, .SizeRule = srClamp, .MinSize = 10, .MaxSize = 10,
     .DecimalsRule = drZero, .Memo = true, .PropertyCode = 9},
    {.Letter = 'G', .Type = ftGraphic, .MadeFrom = {ftGraphic}, .SizeRule = srClamp, .MinSize = 10, .MaxSize = 10,
     .DecimalsRule = drZero, .Memo = true, .PropertyCode = 8},
    {.Letter = 'I', .Type = ftInteger, .SizeRule = srClamp, .MinSize = 4, .MaxSize = 4, .DecimalsRule = drZero,
     .Binary = true, .Codec = fcSignFlippedInt32, .KeyType = ftInteger, .PropertyCode = 11},
    {.Letter = '+', .Type = ftAutoInc, .MadeFrom = {ftAutoInc}, .SizeRule = srClamp, .MinSize = 4, .MaxSize = 4,
     .DecimalsRule = drZero, .Binary = true, .Codec = fcSignFlippedInt32, .KeyType = ftInteger, .PropertyCode = 14},
    {.Letter = 'O', .Type = ftFloat, .SizeRule = srClamp, .MinSize = 8, .MaxSize = 8, .DecimalsRule = drZero,
     .Binary = true, .Codec = fcOrderedDouble, .KeyType = ftFloat, .PropertyCode = 13},
    {.Letter = '@', .Type = ftDateTime, .MadeFrom = {ftDateTime}, .SizeRule = srClamp, .MinSize = 8, .MaxSize = 8,
     .DecimalsRule = drZero, .Binary = true, .Codec = fcReversedDateTime, .KeyType = ftDateTime, .PropertyCode = 12},
};

// The letters as a FoxPro-layout table reads them. Numbers keep the size and decimals they are
// given; memo references are 4 bytes (binary) or 10 (digits).
constexpr TFieldTraits kFoxProRows[] = {
    {.Letter = 'C', .Type = ftString, .MadeFrom = {ftString, ftFixedChar}, .SizeRule = srClamp, .MaxSize = 254,
     .DecimalsRule = drZero, .Codec = fcNullableText, .KeyType = ftString},
    {.Letter = 'V', .Type = ftString, .SizeRule = srClamp, .MinSize = 1, .MaxSize = 254, .DecimalsRule = drZero,
     .Varying = true, .Codec = fcVarying, .KeyType = ftString},
    {.Letter = 'Q', .Type = ftVarBytes, .MadeFrom = {ftVarBytes}, .SizeRule = srClamp, .MinSize = 1, .MaxSize = 254,
     .DecimalsRule = drZero, .Varying = true, .Codec = fcVarying},
    {.Letter = 'N', .MadeFrom = {ftSmallint, ftLargeint}, .Number = true, .NullMark = '*', .NullMarkRepeats = true,
     .KeyType = ftFloat},
    {.Letter = 'F', .Number = true, .NullMark = '*', .NullMarkRepeats = true, .KeyType = ftFloat},
    {.Letter = 'D', .Type = ftDate, .MadeFrom = {ftDate}, .SizeRule = srClamp, .MinSize = 8, .MaxSize = 8,
     .DecimalsRule = drZero, .NullMark = '0', .NullMarkRepeats = true, .KeyType = ftDate},
    {.Letter = 'L', .Type = ftBoolean, .MadeFrom = {ftBoolean}, .SizeRule = srClamp, .MinSize = 1, .MaxSize = 1,
     .DecimalsRule = drZero, .NullMark = '?', .KeyType = ftBoolean},
    {.Letter = 'I', .Type = ftInteger, .FlaggedType = ftAutoInc, .FlagMask = FoxPro::kFieldAutoIncrement,
     .MadeFrom = {ftInteger, ftAutoInc}, .SizeRule = srClamp, .MinSize = 4, .MaxSize = 4, .DecimalsRule = drZero,
     .Binary = true, .Codec = fcLittleInt32, .KeyType = ftInteger},
    {.Letter = 'B', .Type = ftFloat, .MadeFrom = {ftFloat}, .SizeRule = srClamp, .MinSize = 8, .MaxSize = 8,
     .DecimalsRule = drClamp, .MaxDecimals = 18, .Binary = true, .Codec = fcLittleDouble, .KeyType = ftFloat},
    {.Letter = 'Y', .Type = ftCurrency, .MadeFrom = {ftCurrency}, .SizeRule = srClamp, .MinSize = 8, .MaxSize = 8,
     .DecimalsRule = drFixed, .MaxDecimals = 4, .Binary = true, .Codec = fcCurrency, .KeyType = ftFloat},
    {.Letter = 'T', .Type = ftDateTime, .MadeFrom = {ftDateTime}, .SizeRule = srClamp, .MinSize = 8, .MaxSize = 8,
     .DecimalsRule = drZero, .Binary = true, .Codec = fcJulianDateTime, .KeyType = ftDateTime},
    {.Letter = 'M', .Type = ftMemo, .FlaggedType = ftBlob, .FlagMask = FoxPro::kFieldBinary, .MadeFrom = {ftBlob, ftMemo},
     .SizeRule = srMemoReference, .MaxSize = 10, .DecimalsRule = drZero, .BinaryWidth = FoxPro::kBinaryMemoSize,
     .Memo = true, .Codec = fcMemoReference},
    {.Letter = 'G', .Type = ftGraphic, .MadeFrom = {ftGraphic}, .SizeRule = srMemoReference, .MaxSize = 10,
     .DecimalsRule = drZero, .BinaryWidth = FoxPro::kBinaryMemoSize, .Memo = true, .Codec = fcMemoReference},
    {.Letter = 'P', .Type = ftGraphic, .SizeRule = srMemoReference, .MaxSize = 10, .DecimalsRule = drZero,
     .BinaryWidth = FoxPro::kBinaryMemoSize, .Memo = true, .Codec = fcMemoReference},
    {.Letter = 'W', .Type = ftBlob, .SizeRule = srMemoReference, .MaxSize = 10, .DecimalsRule = drZero,
     .BinaryWidth = FoxPro::kBinaryMemoSize, .Memo = true, .Codec = fcMemoReference},
    {.Letter = FoxPro::kNullFlagsLetter, .Type = ftBytes, .SizeRule = srClamp, .MinSize = 1, .MaxSize = 254,
     .DecimalsRule = drZero, .Binary = true, .Codec = fcNullFlags},
};

template <size_t N>
constexpr std::array<uint8_t, 256> PositionsOf(const TFieldTraits (&rows)[N]) {
  // Row numbers must stay below kNone so that no real row is mistaken for the "no row" mark.
  static_assert(N < FieldTraitsTable::kNone);
  std::array<uint8_t, 256> positions{};
  // Value-initializing the array gives zeros, which would point every unknown letter to row 0, so
  // each slot is first set to kNone.
  for (uint8_t& p : positions) p = FieldTraitsTable::kNone;
  // The letter is converted to uint8_t, so a char with its high bit set still indexes inside
  // 0..255.
  for (size_t k = 0; k < N; ++k) positions[static_cast<uint8_t>(rows[k].Letter)] = static_cast<uint8_t>(k);
  return positions;
}

// Each letter once per family, and each framework type made into at most one letter.
template <size_t N>
constexpr bool RowsAreSound(const TFieldTraits (&rows)[N]) {
  // Every pair of rows is compared once, at compile time, so the quadratic cost never reaches run
  // time.
  for (size_t a = 0; a < N; ++a) {
    for (size_t b = a + 1; b < N; ++b) {
      if (rows[a].Letter == rows[b].Letter) return false;
      for (TFieldType t : rows[a].MadeFrom)
        for (TFieldType u : rows[b].MadeFrom)
          if (t != ftUnknown && t == u) return false;
    }
  }
  return true;
}
// Fails the build when a row repeats a letter, or when two rows both list a type such as ftDate in
// MadeFrom.
static_assert(RowsAreSound(kDBaseRows) && RowsAreSound(kFoxProRows));

}  // namespace

namespace FieldTraitsTable {
// Entry 0 is dBase and entry 1 is FoxPro, the order FieldTraitsBegin uses for its foxPro flag.
const std::array<uint8_t, 256> kPositions[2] = {PositionsOf(kDBaseRows), PositionsOf(kFoxProRows)};
const TFieldTraits* const kRows[2] = {kDBaseRows, kFoxProRows};
// Value-initialized traits for letters a family does not define.
const TFieldTraits kUnknown = {};
}  // namespace FieldTraitsTable

const TFieldTraits* FieldTraitsBegin(bool foxPro) { return foxPro ? std::begin(kFoxProRows) : std::begin(kDBaseRows); }
const TFieldTraits* FieldTraitsEnd(bool foxPro) { return foxPro ? std::end(kFoxProRows) : std::end(kDBaseRows); }

char LetterOfType(TFieldType type, bool foxPro) {
  // ftUnknown never yields a letter, even if a row lists it.
  if (type == ftUnknown) return 0;
  for (const TFieldTraits* row = FieldTraitsBegin(foxPro); row != FieldTraitsEnd(foxPro); ++row)
    for (TFieldType t : row->MadeFrom)
      if (t == type) return row->Letter;
  // A 0 here makes DeriveNativeType set the type to ftUnknown.
  return 0;
}

// Any decimals, negative ones included, give ftFloat. Otherwise the width decides: 3,0 gives
// ftSmallint, 9,0 gives ftInteger and 10,0 gives ftLargeint.
TFieldType NumberType(int32_t size, int32_t precision, bool useFloatFields) {
  if (precision != 0) return ftFloat;
  if (size <= 4) return ftSmallint;
  // useFloatFields turns widths above 4 without decimals into ftFloat; widths of 4 or less stay
  // ftSmallint.
  if (useFloatFields) return ftFloat;
  return size <= 9 ? ftInteger : ftLargeint;
}
