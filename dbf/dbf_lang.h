// Language drivers: the table that maps a language driver id (header byte 29) to a code page,
// a locale and a name part, the rules that turn a code page and locale into an id or a
// level-7 driver name and back, and TDbfGlobals, the process-wide settings of code pages,
// creation language and computer name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TLanguageDriver {
  uint16_t CodePage;
  uint32_t Locale;
  uint32_t NamePart;  // up to three characters packed little-endian, or a marker below
};

// Name-part markers: entry 0 has no name; id 0x8E's whole name is "BGDB868".
inline constexpr uint32_t kNoNameMarker = 0xFFFFFFFFu;
inline constexpr uint32_t kBulgarianMarker = 0xFFFFFFFEu;

enum class TLanguageColumn : uint8_t { lcLocale, lcNamePart };

// The driver of an id (0-255).
const TLanguageDriver& LanguageDriver(uint8_t id);
// Packs up to three characters (little-endian) the way name parts are compared.
uint32_t PackNamePart(const std::string& text);

uint8_t SearchLanguageTable(int codePage, uint32_t value, TLanguageColumn column, bool foxPro);
uint8_t LanguageIdForLocale(int codePage, uint32_t locale, bool foxPro);
std::string BuildLanguageDriverName(int codePage, uint32_t locale, bool foxPro);
// The id a level-7 driver name stands for (0 when none matches); a code-page text that is not
// a number raises EConvertError.
uint8_t ParseLanguageDriverName(const std::string& name);
// The code page a level-7 driver name names (0 when unknown). Names are read up to their first
// NUL; every name BuildLanguageDriverName makes reads back to its code page, and through
// ParseLanguageDriverName to its id.
int CodePageOfDriverName(const std::string& name);
// The code page of a language driver id in header byte 29: the driver table's, or for an id
// without an entry the code page of the FoxPro code-page mark (0x03 is 1252); 0 when unknown.
int CodePageOfLanguageId(uint8_t id);
// The code page of a FoxPro code-page mark (header byte 29 of a FoxPro-layout table): FoxPro's
// own marks first, then the driver table; 0 when unknown.
int CodePageOfFoxProMark(uint8_t mark);
// The mark FoxPro writes for a code page; 0 (none) when it has no mark for it.
uint8_t FoxProMarkOfCodePage(int codePage);

// Process-wide settings; one instance (DbfGlobals()), made on first use.
class TDbfGlobals {
 public:
  TDbfGlobals();
  std::vector<int> InstalledCodePages;
  int FallbackCodePage;
  int CreationCodePage;
  uint32_t CreationLocale = 2057;
  bool CreationFoxNames = false;
  std::string ComputerName;
  int32_t ComputerNameLength;

  bool HasCodePage(int codePage) const;
};

TDbfGlobals& DbfGlobals();
