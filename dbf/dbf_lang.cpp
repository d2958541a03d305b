/*
 * Maps the one-byte language-driver ids stored in table headers to code pages, locales and driver
 * names, and maps them back. A 256-entry table, built once from kDrivers, answers lookups by id,
 * and searches for an id scan only the id ranges of dBase or of FoxPro. Driver names are built as
 * "DB" + code page + name part or as "FOX" + name part + code page, and SplitDriverName parses
 * both forms back. The FoxPro code-page marks form a second table that the mark functions read
 * before or after the driver table. TDbfGlobals gathers the host's code-page facts once per
 * process.
 */
#include "dbf/dbf_lang.h"

#include <array>
#include <cstring>

#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/number_text.h"
#include "platform/system/host.h"

namespace {

// Packs up to three characters into a uint32 with the first character in the low byte, stopping at
// a NUL, so "DE" leaves the top byte zero. It packs the same way as PackNamePart, so constexpr
// rows compare equal to name parts parsed at run time.
constexpr uint32_t Part(const char* s) {
  uint32_t v = 0;
  for (int i = 0; i < 3 && s[i] != '\0'; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[i])) << (8 * i);
  return v;
}

struct TDriverRow {
  uint8_t Id;
  TLanguageDriver Driver;
};

// Each row is an id and its code page, locale and packed name part. Ids without a row stay
// zero-initialized in DriverTable, and a CodePage of 0 there means unknown to
// CodePageOfLanguageId.
constexpr TDriverRow kDrivers[] = {
    {0x08, {865, 0x0406, Part("DA0")}}, {0x09, {437, 0x0413, Part("NL0")}},
    {0x0A, {850, 0x0413, Part("NL0")}}, {0x0B, {437, 0x040B, Part("FI0")}},
    {0x0C, {850, 0x040B, Part("FI0")}}, {0x0D, {437, 0x040C, Part("FR0")}},
    {0x0E, {850, 0x040C, Part("FR0")}}, {0x0F, {437, 0x0407, Part("DE0")}},
    {0x10, {850, 0x0407, Part("DE0")}}, {0x11, {437, 0x0410, Part("IT0")}},
    {0x12, {850, 0x0410, Part("IT1")}}, {0x13, {932, 0x0411, Part("JP0")}},
    {0x14, {850, 0x040A, Part("ES0")}}, {0x15, {437, 0x041D, Part("SV0")}},
    {0x16, {850, 0x041D, Part("SV1")}}, {0x17, {865, 0x0414, Part("NO0")}},
    {0x18, {437, 0x040A, Part("ES1")}}, {0x19, {437, 0x0809, Part("UK0")}},
    {0x1A, {850, 0x0809, Part("UK0")}}, {0x1B, {437, 0x0409, Part("US0")}},
    {0x1C, {863, 0x0C0C, Part("CF1")}}, {0x1D, {850, 0x0C0C, Part("CF1")}},
    {0x1F, {852, 0x0405, Part("CZ0")}}, {0x20, {867, 0x0405, Part("CZ0")}},
    {0x22, {852, 0x040E, Part("HDC")}}, {0x23, {852, 0x0415, Part("PO0")}},
    {0x24, {860, 0x0416, Part("PT0")}}, {0x25, {850, 0x0416, Part("PT0")}},
    {0x26, {866, 0x0419, Part("RU0")}}, {0x37, {850, 0x0409, Part("US0")}},
    {0x4D, {936, 0x0804, Part("CN0")}}, {0x4E, {949, 0x0412, Part("KO0")}},
    {0x4F, {950, 0x0404, Part("TW0")}}, {0x50, {874, 0x041E, Part("TH0")}},
    {0x56, {932, 0x0411, Part("JP1")}}, {0x57, {1252, 0, Part("US0")}},
    {0x58, {1252, 0x0809, Part("WE0")}}, {0x59, {1252, 0x040A, Part("ES0")}},
    {0x5E, {437, 0x0407, Part("DE")}},  {0x5F, {437, 0x0414, Part("NO")}},
    {0x60, {850, 0x0414, Part("NO")}},  {0x61, {1252, 0x0407, Part("DE")}},
    {0x62, {1252, 0x0414, Part("NO")}}, {0x85, {862, 0x040D, Part("REW")}},
    {0x86, {437, 0x0408, Part("GR0")}}, {0x87, {852, 0x041B, Part("SL0")}},
    {0x88, {857, 0x041F, Part("TR0")}}, {0x8E, {868, 0x0402, kBulgarianMarker}},
    {0x9B, {1250, 0x0405, 0}},          {0x9C, {850, 0x0405, 0}},
};

// The code-page marks that FoxPro-family tools write into header byte 29, as they publish
// them; they count only for ids without an entry in the driver table above.
struct TCodePageMark {
  uint8_t Id;
  uint16_t CodePage;
};

