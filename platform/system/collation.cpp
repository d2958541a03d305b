/*
 * Compares 8-bit text the way a locale's ICU collator orders it, decoding the bytes through the
 * locale's ANSI code page. The constructor opens the collator and picks the code page, using 1252
 * when the locale's page is not installed. For a single-byte page it then fills a byte-to-UTF-16
 * table, per-byte primary, secondary and tertiary rank tables, and contraction marks. Compare and
 * the simple sort keys read only those tables when every byte is a simple character with no
 * contracting neighbour; any other text goes to ICU through CompareSlow or AppendFullSortKey. The
 * tables are written only during construction, so later calls only read them.
 */
#include "platform/system/collation.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>
#include <string_view>

#include "platform/system/codepage.h"

namespace {

// Lets unique_ptr release a collator with ucol_close.
struct TCollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using TCollatorPtr = std::unique_ptr<UCollator, TCollatorCloser>;

// An id of 0, an id ICU cannot map, or a lookup error leaves the name empty, which ucol_open takes
// as the root locale. If the named collator fails to open, root is tried instead. The result can
// still be null, and every user of State_->Collator checks for that.
TCollatorPtr OpenCollator(uint32_t lcid) {
  char name[ULOC_FULLNAME_CAPACITY] = "";
  UErrorCode error = U_ZERO_ERROR;
  if (lcid == 0 || uloc_getLocaleForLCID(lcid, name, sizeof name, &error) <= 0 || U_FAILURE(error)) name[0] = '\0';
  error = U_ZERO_ERROR;
  UCollator* collator = ucol_open(name, &error);
  if (U_FAILURE(error) || collator == nullptr) {
    if (collator != nullptr) ucol_close(collator);
    error = U_ZERO_ERROR;
    collator = ucol_open("", &error);
  }
  return TCollatorPtr(collator);
}

// Copies the collator with only its strength changed, so the rank builder can ask whether two
// characters differ at the primary level alone or within the first two levels; null on failure.
TCollatorPtr CloneWithStrength(const UCollator* collator, UColAttributeValue strength) {
  UErrorCode error = U_ZERO_ERROR;
  UCollator* clone = ucol_clone(collator, &error);
  if (U_FAILURE(error) || clone == nullptr) return nullptr;
  ucol_setStrength(clone, strength);
  return TCollatorPtr(clone);
}

// The contractions (and prefix contexts) of the collator, as strings of UTF-16 units.
std::vector<std::u16string> Contractions(const UCollator* collator) {
  std::vector<std::u16string> strings;
  UErrorCode error = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &error);
  if (U_SUCCESS(error)) {
    UChar text[64];
    const int32_t items = uset_getItemCount(contractions);
    for (int32_t i = 0; i < items; ++i) {
      UChar32 start = 0, end = 0;
      UErrorCode itemError = U_ZERO_ERROR;
      // A range item yields length 0 and a single-unit string yields length 1, so only strings of
      // two or more UTF-16 units are kept.
      int32_t length = uset_getItem(contractions, i, &start, &end, text, 64, &itemError);
      if (U_SUCCESS(itemError) && length > 1) strings.emplace_back(reinterpret_cast<const char16_t*>(text), length);
    }
  }
  uset_close(contractions);
  return strings;
}

// One collation element, nonzero primary: the character collates on its own.
bool CollatesAsOneElement(const UCollator* collator, UChar c) {
  UErrorCode error = U_ZERO_ERROR;
  UCollationElements* elements = ucol_openElements(collator, &c, 1, &error);
  if (U_FAILURE(error) || elements == nullptr) return false;
  int32_t count = 0;
  bool ok = true;
  for (;;) {
    int32_t ce = ucol_next(elements, &error);
    if (U_FAILURE(error)) {
      ok = false;
      break;
    }
    if (ce == UCOL_NULLORDER) break;
    // A second element (an expansion) or a zero primary (an ignorable character) rules the
    // character out, because the rank tables give each byte exactly one primary weight.
    if (++count > 1 || ucol_primaryOrder(ce) == 0) ok = false;
  }
  ucol_closeElements(elements);
  return ok && count == 1;
}

struct TLanguageCodePage {
  uint16_t Language;  // primary language id (low 10 bits of the LCID)
  uint16_t CodePage;
};

