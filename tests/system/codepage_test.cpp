#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"

TEST(CodePages, CommonWindowsAndDosPagesAreInstalled) {
  std::vector<int> pages = InstalledCodePages();
  for (int cp : {437, 850, 852, 866, 1250, 1252})
    EXPECT_NE(std::find(pages.begin(), pages.end(), cp), pages.end()) << cp;
  EXPECT_FALSE(IsCodePageInstalled(12345));
}

TEST(CodePages, ConvertsBetweenPagesAndUtf8) {
  EXPECT_EQ(CodePageToUtf8(1252, "Caf\xE9"), "Caf\xC3\xA9");
  EXPECT_EQ(CodePageToUtf8(850, "Caf\x82"), "Caf\xC3\xA9");
  EXPECT_EQ(CodePageToUtf8(437, "\xE1"), "\xC3\x9F");  // sharp s
  EXPECT_EQ(Utf8ToCodePage(1252, "\xC3\xA9"), "\xE9");
  EXPECT_EQ(ConvertCodePage(1252, 850, "\xE9"), "\x82");
  EXPECT_EQ(ConvertCodePage(850, 1252, "\x82"), "\xE9");
  EXPECT_THROW(CodePageToUtf8(12345, "x"), EConvertError);
}

TEST(CodePages, AnsiAndOemDefaultsAreSettable) {
  EXPECT_EQ(GetACP(), 1252);
  EXPECT_EQ(GetOEMCP(), 850);
  SetACP(1250);
  EXPECT_EQ(GetACP(), 1250);
  SetACP(1252);
}