constexpr TCodePageMark kFoxProMarks[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x64, 852},  {0x65, 866},  {0x66, 865},
    {0x67, 861},   {0x68, 895},   {0x69, 620},   {0x6A, 737},   {0x6B, 857},  {0x6C, 863},  {0x78, 950},
    {0x79, 949},   {0x7A, 936},   {0x7B, 932},   {0x7C, 874},   {0x7D, 1255}, {0x7E, 1256}, {0x96, 10007},
    {0x97, 10029}, {0x98, 10006}, {0xC8, 1250},  {0xC9, 1251},  {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
};

// Built on the first call. Entry 0 gets kNoNameMarker because SearchLanguageTable answers 0 when
// nothing matches, and BuildLanguageDriverName then returns an empty name.
const std::array<TLanguageDriver, 256>& DriverTable() {
  static const std::array<TLanguageDriver, 256> table = [] {
    std::array<TLanguageDriver, 256> t{};
    t[0] = {0, 0x10000, kNoNameMarker};
    for (const auto& row : kDrivers) t[row.Id] = row.Driver;
    return t;
  }();
  return table;
}

struct TIdRange {
  int First, Last;
};
// Ranges are scanned in order and ids ascending within each range, so the lowest matching id wins.
// A FoxPro search sees only ids 94–98 and 155–156.
constexpr TIdRange kDBaseRanges[] = {{0, 93}, {99, 154}, {157, 255}};
constexpr TIdRange kFoxProRanges[] = {{94, 98}, {155, 156}};

// Code page 1252 is written as "WIN" and any other code page as its decimal digits, so 850 gives
// "850".
std::string CodePageText(int codePage) { return codePage == 1252 ? "WIN" : IntegerText(codePage); }

std::string UnpackNamePart(uint32_t part) {
  std::string s;
  for (int i = 0; i < 3; ++i) {
    char c = static_cast<char>((part >> (8 * i)) & 0xFF);
    if (c == '\0') break;
    s += c;
  }
  return s;
}

// Up to `length` characters from `position`; empty past the end.
std::string Sub(const std::string& text, size_t position, size_t length) {
  return position >= text.size() ? std::string() : text.substr(position, length);
}