// Maps the primary-language part of an LCID to its ANSI code page; it is consulted only after the
// full-id special cases in AnsiCodePageOfLocale.
constexpr TLanguageCodePage kAnsiCodePages[] = {
    {0x01, 1256}, {0x02, 1251}, {0x05, 1250}, {0x08, 1253}, {0x0D, 1255}, {0x0E, 1250},
    {0x11, 932},  {0x12, 949},  {0x15, 1250}, {0x18, 1250}, {0x19, 1251}, {0x1B, 1250},
    {0x1C, 1250}, {0x1E, 874},  {0x1F, 1254}, {0x20, 1256}, {0x22, 1251}, {0x23, 1251},
    {0x24, 1250}, {0x25, 1257}, {0x26, 1257}, {0x27, 1257}, {0x29, 1256}, {0x2A, 1258},
    {0x2C, 1254}, {0x2F, 1251}, {0x3F, 1251}, {0x40, 1251}, {0x43, 1254}, {0x44, 1251},
    {0x50, 1251},
};

}  // namespace

int AnsiCodePageOfLocale(uint32_t lcid) {
  // The switch first matches the whole 16-bit language id, then the table matches the primary
  // language, and anything else gets 1252. For example, 0x0411 misses the switch, has language
  // 0x11, and gives 932.
  const uint32_t language = lcid & 0x3FF;
  switch (lcid & 0xFFFF) {
    case 0x0804: case 0x1004: return 936;            // Chinese, simplified
    case 0x0404: case 0x0C04: case 0x1404: return 950;  // Chinese, traditional
    case 0x0C1A: case 0x201A: case 0x1C1A: return 1251;  // Serbian and Bosnian, Cyrillic
    case 0x082C: case 0x0843: return 1251;            // Azeri and Uzbek, Cyrillic
    default: break;
  }
  for (const auto& row : kAnsiCodePages)
    if (row.Language == language) return row.CodePage;
  return 1252;
}

std::vector<uint32_t> SupportedLocaleIds() {
  // The set drops ids reported more than once and keeps the rest ascending; locales that have no
  // LCID report 0 and are skipped.
  std::set<uint32_t> ids;
  const int32_t count = uloc_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = uloc_getLCID(uloc_getAvailable(i));
    if (id != 0) ids.insert(id);
  }
  return std::vector<uint32_t>(ids.begin(), ids.end());
}

struct TLocaleCollator::TState {
  TCollatorPtr Collator;
  bool SingleByte = false;
  std::array<UChar, 256> Decode{};  // byte -> UTF-16 unit, for single-byte code pages
};

TLocaleCollator::TLocaleCollator(uint32_t lcid)
    : Lcid_(lcid), CodePage_(AnsiCodePageOfLocale(lcid)), State_(std::make_unique<TState>()) {
  State_->Collator = OpenCollator(lcid);
  // Falls back to 1252 when the locale's page has no converter, so the later CodePageToUtf16
  // calls, which raise EConvertError for a page that is not installed, are not given that page.
  if (!IsCodePageInstalled(CodePage_)) CodePage_ = 1252;
  State_->SingleByte = IsSingleByteCodePage(CodePage_);
  // Every byte starts as not simple. For a multi-byte page, or when BuildRankTables gives up, the
  // table stays that way, so Compare sends every non-empty text to CompareSlow and the simple keys
  // report false.
  Primary_.fill(kNotSimple);
  if (State_->SingleByte) {
    for (int b = 0; b < 256; ++b) {
      char byte = static_cast<char>(b);
      std::u16string unit = CodePageToUtf16(CodePage_, std::string_view(&byte, 1));
      // A byte that does not decode to exactly one UTF-16 unit gets U+FFFD. BuildRankTables never
      // treats such a byte as simple, and CompareSlow compares it as that character.
      State_->Decode[static_cast<size_t>(b)] = unit.size() == 1 ? static_cast<UChar>(unit[0]) : 0xFFFD;
    }
    // Decode must be filled first, because every rank and contraction lookup reads it.
    BuildRankTables();
  }
}

TLocaleCollator::~TLocaleCollator() = default;

