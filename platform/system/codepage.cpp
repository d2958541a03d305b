/*
 * Converts text between Windows code pages, UTF-16 and UTF-8 with ICU, and keeps the process's
 * ANSI and OEM code page numbers. Each code page number is opened once into a cache of TCodePage
 * entries. A single-byte page also gets a 256-entry table built from ICU and patched to the
 * Windows mapping, and conversions use that table rather than the converter. Every exported
 * function takes gConverterLock before it touches the cache; ToUnicode, FromUnicode and the UTF-8
 * helpers expect the lock held and never take it, since std::mutex is not recursive.
 */
#include "platform/system/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {

// Atomics, so any thread reads them without the converter lock; SetACP changes what later GetACP
// calls, and so qtext's conversions, use.
std::atomic<int> gAnsiCodePage{1252};
std::atomic<int> gOemCodePage{850};

// The Windows code page numbers worth asking ICU about. Only these count: under other numbers
// ICU has IBM's character sets (its 867 is Hebrew, 895 Japanese), which are not what tables
// naming those numbers mean (dBase's 867 and FoxPro's 895 are Czech).
constexpr int kCandidates[] = {
    37,    437,   500,   708,   720,   737,   775,   850,   852,   855,   857,   858,   860,
    861,   862,   863,   864,   865,   866,   869,   870,   874,   875,   932,   936,   949,
    950,   1026,  1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  1361,  10000,
    10006, 10007, 10029, 20127, 20866, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597,
    28598, 28599, 28603, 28605, 65001};

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A number outside kCandidates gets no converter, so it counts as not installed. Otherwise the
// names are tried in order, for 850 "windows-850", "ibm-850", then "cp850", and the first one ICU
// opens wins.
ConverterPtr OpenConverter(int codePage) {
  if (std::find(std::begin(kCandidates), std::end(kCandidates), codePage) == std::end(kCandidates)) return nullptr;
  for (const char* prefix : {"windows-", "ibm-", "cp"}) {
    UErrorCode error = U_ZERO_ERROR;
    std::string name = prefix + std::to_string(codePage);
    UConverter* c = ucnv_open(name.c_str(), &error);
    if (U_SUCCESS(error) && c != nullptr) return ConverterPtr(c);
    // A converter returned along with a failure code is closed before the next name is tried.
    if (c != nullptr) ucnv_close(c);
  }
  return nullptr;
}

// Where ICU's tables differ from the Windows code pages (besides three control codes, below).
// ICU's DOS tables are IBM's, which give byte 0xE6 the Greek small mu instead of the micro sign
// and leave 852's 0xAA (not sign) unmapped. Bytes that the Windows tables leave undefined
// decode to U+FFFD (0x80-0x9F excepted, which Windows maps to the C1 controls, as ICU does).
struct TByteCorrection {
  int CodePage;
  // First and Last are inclusive, so one entry may cover several bytes.
  uint8_t First, Last;  // a range of bytes
  char16_t Char;
};
constexpr TByteCorrection kWindowsCorrections[] = {
    {437, 0xE6, 0xE6, 0x00B5},  {860, 0xE6, 0xE6, 0x00B5},  {861, 0xE6, 0xE6, 0x00B5},
    {862, 0xE6, 0xE6, 0x00B5},  {863, 0xE6, 0xE6, 0x00B5},  {865, 0xE6, 0xE6, 0x00B5},
    {852, 0xAA, 0xAA, 0x00AC},  {1253, 0xAA, 0xAA, 0xFFFD}, {874, 0xDB, 0xDE, 0xFFFD},
    {874, 0xFC, 0xFF, 0xFFFD},
};

// A single-byte code page as a table: what each byte decodes to, and back. Built from ICU's
// converter with the Windows corrections applied, so that both directions agree.
struct TSingleByteTable {
  std::array<char16_t, 256> Chars{};
  std::unordered_map<char16_t, uint8_t> Bytes;  // the lowest byte of each character
};

