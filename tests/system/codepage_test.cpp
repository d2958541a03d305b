#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"

TEST(CodePages, CommonWindowsAndDosPagesAreInstalled) {
  std::vector<int> pages = InstalledCodePages();
  for (int cp : {437, 850, 852, 866, 1250, 1252})
    EXPECT_NE(std::find(pages.begin(), pages.end(), cp), pages.end()) << cp;
  EXPECT_FALSE(IsCodePageInstalled(12345));
  EXPECT_FALSE(IsCodePageInstalled(867));  // ICU's 867 is IBM's Hebrew, dBase's a Czech page
  EXPECT_FALSE(IsCodePageInstalled(895));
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

namespace {

// The checked-in tables: code page -> the 256 characters its bytes decode to.
std::map<int, std::vector<char16_t>> WindowsTables() {
  std::ifstream in(std::string(UPTALLY_SOURCE_DIR) + "/tests/system/windows_codepages.txt");
  std::map<int, std::vector<char16_t>> tables;
  std::vector<char16_t>* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("cp ", 0) == 0) {
      current = &tables[std::stoi(line.substr(3))];
      continue;
    }
    std::istringstream values(line);
    for (std::string hex; values >> hex;) current->push_back(static_cast<char16_t>(std::stoul(hex, nullptr, 16)));
  }
  return tables;
}

// A character of the basic plane in UTF-8.
std::string Utf8(char16_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

}  // namespace

// Every byte of every single-byte code page decodes as the Windows table says, and every
// character a page shows encodes back to its byte.
TEST(CodePages, SingleBytePagesDecodeAsTheWindowsTables) {
  const auto tables = WindowsTables();
  ASSERT_GE(tables.size(), 20u);
  for (const auto& [codePage, chars] : tables) {
    ASSERT_EQ(chars.size(), 256u) << codePage;
    ASSERT_TRUE(IsCodePageInstalled(codePage)) << codePage;
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const char16_t want = chars[static_cast<size_t>(b)];
      const std::string utf8 = CodePageToUtf8(codePage, byte);
      EXPECT_EQ(utf8, Utf8(want)) << "code page " << codePage << " byte " << b;
      if (want != u'\uFFFD') {
        EXPECT_EQ(Utf8ToCodePage(codePage, utf8), byte) << codePage << " byte " << b;
      }
    }
  }
  // Characters a page cannot show become '?', as on Windows.
  EXPECT_EQ(Utf8ToCodePage(437, "\xE2\x82\xAC"), "?");  // the euro sign
  EXPECT_EQ(Utf8ToCodePage(1252, "\xF0\x9F\x98\x80"), "?");  // outside the basic plane
}