void TLocaleCollator::BuildRankTables() {
  const UCollator* collator = State_->Collator.get();
  if (collator == nullptr) return;
  TCollatorPtr primary = CloneWithStrength(collator, UCOL_PRIMARY);
  TCollatorPtr secondary = CloneWithStrength(collator, UCOL_SECONDARY);
  if (!primary || !secondary) return;
  // A contraction can only be met in text when every one of its characters is a byte of the
  // code page; its first two characters mark the byte pairs the fast comparison must leave to
  // the collator.
  ContractionPairs_.assign(256 * 256, false);
  for (const std::u16string& contraction : Contractions(collator)) {
    std::vector<std::vector<int>> bytes(contraction.size());
    bool possible = true;
    for (size_t k = 0; k < contraction.size(); ++k) {
      for (int b = 0; b < 256; ++b)
        if (State_->Decode[static_cast<size_t>(b)] == contraction[k]) bytes[k].push_back(b);
      possible = possible && !bytes[k].empty();
    }
    // If no byte decodes to one of a contraction's characters, the contraction can never appear in
    // decoded text and is skipped.
    if (!possible) continue;
    for (int first : bytes[0]) {
      // Pairs are marked for every byte that decodes to the first character and every byte that
      // decodes to the second. StartsContraction_ lets PairContracts skip the 65536-entry vector
      // for most bytes, and keeps it from indexing that vector when it was never filled.
      StartsContraction_[static_cast<size_t>(first)] = true;
      for (int second : bytes[1]) ContractionPairs_[static_cast<size_t>(first) * 256 + static_cast<size_t>(second)] = true;
    }
  }
  std::vector<int> simple;
  for (int b = 0; b < 256; ++b) {
    UChar c = State_->Decode[static_cast<size_t>(b)];
    if (c == 0xFFFD || !CollatesAsOneElement(collator, c)) continue;
    simple.push_back(b);
  }
  // Compares two bytes by their decoded characters, as one-unit strings, under the given collator.
  auto order = [&](const UCollator* by, int x, int y) {
    const UChar& cx = State_->Decode[static_cast<size_t>(x)];
    const UChar& cy = State_->Decode[static_cast<size_t>(y)];
    return ucol_strcoll(by, &cx, 1, &cy, 1);
  };
  // Sorted at full strength, equal characters are neighbours at every level; ranks count the
  // changes of each level's value along that order.
  std::stable_sort(simple.begin(), simple.end(), [&](int x, int y) { return order(collator, x, y) < 0; });
  // Walking the sorted bytes, a primary difference from the previous byte starts a new primary
  // rank and resets the two lower ranks; a secondary difference does the same one level down. If
  // the order were a, A, á, b, the ranks would be (0,0,0), (0,0,1), (0,1,0), (1,0,0). At most 256
  // bytes are simple, so every rank fits in a byte, which SimplePrimaryKey relies on.
  uint16_t p = 0;
  uint8_t s = 0, t = 0;
  for (size_t i = 0; i < simple.size(); ++i) {
    if (i > 0) {
      const int prev = simple[i - 1], cur = simple[i];
      if (order(primary.get(), prev, cur) != 0) {
        ++p;
        s = 0;
        t = 0;
      } else if (order(secondary.get(), prev, cur) != 0) {
        ++s;
        t = 0;
      } else if (order(collator, prev, cur) != 0) {
        ++t;
      }
    }
    Primary_[static_cast<size_t>(simple[i])] = p;
    Secondary_[static_cast<size_t>(simple[i])] = s;
    Tertiary_[static_cast<size_t>(simple[i])] = t;
  }
}

int TLocaleCollator::Compare(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength) const {
  // Only texts of equal length take the table path, where positions line up one to one at every
  // level. For example, "ab" against "ac", with all bytes simple and no contraction, stops at
  // position 1 and returns -1 when b's primary rank is below c's, without calling ICU.
  if (aLength == bLength) {
    // Texts of simple characters: the first position whose primaries differ decides, provided
    // every character up to it is simple; otherwise the secondary, then the tertiary ranks.
    int32_t i = 0;
    for (; i < aLength; ++i) {
      const uint16_t pa = Primary_[a[i]], pb = Primary_[b[i]];
      if (pa == kNotSimple || pb == kNotSimple) break;
      // A pair that may contract changes how the following characters collate, so the table answer
      // is abandoned from this position on.
      if (i + 1 < aLength && (PairContracts(a[i], a[i + 1]) || PairContracts(b[i], b[i + 1]))) break;
      if (pa != pb) return pa < pb ? -1 : 1;
    }
    // Reached only when every position was simple and all primaries matched; two empty texts also
    // land here and compare equal.
    if (i == aLength) {
      for (int32_t k = 0; k < aLength; ++k)
        if (Secondary_[a[k]] != Secondary_[b[k]]) return Secondary_[a[k]] < Secondary_[b[k]] ? -1 : 1;
      for (int32_t k = 0; k < aLength; ++k)
        if (Tertiary_[a[k]] != Tertiary_[b[k]]) return Tertiary_[a[k]] < Tertiary_[b[k]] ? -1 : 1;
      return 0;
    }
  }
  return CompareSlow(a, aLength, b, bLength);
}