// A converter that can write more than one byte per character gets no table and stays on the ICU
// path. Each byte is decoded alone from a reset converter, so no state carries over; a byte that
// fails or yields more than one unit becomes U+FFFD.
std::unique_ptr<TSingleByteTable> MakeSingleByteTable(int codePage, UConverter* c) {
  if (ucnv_getMaxCharSize(c) != 1) return nullptr;
  auto table = std::make_unique<TSingleByteTable>();
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    UChar out[4];
    UErrorCode error = U_ZERO_ERROR;
    ucnv_reset(c);
    const int32_t n = ucnv_toUChars(c, out, 4, &byte, 1, &error);
    table->Chars[static_cast<size_t>(b)] = U_SUCCESS(error) && n == 1 ? static_cast<char16_t>(out[0]) : u'\uFFFD';
  }
  // IBM's DOS tables rotate three control codes, which Windows maps to themselves.
  auto& chars = table->Chars;
  // The three bytes change only when the whole rotation is present, so a table that already maps
  // them to themselves is left alone.
  if (chars[0x1A] == 0x1C && chars[0x1C] == 0x7F && chars[0x7F] == 0x1A) {
    chars[0x1A] = 0x1A;
    chars[0x1C] = 0x1C;
    chars[0x7F] = 0x7F;
  }
  // The corrections run after the swap, so they have the last word for their bytes.
  for (const TByteCorrection& fix : kWindowsCorrections)
    if (fix.CodePage == codePage)
      for (int b = fix.First; b <= fix.Last; ++b) table->Chars[static_cast<size_t>(b)] = fix.Char;
  // Walking down from 255 means that when two bytes decode to the same character, the lowest is
  // written last and kept. U+FFFD gets no byte, so encoding it gives '?'.
  for (int b = 255; b >= 0; --b) {
    const char16_t ch = table->Chars[static_cast<size_t>(b)];
    if (ch != u'\uFFFD') table->Bytes[ch] = static_cast<uint8_t>(b);
  }
  return table;
}

struct TCodePage {
  ConverterPtr Converter;
  std::unique_ptr<TSingleByteTable> Table;  // single-byte pages only
};

// One cached code page per number; conversions hold the lock while they use it.
std::mutex gConverterLock;
// Entries are never removed, and std::map nodes do not move, so a TCodePage reference stays valid
// after later insertions.
std::map<int, TCodePage>& CodePages() {
  static std::map<int, TCodePage> pages;
  return pages;
}

// The cached entry (opened on first use); its converter is null when ICU has none.
TCodePage& CachedCodePage(int codePage) {
  auto& cache = CodePages();
  auto it = cache.find(codePage);
  if (it == cache.end()) {
    TCodePage page;
    page.Converter = OpenConverter(codePage);
    if (page.Converter) page.Table = MakeSingleByteTable(codePage, page.Converter.get());
    it = cache.emplace(codePage, std::move(page)).first;
  }
  return it->second;
}

// Throws EConvertError for a page without a converter; the conversion helpers go through here.
TCodePage& CodePageFor(int codePage) {
  TCodePage& page = CachedCodePage(codePage);
  if (!page.Converter) throw EConvertError(Format("Code page %d is not installed", codePage));
  return page;
}

