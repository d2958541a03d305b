#include "platform/system/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {

std::atomic<int> gAnsiCodePage{1252};
std::atomic<int> gOemCodePage{850};

// Windows and DOS code page numbers worth asking ICU about.
constexpr int kCandidates[] = {
    37,    437,   500,   708,   720,   737,   775,   850,   852,   855,   857,   858,   860,
    861,   862,   863,   864,   865,   866,   867,   868,   869,   870,   874,   875,   932,
    936,   949,   950,   1026,  1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,
    1361,  10000, 10006, 10007, 10029, 20127, 20866, 21866, 28591, 28592, 28593, 28594, 28595,
    28596, 28597, 28598, 28599, 28603, 28605, 65001};

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(int codePage) {
  if (codePage <= 0) return nullptr;
  for (const char* prefix : {"windows-", "ibm-", "cp"}) {
    UErrorCode error = U_ZERO_ERROR;
    std::string name = prefix + std::to_string(codePage);
    UConverter* c = ucnv_open(name.c_str(), &error);
    if (U_SUCCESS(error) && c != nullptr) return ConverterPtr(c);
    if (c != nullptr) ucnv_close(c);
  }
  return nullptr;
}

// One cached converter per code page; conversions hold the lock while they use it.
std::mutex gConverterLock;
std::map<int, ConverterPtr>& Converters() {
  static std::map<int, ConverterPtr> converters;
  return converters;
}

UConverter* ConverterFor(int codePage) {
  auto& cache = Converters();
  auto it = cache.find(codePage);
  if (it == cache.end()) it = cache.emplace(codePage, OpenConverter(codePage)).first;
  if (!it->second) throw EConvertError(Format("Code page %d is not installed", codePage));
  return it->second.get();
}

std::u16string ToUnicode(int codePage, std::string_view bytes) {
  UConverter* c = ConverterFor(codePage);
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
  UConverter* c = ConverterFor(codePage);
  ucnv_reset(c);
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
  for (int cp : kCandidates)
    if (IsCodePageInstalled(cp)) pages.push_back(cp);
  return pages;
}

bool IsCodePageInstalled(int codePage) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  auto& cache = Converters();
  auto it = cache.find(codePage);
  if (it == cache.end()) it = cache.emplace(codePage, OpenConverter(codePage)).first;
  return it->second != nullptr;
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
  if (fromCodePage == toCodePage) return std::string(bytes);
  return FromUnicode(toCodePage, ToUnicode(fromCodePage, bytes));
}

std::u16string CodePageToUtf16(int codePage, std::string_view bytes) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  return ToUnicode(codePage, bytes);
}

bool IsSingleByteCodePage(int codePage) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  auto& cache = Converters();
  auto it = cache.find(codePage);
  if (it == cache.end()) it = cache.emplace(codePage, OpenConverter(codePage)).first;
  return it->second != nullptr && ucnv_getMaxCharSize(it->second.get()) == 1;
}

std::string ConvertCodePageWithin(int fromCodePage, int toCodePage, std::string_view bytes, size_t maxBytes,
                                  bool* cut) {
  std::lock_guard<std::mutex> guard(gConverterLock);
  std::u16string text = fromCodePage == toCodePage ? std::u16string() : ToUnicode(fromCodePage, bytes);
  std::string whole = fromCodePage == toCodePage ? std::string(bytes) : FromUnicode(toCodePage, text);
  if (cut) *cut = whole.size() > maxBytes;
  if (whole.size() <= maxBytes) return whole;
  if (fromCodePage == toCodePage) text = ToUnicode(fromCodePage, bytes);
  // Too long: add whole characters one at a time while they fit.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    std::string piece = FromUnicode(toCodePage, text.substr(start, i - start));
    if (out.size() + piece.size() > maxBytes) break;
    out += piece;
  }
  return out;
}

bool SameTextIgnoreCase(int codePage, std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::lock_guard<std::mutex> guard(gConverterLock);
  std::u16string x = ToUnicode(codePage, a), y = ToUnicode(codePage, b);
  UErrorCode error = U_ZERO_ERROR;
  int32_t order = u_strCaseCompare(x.data(), static_cast<int32_t>(x.size()), y.data(), static_cast<int32_t>(y.size()),
                                   U_FOLD_CASE_DEFAULT, &error);
  return U_SUCCESS(error) && order == 0;
}
