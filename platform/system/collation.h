// Locale-aware comparison of 8-bit text: the stand-in for the system's CompareStringA.
//
// A Windows locale id (LCID) names an ICU locale (uloc_getLocaleForLCID); its text is decoded
// with the locale's ANSI code page and compared by that locale's ICU collator at the default
// (tertiary) strength. An id ICU does not know, and the neutral id 0, collate by the root
// locale, so that every comparison gives a consistent order.
//
// Most key text consists of characters that collate as one element each ("simple"
// characters), with no two neighbours forming a contraction of the locale (such as "l" and a
// middle dot). Two texts made only of such characters compare level by level, position by
// position, so a per-byte table of their primary, secondary and tertiary ranks gives ICU's
// answer without calling it; any other text goes to the collator. The tables are built from
// the collator itself when the object is made.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TLocaleCollator {
 public:
  explicit TLocaleCollator(uint32_t lcid);
  TLocaleCollator(const TLocaleCollator&) = delete;
  TLocaleCollator& operator=(const TLocaleCollator&) = delete;
  ~TLocaleCollator();

  // Negative, zero or positive as `a` sorts before, with or after `b`.
  int Compare(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength) const;

  // The simple form of a sort key: 3 x length bytes whose byte order is Compare's order among
  // texts of that length that have one. False when the text has a character that is not
  // simple (what `out` then holds means nothing).
  bool SimpleSortKey(const uint8_t* text, int32_t length, uint8_t* out) const;
  // The first `length` bytes of the simple sort key (the primary ranks) alone, under the same
  // condition: their byte order is Compare's order at the primary level.
  bool SimplePrimaryKey(const uint8_t* text, int32_t length, uint8_t* out) const;
  // ICU's sort key of the text, appended to `out`; byte order is Compare's order for all texts.
  void AppendFullSortKey(const uint8_t* text, int32_t length, std::vector<uint8_t>& out) const;

  uint32_t Lcid() const { return Lcid_; }
  int CodePage() const { return CodePage_; }

 private:
  struct TState;
  void BuildRankTables();
  int CompareSlow(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength) const;

  uint32_t Lcid_;
  int CodePage_;
  std::unique_ptr<TState> State_;
  // Per byte: rank of its primary weight (kNotSimple when the byte is not a simple character),
  // its secondary rank among characters of equal primary, its tertiary rank among characters
  // equal at the first two levels.
  static constexpr uint16_t kNotSimple = 0xFFFF;
  std::array<uint16_t, 256> Primary_{};
  std::array<uint8_t, 256> Secondary_{};
  std::array<uint8_t, 256> Tertiary_{};
  // Bytes that begin a contraction, and the byte pairs that do (first x 256 + second).
  std::array<bool, 256> StartsContraction_{};
  std::vector<bool> ContractionPairs_;

  bool PairContracts(uint8_t first, uint8_t second) const {
    return StartsContraction_[first] && ContractionPairs_[static_cast<size_t>(first) * 256 + second];
  }
};

// The Windows ANSI code page of a locale id (1252 when the language has no other).
int AnsiCodePageOfLocale(uint32_t lcid);

// The locale ids the system supports: every id ICU reports for one of its available locales,
// ascending, without duplicates.
std::vector<uint32_t> SupportedLocaleIds();