// A table page turns each byte into one UTF-16 unit, so the output is as long as the input. For
// other pages the first buffer allows two units per byte plus two. On overflow ICU reports the
// length it needs in n, and the second run gets n + 1 units. Each run starts from a reset
// converter, so no shift state from earlier text leaks in.
std::u16string ToUnicode(int codePage, std::string_view bytes) {
  TCodePage& page = CodePageFor(codePage);
  if (page.Table) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = page.Table->Chars[static_cast<uint8_t>(bytes[i])];
    return out;
  }
  UConverter* c = page.Converter.get();
  ucnv_reset(c);
  std::u16string out(bytes.size() * 2 + 2, u'\0');
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(c, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(n) + 1, u'\0');
    error = U_ZERO_ERROR;
    ucnv_reset(c);
    n = ucnv_toUChars(c, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                      static_cast<int32_t>(bytes.size()), &error);
  }
  if (U_FAILURE(error)) throw EConvertError(Format("Cannot convert text from code page %d", codePage));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string FromUnicode(int codePage, const std::u16string& text) {
  TCodePage& page = CodePageFor(codePage);
  if (page.Table) {
    // Characters the page cannot show become '?', the Windows default character.
    std::string out(text.size(), '?');
    // n counts bytes written, and a surrogate pair takes one byte, so the output can be shorter
    // than text and is trimmed at the end.
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      // A surrogate pair is a character beyond the table's reach: it becomes one '?', and i skips
      // its second unit, so "a" plus an emoji gives "a?". A lone surrogate is not in Bytes either
      // and also becomes '?'.
      const bool pair = U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1]);
      auto it = page.Table->Bytes.find(text[i]);
      out[n++] = !pair && it != page.Table->Bytes.end() ? static_cast<char>(it->second) : '?';
      if (pair) ++i;
    }
    out.resize(n);
    return out;
  }
  UConverter* c = page.Converter.get();
  ucnv_reset(c);
  // Four bytes per unit plus four is the buffer size. U_STRING_NOT_TERMINATED_WARNING only means
  // the output filled the buffer exactly with no room for a terminator, so it is accepted.
  std::string out(text.size() * 4 + 4, '\0');
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()), text.data(),
                              static_cast<int32_t>(text.size()), &error);
  if (U_FAILURE(error) && error != U_STRING_NOT_TERMINATED_WARNING)
    throw EConvertError(Format("Cannot convert text to code page %d", codePage));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string UnicodeToUtf8(const std::u16string& text) {
  // One UTF-16 unit needs at most three UTF-8 bytes. Unpaired surrogates come out as U+FFFD
  // instead of failing.
  std::string out(text.size() * 3 + 1, '\0');
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = 0;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
  if (U_FAILURE(error) && error != U_STRING_NOT_TERMINATED_WARNING) throw EConvertError("Cannot convert text to UTF-8");
  out.resize(static_cast<size_t>(n));
  return out;
}

std::u16string Utf8ToUnicode(std::string_view utf8) {
  // One UTF-8 byte never yields more than one UTF-16 unit. Malformed sequences are replaced by
  // U+FFFD rather than failing.
  std::u16string out(utf8.size() + 1, u'\0');
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &error);
  if (U_FAILURE(error) && error != U_STRING_NOT_TERMINATED_WARNING) throw EConvertError("Invalid UTF-8 text");
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

int GetACP() { return gAnsiCodePage; }
int GetOEMCP() { return gOemCodePage; }
void SetACP(int codePage) { gAnsiCodePage = codePage; }
void SetOEMCP(int codePage) { gOemCodePage = codePage; }

std::vector<int> InstalledCodePages() {
  std::vector<int> pages;
  // Each candidate is opened and cached in turn; IsCodePageInstalled takes the lock per call, so
  // this function does not hold it.
  for (int cp : kCandidates)
    if (IsCodePageInstalled(cp)) pages.push_back(cp);
  return pages;
}

bool IsCodePageInstalled(int codePage) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  return CachedCodePage(codePage).Converter != nullptr;
}

std::string CodePageToUtf8(int codePage, std::string_view bytes) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  return UnicodeToUtf8(ToUnicode(codePage, bytes));
}

std::string Utf8ToCodePage(int codePage, std::string_view utf8) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  return FromUnicode(codePage, Utf8ToUnicode(utf8));
}

std::string ConvertCodePage(int fromCodePage, int toCodePage, std::string_view bytes) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  // Equal numbers return the bytes unchanged without decoding, so this works even for a page that
  // is not installed.
  if (fromCodePage == toCodePage) return std::string(bytes);
  return FromUnicode(toCodePage, ToUnicode(fromCodePage, bytes));
}

std::u16string CodePageToUtf16(int codePage, std::string_view bytes) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  return ToUnicode(codePage, bytes);
}

bool IsSingleByteCodePage(int codePage) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  return CachedCodePage(codePage).Table != nullptr;
}

