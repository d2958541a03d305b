#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/system/collation.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

int CompareText(const TLocaleCollator& c, const std::string& a, const std::string& b) {
  return Sign(c.Compare(reinterpret_cast<const uint8_t*>(a.data()), static_cast<int32_t>(a.size()),
                        reinterpret_cast<const uint8_t*>(b.data()), static_cast<int32_t>(b.size())));
}

// The answer of ICU's own sort keys, which the fast tables must reproduce.
int CompareBySortKey(const TLocaleCollator& c, const std::string& a, const std::string& b) {
  std::vector<uint8_t> x, y;
  c.AppendFullSortKey(reinterpret_cast<const uint8_t*>(a.data()), static_cast<int32_t>(a.size()), x);
  c.AppendFullSortKey(reinterpret_cast<const uint8_t*>(b.data()), static_cast<int32_t>(b.size()), y);
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

TEST(Collation, OrdersTextTheWayTheLocaleDoes) {
  TLocaleCollator english(2057);
  EXPECT_EQ(english.CodePage(), 1252);
  EXPECT_LT(CompareText(english, "apple", "Banana"), 0);  // not byte order
  EXPECT_LT(CompareText(english, "apple", "Apple"), 0);   // lower case first at the third level
  EXPECT_EQ(CompareText(english, "same ", "same "), 0);
  EXPECT_LT(CompareText(english, "cote", "c\xF4te"), 0);  // accents at the second level
  TLocaleCollator swedish(0x041D);
  EXPECT_GT(CompareText(swedish, "\xE4rm", "zebra"), 0);   // a-umlaut after z in Swedish
  EXPECT_LT(CompareText(english, "\xE4rm", "zebra"), 0);   // but not in English
}

TEST(Collation, UnknownAndNeutralLocalesStillGiveATotalOrder) {
  for (uint32_t lcid : {0u, 0xFFFFu, 65536u}) {
    TLocaleCollator c(lcid);
    EXPECT_LT(CompareText(c, "a", "b"), 0) << lcid;
    EXPECT_GT(CompareText(c, "b", "a"), 0) << lcid;
    EXPECT_EQ(CompareText(c, "a", "a"), 0) << lcid;
  }
}

// Random texts over every byte of the code page, with a bias to look-alike characters, for
// locales with contractions (Spanish traditional and Czech "ch", "l" with a middle dot),
// expansions (German), other code pages (Polish, Russian, Greek) and a multi-byte one
// (Japanese).
TEST(Collation, FastTablesAgreeWithTheCollatorOnRandomTexts) {
  std::mt19937 random(12345);
  const std::string common = "aAbBcChHlLzZ  049-\xB7\xE4\xC4\xE5\xF6\xDF\xE6\xE9\xE8\xF1";
  for (uint32_t lcid : {2057u, 0x040Au, 0x0405u, 0x0407u, 0x0415u, 0x0419u, 0x0408u, 0x041Du, 0x0411u, 0x0403u}) {
    TLocaleCollator c(lcid);
    for (int round = 0; round < 4000; ++round) {
      const int length = 1 + static_cast<int>(random() % 6);
      std::string a, b;
      for (int i = 0; i < length; ++i) {
        a += (random() % 3 == 0) ? static_cast<char>(random() % 256) : common[random() % common.size()];
        b += (random() % 3 == 0) ? static_cast<char>(random() % 256) : common[random() % common.size()];
      }
      if (random() % 4 == 0) b = a.substr(0, static_cast<size_t>(length - 1)) + b.substr(static_cast<size_t>(length - 1));
      ASSERT_EQ(CompareText(c, a, b), CompareBySortKey(c, a, b)) << std::hex << lcid << " " << a << " | " << b;
      std::vector<uint8_t> ka(a.size() * 3), kb(b.size() * 3);
      if (c.SimpleSortKey(reinterpret_cast<const uint8_t*>(a.data()), length, ka.data()) &&
          c.SimpleSortKey(reinterpret_cast<const uint8_t*>(b.data()), length, kb.data())) {
        int bySimple = Sign(std::memcmp(ka.data(), kb.data(), ka.size()));
        ASSERT_EQ(bySimple, CompareBySortKey(c, a, b)) << std::hex << lcid << " " << a << " | " << b;
      }
    }
  }
}

TEST(Collation, SupportedLocalesIncludeTheCommonOnes) {
  std::vector<uint32_t> ids = SupportedLocaleIds();
  for (uint32_t id : {0x0409u, 0x0809u, 0x0407u, 0x040Cu, 0x0419u})
    EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), id)) << std::hex << id;
  EXPECT_FALSE(std::binary_search(ids.begin(), ids.end(), 2563u));
  EXPECT_EQ(AnsiCodePageOfLocale(0x0419), 1251);
  EXPECT_EQ(AnsiCodePageOfLocale(0x0411), 932);
  EXPECT_EQ(AnsiCodePageOfLocale(0x0809), 1252);
}
