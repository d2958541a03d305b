// Code pages: the process's ANSI and OEM code page numbers and conversions between code pages
// and UTF-8, through ICU converters.
//
// A code page is "installed" when ICU opens a converter for its Windows/DOS number. Single-byte
// pages decode as the Windows code pages do: ICU's table, with the few bytes where ICU's (IBM)
// tables differ from Windows corrected; characters a single-byte page cannot show encode as '?'.
// Text inside the engine is bytes in some code page; conversion happens only at the edges.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The system's ANSI (1252 by default) and OEM (850 by default) code pages; settable by tests
// and embedders.
int GetACP();
int GetOEMCP();
void SetACP(int codePage);
void SetOEMCP(int codePage);

// The Windows/DOS code page numbers ICU can convert, ascending.
std::vector<int> InstalledCodePages();
bool IsCodePageInstalled(int codePage);

// Conversions; characters without a mapping become the target's substitution character ('?'
// for the single-byte pages).
// An unknown code page raises EConvertError.
std::string CodePageToUtf8(int codePage, std::string_view bytes);
std::string Utf8ToCodePage(int codePage, std::string_view utf8);
std::string ConvertCodePage(int fromCodePage, int toCodePage, std::string_view bytes);
// The text as UTF-16 (EConvertError for a code page that is not installed).
std::u16string CodePageToUtf16(int codePage, std::string_view bytes);
// Whether every character of the code page is one byte (false when it is not installed).
bool IsSingleByteCodePage(int codePage);
// Like ConvertCodePage, but the result keeps only the whole characters that fit in `maxBytes`
// bytes; `cut` (when given) tells whether characters were left out.
std::string ConvertCodePageWithin(int fromCodePage, int toCodePage, std::string_view bytes, size_t maxBytes,
                                  bool* cut = nullptr);
// Whether two texts of a code page are equal without regard to case (Unicode case folding).
bool SameTextIgnoreCase(int codePage, std::string_view a, std::string_view b);

// Case mapping of a code page byte by byte, for the text functions of expressions: ToUpper[b]
// and ToLower[b] are the bytes of b's upper- and lower-case partners where the code page has a
// single byte for them (b itself otherwise); Lead marks the lead bytes of a multi-byte code
// page, whose characters keep their bytes (single-byte ASCII letters still change case).
struct TCodePageCase {
  std::array<uint8_t, 256> ToUpper{};
  std::array<uint8_t, 256> ToLower{};
  std::array<bool, 256> Lead{};
};
// The mapping of an installed code page; false, with only the ASCII letters mapped, for one
// that is not installed.
bool CodePageCase(int codePage, TCodePageCase& result);
