/*
 * Checks the language-driver table from both directions. One direction picks a driver id or a name
 * for a code page and a locale, in the plain and the FoxPro style. The other reads an id or a code
 * page back from a name or from header byte 29. The later tests walk every id from 1 to 255, so
 * each driver the table holds is built, parsed and padded, and each single-byte code page it names
 * is matched against the list of checked-in tables.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "dbf/dbf_lang.h"
#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"

// The third argument picks the FoxPro style. With code page 1252, locale 2057 gets 0x58 in plain
// style but 0 in FoxPro style, while locale 0x0407 gets 0x61. Code page 1250 with locale 2057 has
// no plain-style id, so 0 stands for "no driver".
TEST(LanguageDrivers, IdsForCodePageAndLocale) {
  EXPECT_EQ(LanguageIdForLocale(1252, 2057, false), 0x58);
  EXPECT_EQ(LanguageIdForLocale(1252, 2057, true), 0);
  EXPECT_EQ(LanguageIdForLocale(437, 0x0409, false), 0x1B);
  EXPECT_EQ(LanguageIdForLocale(850, 0x0409, false), 0x37);
  EXPECT_EQ(LanguageIdForLocale(1250, 2057, false), 0);
  EXPECT_EQ(LanguageIdForLocale(1252, 0x0407, true), 0x61);
}

TEST(LanguageDrivers, BuiltNames) {
  // The pairs that get id 0 above get an empty name here. Names are not all eight characters long:
  // FOX1250 and BGDB868 have seven.
  EXPECT_EQ(BuildLanguageDriverName(1252, 2057, false), "DBWINWE0");
  EXPECT_EQ(BuildLanguageDriverName(1252, 2057, true), "");
  EXPECT_EQ(BuildLanguageDriverName(437, 0x0409, false), "DB437US0");
  EXPECT_EQ(BuildLanguageDriverName(1252, 0x0407, true), "FOXDEWIN");
  EXPECT_EQ(BuildLanguageDriverName(1250, 0x0405, true), "FOX1250");
  EXPECT_EQ(BuildLanguageDriverName(868, 0x0402, false), "BGDB868");
}

TEST(LanguageDrivers, ParsedNames) {
  // Parsing ignores trailing NUL padding, as the 11-byte string shows. A well-formed name whose
  // code page has no entry gives 0. A malformed code-page part, or a name too short to parse,
  // throws EConvertError instead of returning 0.
  EXPECT_EQ(ParseLanguageDriverName("DB850DE0"), 0x10);
  EXPECT_EQ(ParseLanguageDriverName("FOXDEWIN"), 0x61);
  EXPECT_EQ(ParseLanguageDriverName("DBWINUS0"), 0x57);
  EXPECT_EQ(ParseLanguageDriverName("DBREWREW"), 0);  // 1255 has no entry
  EXPECT_EQ(ParseLanguageDriverName(std::string("DB437US0\0\0\0", 11)), 0x1B);
  EXPECT_THROW(ParseLanguageDriverName("DBxyzUS0"), EConvertError);
  EXPECT_THROW(ParseLanguageDriverName("D"), EConvertError);
}

TEST(LanguageDrivers, CodePagesOfNames) {
  // None of these cases throws. Empty, truncated or malformed names give 0, and DBHEBREW gives
  // 1255 although the parser above maps a 1255 name to id 0.
  EXPECT_EQ(CodePageOfDriverName("DBWINUS0"), 1252);
  EXPECT_EQ(CodePageOfDriverName("DB437US0"), 437);
  EXPECT_EQ(CodePageOfDriverName("DBHEBREW"), 1255);
  EXPECT_EQ(CodePageOfDriverName("FOXDEWIN"), 1252);
  EXPECT_EQ(CodePageOfDriverName("FOXNO850"), 850);
  EXPECT_EQ(CodePageOfDriverName(""), 0);
  EXPECT_EQ(CodePageOfDriverName("FOX"), 0);
  EXPECT_EQ(CodePageOfDriverName("DBabc"), 0);
  // The code page can also be read straight from the table entry by id.
  EXPECT_EQ(LanguageDriver(0x26).CodePage, 866);
}

TEST(LanguageDrivers, GlobalsComeFromTheSystem) {
  // DbfGlobals returns a reference to the process-wide settings. The locale and code pages
  // asserted here are the ones the system reports when the tests run. HasCodePage(-1) is false, so
  // a negative code page is never reported as available.
  TDbfGlobals& g = DbfGlobals();
  EXPECT_EQ(g.CreationLocale, 2057u);
  EXPECT_EQ(g.CreationCodePage, 1252);
  EXPECT_EQ(g.FallbackCodePage, 850);
  EXPECT_TRUE(g.HasCodePage(1252));
  EXPECT_FALSE(g.HasCodePage(-1));
  // ComputerNameLength is stored apart from the string and must match its size.
  EXPECT_EQ(g.ComputerNameLength, static_cast<int32_t>(g.ComputerName.size()));
}

// Every name the engine can write into a level-7 header names the same driver and code page
// when the table is read again, in both styles.
TEST(LanguageDrivers, EveryBuiltNameReadsBack) {
  // Counts the names actually built, so the final check shows the loop tested many names instead
  // of skipping them all.
  int names = 0;
  for (int id = 1; id < 256; ++id) {
    const TLanguageDriver& driver = LanguageDriver(static_cast<uint8_t>(id));
    // Ids with code page 0 have no entry in the table.
    if (driver.CodePage == 0) continue;
    for (bool foxPro : {false, true}) {
      const std::string name = BuildLanguageDriverName(driver.CodePage, driver.Locale, foxPro);
      if (name.empty()) continue;
      ++names;
      // The expected id is the one LanguageIdForLocale picks for the same code page, locale and
      // style, not the loop's own id.
      const uint8_t built = LanguageIdForLocale(driver.CodePage, driver.Locale, foxPro);
      EXPECT_EQ(ParseLanguageDriverName(name), built) << name;
      EXPECT_EQ(CodePageOfDriverName(name), driver.CodePage) << name;
      // As it stands in a header: NUL-padded to 32 bytes.
      const std::string padded = name + std::string(32 - name.size(), '\0');
      EXPECT_EQ(ParseLanguageDriverName(padded), built) << name;
      EXPECT_EQ(CodePageOfDriverName(padded), driver.CodePage) << name;
    }
  }
  // After the loop, FOX1250 and FOX850 are checked directly. They are FoxPro names made of a bare
  // code-page number.
  EXPECT_GT(names, 40);
  EXPECT_EQ(ParseLanguageDriverName("FOX1250"), 0x9B);
  EXPECT_EQ(CodePageOfDriverName("FOX850"), 850);
}

// FoxPro-family tools mark the code page in byte 29 with ids the driver table has no entry for;
// the table's own entries come first.
TEST(LanguageDrivers, CodePagesOfIdsIncludeFoxProMarks) {
  // Each pair is an id and the code page expected for it. Ids 0x01-0x03, 0x64-0x65, 0x7D and
  // 0xC8-0xCC are the FoxPro marks. 0x26, 0x57 and 0x9B come from the driver table. 0 means no
  // code page.
  const std::pair<int, int> cases[] = {{0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x64, 852},  {0x65, 866},
                                       {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
                                       {0x7D, 1255}, {0x26, 866},  {0x57, 1252}, {0x9B, 1250}, {0x00, 0},
                                       {0x05, 0},    {0xFF, 0}};
  for (auto [id, codePage] : cases) EXPECT_EQ(CodePageOfLanguageId(static_cast<uint8_t>(id)), codePage) << id;
}

// Every single-byte code page that a driver or a code-page mark names, and that the system can
// convert, has its table checked in (tests/system/windows_codepages.txt).
TEST(LanguageDrivers, EveryNamedSingleByteCodePageHasATableCheckedIn) {
  // UPTALLY_SOURCE_DIR must be defined by the build. Each line beginning with "cp " adds the
  // number after it. If the file cannot be opened, checked stays empty and every named installed
  // code page fails the check.
  std::ifstream in(std::string(UPTALLY_SOURCE_DIR) + "/tests/system/windows_codepages.txt");
  std::set<int> checked;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("cp ", 0) == 0) checked.insert(std::stoi(line.substr(3)));
  // Multi-byte code pages, and code pages the system cannot convert, are left out. Which pages get
  // checked therefore depends on the host.
  const std::set<int> multiByte = {932, 936, 949, 950};
  for (int id = 1; id < 256; ++id) {
    const int codePage = CodePageOfLanguageId(static_cast<uint8_t>(id));
    if (codePage == 0 || multiByte.count(codePage) || !IsCodePageInstalled(codePage)) continue;
    EXPECT_TRUE(checked.count(codePage)) << "code page " << codePage << " of id " << id;
  }
}