// The characters read as a decimal integer; `fallback` when they are not one.
int DecimalOr(const std::string& text, int fallback) {
  if (text.empty()) return fallback;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

const TLanguageDriver& LanguageDriver(uint8_t id) { return DriverTable()[id]; }

uint32_t PackNamePart(const std::string& text) {
  uint32_t v = 0;
  for (size_t i = 0; i < text.size() && i < 3; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  return v;
}

// Compares the code page together with either the locale or the name-part column. It returns 0
// when no id in the chosen ranges matches.
uint8_t SearchLanguageTable(int codePage, uint32_t value, TLanguageColumn column, bool foxPro) {
  const auto& table = DriverTable();
  auto search = [&](const auto& ranges) -> int {
    for (const auto& range : ranges)
      for (int id = range.First; id <= range.Last; ++id) {
        const TLanguageDriver& d = table[static_cast<size_t>(id)];
        uint32_t entry = column == TLanguageColumn::lcLocale ? d.Locale : d.NamePart;
        if (d.CodePage == codePage && entry == value) return id;
      }
    return 0;
  };
  return static_cast<uint8_t>(foxPro ? search(kFoxProRanges) : search(kDBaseRanges));
}

uint8_t LanguageIdForLocale(int codePage, uint32_t locale, bool foxPro) {
  // Only the low 16 bits of `locale` are compared against the table's Locale column.
  return SearchLanguageTable(codePage, locale & 0xFFFF, TLanguageColumn::lcLocale, foxPro);
}

std::string BuildLanguageDriverName(int codePage, uint32_t locale, bool foxPro) {
  uint8_t id = LanguageIdForLocale(codePage, locale, foxPro);
  uint32_t part = LanguageDriver(id).NamePart;
  if (part == kNoNameMarker) return std::string();
  std::string c = CodePageText(codePage);
  // For example, name part "DE" with code page 1252 gives "FOXDEWIN".
  if (foxPro) return "FOX" + UnpackNamePart(part) + c;
  if (part == kBulgarianMarker) return "BGDB868";
  return "DB" + c + UnpackNamePart(part);
}

namespace {

constexpr char kBulgarianName[] = "BGDB868";

// A driver name cut at its first NUL (names in headers are NUL-padded).
std::string NameText(const std::string& name) { return name.substr(0, name.find('\0')); }

// A driver name split into code-page text and name part. dBase style: "DB", the code page
// ("WIN" or three digits), the name part. FoxPro style: "FOX", the name part (letters, possibly
// none), the code page ("WIN" or digits), so that FOX1250 and FOX850 read back.
struct TNameParts {
  bool FoxPro = false;
  std::string CodePageText;
  std::string NamePart;
};

// For example, "DB437US0" splits by fixed positions into code page "437" and name part "US0".
// "FOXDE1252" leaves the rest "DE1252", and the digits are walked back to split it into "DE" and
// "1252".
TNameParts SplitDriverName(const std::string& text) {
  TNameParts parts;
  parts.FoxPro = Sub(text, 0, 3) == "FOX";
  if (!parts.FoxPro) {
    parts.CodePageText = Sub(text, 2, 3);
    parts.NamePart = Sub(text, 5, 3);
    return parts;
  }
  const std::string rest = Sub(text, 3, std::string::npos);
  size_t split = rest.size();
  // A three-letter "WIN" or "REW" suffix is taken whole before any digits are sought. "FOXWIN"
  // thus gets an empty name part and code page "WIN".
  if (rest.size() >= 3 && (rest.compare(rest.size() - 3, 3, "WIN") == 0 || rest.compare(rest.size() - 3, 3, "REW") == 0))
    split = rest.size() - 3;
  else
    while (split > 0 && rest[split - 1] >= '0' && rest[split - 1] <= '9') --split;
  parts.NamePart = rest.substr(0, split);
  parts.CodePageText = rest.substr(split);
  return parts;
}

}  // namespace

uint8_t ParseLanguageDriverName(const std::string& name) {
  const std::string text = NameText(name);
  // The Bulgarian name does not follow either layout, so it is matched whole before any split is
  // attempted.
  if (text == kBulgarianName) return SearchLanguageTable(868, kBulgarianMarker, TLanguageColumn::lcNamePart, false);
  const TNameParts parts = SplitDriverName(text);
  int codePage;
  if (parts.CodePageText == "WIN") codePage = 1252;
  else if (parts.CodePageText == "REW") codePage = 1255;
  else {
    // Empty or non-digit code-page text yields -1 from DecimalOr, and that case raises
    // EConvertError.
    codePage = DecimalOr(parts.CodePageText, -1);
    if (codePage < 0)
      throw EConvertError(Format("'%s' is not a valid integer value", parts.CodePageText.c_str()));
  }
  return SearchLanguageTable(codePage, PackNamePart(parts.NamePart), TLanguageColumn::lcNamePart, parts.FoxPro);
}

// Returns 0 for any name it cannot read. Unlike ParseLanguageDriverName, it never raises.
int CodePageOfDriverName(const std::string& name) {
  const std::string text = NameText(name);
  if (text == kBulgarianName) return 868;
  if (Sub(text, 0, 2) == "DB") {
    if (Sub(text, 2, 3) == "WIN") return 1252;
    // "DBHEBREW" is recognised by six characters, because its code-page text is not three
    // characters long.
    if (Sub(text, 2, 6) == "HEBREW") return 1255;
    return DecimalOr(Sub(text, 2, 3), 0);
  }
  if (Sub(text, 0, 3) == "FOX") {
    const TNameParts parts = SplitDriverName(text);
    if (parts.CodePageText == "WIN") return 1252;
    return DecimalOr(parts.CodePageText, 0);
  }
  return 0;
}

int CodePageOfLanguageId(uint8_t id) {
  // The driver table is consulted first and the FoxPro marks only for ids it leaves at 0.
  // CodePageOfFoxProMark below reverses that order.
  if (int codePage = LanguageDriver(id).CodePage) return codePage;
  for (const TCodePageMark& mark : kFoxProMarks)
    if (mark.Id == id) return mark.CodePage;
  return 0;
}

int CodePageOfFoxProMark(uint8_t mark) {
  for (const TCodePageMark& m : kFoxProMarks)
    if (m.Id == mark) return m.CodePage;
  return LanguageDriver(mark).CodePage;
}

// Returns the first mark listed with that code page, or 0 when no mark has it.
uint8_t FoxProMarkOfCodePage(int codePage) {
  for (const TCodePageMark& m : kFoxProMarks)
    if (m.CodePage == codePage) return m.Id;
  return 0;
}

// The computer name is cut to 260 characters, and its length is kept beside it.
TDbfGlobals::TDbfGlobals()
    : InstalledCodePages(::InstalledCodePages()),
      FallbackCodePage(GetOEMCP()),
      CreationCodePage(GetACP()),
      ComputerName(GetComputerName().substr(0, 260)),
      ComputerNameLength(static_cast<int32_t>(ComputerName.size())) {}

bool TDbfGlobals::HasCodePage(int codePage) const {
  for (int cp : InstalledCodePages)
    if (cp == codePage) return true;
  return false;
}

// A function-local static, so it is constructed on the first call and shared by every later one.
TDbfGlobals& DbfGlobals() {
  static TDbfGlobals globals;
  return globals;
}