int TLocaleCollator::CompareSlow(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength) const {
  const UCollator* collator = State_->Collator.get();
  // Without a collator, bytes compare as unsigned values and a proper prefix sorts first, so "ab"
  // comes before "abc".
  if (collator == nullptr) {
    int32_t n = std::min(aLength, bLength);
    for (int32_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
  }
  std::u16string x, y;
  // A single-byte page decodes through the table built at construction, instead of making a
  // converter call for each comparison.
  if (State_->SingleByte) {
    x.resize(static_cast<size_t>(aLength));
    y.resize(static_cast<size_t>(bLength));
    for (int32_t i = 0; i < aLength; ++i) x[static_cast<size_t>(i)] = State_->Decode[a[i]];
    for (int32_t i = 0; i < bLength; ++i) y[static_cast<size_t>(i)] = State_->Decode[b[i]];
  } else {
    x = CodePageToUtf16(CodePage_, std::string_view(reinterpret_cast<const char*>(a), static_cast<size_t>(aLength)));
    y = CodePageToUtf16(CodePage_, std::string_view(reinterpret_cast<const char*>(b), static_cast<size_t>(bLength)));
  }
  UCollationResult r = ucol_strcoll(collator, reinterpret_cast<const UChar*>(x.data()), static_cast<int32_t>(x.size()),
                                    reinterpret_cast<const UChar*>(y.data()), static_cast<int32_t>(y.size()));
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

bool TLocaleCollator::SimpleSortKey(const uint8_t* text, int32_t length, uint8_t* out) const {
  // The key holds length primary ranks, then length secondary ranks, then length tertiary ranks.
  // Comparing two keys of equal length byte by byte therefore checks all primaries before any
  // secondary, as Compare does.
  if (!SimplePrimaryKey(text, length, out)) return false;
  for (int32_t i = 0; i < length; ++i) {
    out[length + i] = Secondary_[text[i]];
    out[2 * length + i] = Tertiary_[text[i]];
  }
  return true;
}

bool TLocaleCollator::SimplePrimaryKey(const uint8_t* text, int32_t length, uint8_t* out) const {
  for (int32_t i = 0; i < length; ++i) {
    const uint16_t rank = Primary_[text[i]];
    // Fails on exactly the conditions that make Compare leave its table path.
    if (rank == kNotSimple || (i + 1 < length && PairContracts(text[i], text[i + 1]))) return false;
    out[i] = static_cast<uint8_t>(rank);
  }
  return true;
}

void TLocaleCollator::AppendFullSortKey(const uint8_t* text, int32_t length, std::vector<uint8_t>& out) const {
  const UCollator* collator = State_->Collator.get();
  std::u16string x;
  if (State_->SingleByte) {
    x.resize(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) x[static_cast<size_t>(i)] = State_->Decode[text[i]];
  } else {
    x = CodePageToUtf16(CodePage_, std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
  }
  // Without a collator the key is the raw bytes, matching CompareSlow's byte order.
  if (collator == nullptr) {
    out.insert(out.end(), text, text + length);
    return;
  }
  uint8_t stack[512];
  // ucol_getSortKey returns the full key length even when the buffer is too small, so a second
  // call with a buffer of that size fetches keys longer than 512 bytes.
  int32_t n = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(x.data()), static_cast<int32_t>(x.size()),
                              stack, sizeof stack);
  if (n <= static_cast<int32_t>(sizeof stack)) {
    out.insert(out.end(), stack, stack + n);
    return;
  }
  std::vector<uint8_t> big(static_cast<size_t>(n));
  ucol_getSortKey(collator, reinterpret_cast<const UChar*>(x.data()), static_cast<int32_t>(x.size()), big.data(), n);
  out.insert(out.end(), big.begin(), big.end());
}
