#include <gtest/gtest.h>

#include "dbf/dbf_lang.h"
#include "platform/system/exceptions.h"

TEST(LanguageDrivers, IdsForCodePageAndLocale) {
  EXPECT_EQ(LanguageIdForLocale(1252, 2057, false), 0x58);
  EXPECT_EQ(LanguageIdForLocale(1252, 2057, true), 0);
  EXPECT_EQ(LanguageIdForLocale(437, 0x0409, false), 0x1B);
  EXPECT_EQ(LanguageIdForLocale(850, 0x0409, false), 0x37);
  EXPECT_EQ(LanguageIdForLocale(1250, 2057, false), 0);
  EXPECT_EQ(LanguageIdForLocale(1252, 0x0407, true), 0x61);
}

TEST(LanguageDrivers, BuiltNames) {
  EXPECT_EQ(BuildLanguageDriverName(1252, 2057, false), "DBWINWE0");
  EXPECT_EQ(BuildLanguageDriverName(1252, 2057, true), "");
  EXPECT_EQ(BuildLanguageDriverName(437, 0x0409, false), "DB437US0");
  EXPECT_EQ(BuildLanguageDriverName(1252, 0x0407, true), "FOXDEWIN");
  EXPECT_EQ(BuildLanguageDriverName(1250, 0x0405, true), "FOX1250");
  EXPECT_EQ(BuildLanguageDriverName(868, 0x0402, false), "BGDB868");
}

TEST(LanguageDrivers, ParsedNames) {
  EXPECT_EQ(ParseLanguageDriverName("DB850DE0"), 0x10);
  EXPECT_EQ(ParseLanguageDriverName("FOXDEWIN"), 0x61);
  EXPECT_EQ(ParseLanguageDriverName("DBWINUS0"), 0x57);
  EXPECT_EQ(ParseLanguageDriverName("DBREWREW"), 0);  // 1255 has no entry
  EXPECT_EQ(ParseLanguageDriverName(std::string("DB437US0\0\0\0", 11)), 0x1B);
  EXPECT_THROW(ParseLanguageDriverName("DBxyzUS0"), EConvertError);
  EXPECT_THROW(ParseLanguageDriverName("D"), EConvertError);
}

TEST(LanguageDrivers, CodePagesOfNames) {
  EXPECT_EQ(CodePageOfDriverName("DBWINUS0"), 1252);
  EXPECT_EQ(CodePageOfDriverName("DB437US0"), 437);
  EXPECT_EQ(CodePageOfDriverName("DBHEBREW"), 1255);
  EXPECT_EQ(CodePageOfDriverName("FOXDEWIN"), 1252);
  EXPECT_EQ(CodePageOfDriverName("FOXNO850"), 850);
  EXPECT_EQ(CodePageOfDriverName(""), 0);
  EXPECT_EQ(CodePageOfDriverName("FOX"), 0);
  EXPECT_EQ(CodePageOfDriverName("DBabc"), 0);
  EXPECT_EQ(LanguageDriver(0x26).CodePage, 866);
}

TEST(LanguageDrivers, GlobalsComeFromTheSystem) {
  TDbfGlobals& g = DbfGlobals();
  EXPECT_EQ(g.CreationLocale, 2057u);
  EXPECT_EQ(g.CreationCodePage, 1252);
  EXPECT_EQ(g.FallbackCodePage, 850);
  EXPECT_TRUE(g.HasCodePage(1252));
  EXPECT_FALSE(g.HasCodePage(-1));
  EXPECT_EQ(g.ComputerNameLength, static_cast<int32_t>(g.ComputerName.size()));
}