// The text is converted whole first; when it fits in maxBytes it is returned as is. Otherwise code
// points are encoded one at a time and added while they fit, so no character is split. Example:
// "aéb" to code page 65001 with maxBytes 3 gives "a" (1 byte) and "é" (2 bytes); "b" would make 4,
// so the result is "aé" and *cut is true.
std::string ConvertCodePageWithin(int fromCodePage, int toCodePage, std::string_view bytes, size_t maxBytes,
                                  bool* cut) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  std::u16string text = fromCodePage == toCodePage ? std::u16string() : ToUnicode(fromCodePage, bytes);
  std::string whole = fromCodePage == toCodePage ? std::string(bytes) : FromUnicode(toCodePage, text);
  if (cut) *cut = whole.size() > maxBytes;
  if (whole.size() <= maxBytes) return whole;
  // With equal pages no text was decoded above; it is decoded only now that it must be cut.
  if (fromCodePage == toCodePage) text = ToUnicode(fromCodePage, bytes);
  // Too long: add whole characters one at a time while they fit.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    UChar32 c = 0;
    // U16_NEXT moves i past a whole surrogate pair, so each piece is one full code point.
    U16_NEXT(text.data(), i, text.size(), c);
    std::string piece = FromUnicode(toCodePage, text.substr(start, i - start));
    if (out.size() + piece.size() > maxBytes) break;
    out += piece;
  }
  return out;
}

bool SameTextIgnoreCase(int codePage, std::string_view a, std::string_view b) {
  // Equal bytes match before the lock is taken or anything is decoded; otherwise an uninstalled
  // page throws.
  if (a == b) return true;
  std::lock_guard<std::mutex> guard(gConverterLock);
  std::u16string x = ToUnicode(codePage, a), y = ToUnicode(codePage, b);
  UErrorCode error = U_ZERO_ERROR;
  // Both sides are compared after Unicode default case folding; an ICU error counts as not equal.
  int32_t order = u_strCaseCompare(x.data(), static_cast<int32_t>(x.size()), y.data(), static_cast<int32_t>(y.size()),
                                   U_FOLD_CASE_DEFAULT, &error);
  return U_SUCCESS(error) && order == 0;
}

bool CodePageCase(int codePage, TCodePageCase& result) {
  // ASCII case mapping and no lead bytes are filled in first, so the tables are usable even when
  // the page is unknown and false is returned.
  for (int b = 0; b < 256; ++b) {
    result.ToUpper[static_cast<size_t>(b)] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
    result.ToLower[static_cast<size_t>(b)] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
    result.Lead[static_cast<size_t>(b)] = false;
  }
  std::lock_guard<std::mutex> guard(gConverterLock);
  TCodePage& page = CachedCodePage(codePage);
  if (!page.Converter) return false;
  if (!page.Table) {
    UBool starters[256];
    UErrorCode error = U_ZERO_ERROR;
    ucnv_getStarters(page.Converter.get(), starters, &error);
    // A multi-byte page keeps the ASCII case map; only bytes from 0x80 up are marked as lead
    // bytes, as ICU's starters say.
    if (U_SUCCESS(error))
      for (int b = 0x80; b < 256; ++b) result.Lead[static_cast<size_t>(b)] = starters[b] != 0;
    return true;
  }
  const TSingleByteTable& table = *page.Table;
  auto byteOf = [&](UChar32 c, uint8_t fallback) {
    // Characters beyond U+FFFF cannot be keys of the char16_t map, so they keep the fallback byte.
    if (c > 0xFFFF) return fallback;
    const auto it = table.Bytes.find(static_cast<char16_t>(c));
    return it != table.Bytes.end() ? it->second : fallback;
  };
  for (int b = 0; b < 256; ++b) {
    const char16_t c = table.Chars[static_cast<size_t>(b)];
    if (c == u'\uFFFD') continue;
    // A byte maps to the byte of its character's upper or lower form when the page has one.
    // Otherwise it maps to itself, as do bytes that decode to U+FFFD.
    result.ToUpper[static_cast<size_t>(b)] = byteOf(u_toupper(c), static_cast<uint8_t>(b));
    result.ToLower[static_cast<size_t>(b)] = byteOf(u_tolower(c), static_cast<uint8_t>(b));
  }
  return true;
}
