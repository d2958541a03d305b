// Key geometry and the numeric key forms of the two formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "index/dbf_idxfile_format.h"

namespace {

std::vector<uint8_t> Decimal(double v) {
  std::vector<uint8_t> key(kDecimalKeyLength);
  EncodeDecimalKey(v, key.data());
  return key;
}

std::vector<uint8_t> DecimalInt(int64_t v) {
  std::vector<uint8_t> key(kDecimalKeyLength);
  EncodeDecimalKey(v, key.data());
  return key;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> head) {
  std::vector<uint8_t> key(kDecimalKeyLength, 0);
  size_t i = 0;
  for (int b : head) key[i++] = static_cast<uint8_t>(b);
  return key;
}

}  // namespace

TEST(IndexFormat, EntrySizeAndCapacityFollowTheKeyLength) {
  struct Row {
    int32_t key, ndxSize, ndxCapacity, mdxSize, mdxCapacity;
  };
  for (const Row& r : {Row{8, 16, 31, 12, 84}, Row{12, 20, 25, 16, 63}, Row{10, 20, 25, 16, 63}, Row{20, 28, 18, 24, 42},
                       Row{100, 108, 4, 104, 9}}) {
    TKeyGeometry ndx = NewKeyGeometry(kNdxGeometry, r.key), mdx = NewKeyGeometry(kMdxGeometry, r.key);
    EXPECT_EQ(ndx.EntrySize, r.ndxSize) << r.key;
    EXPECT_EQ(ndx.Capacity, r.ndxCapacity) << r.key;
    EXPECT_EQ(mdx.EntrySize, r.mdxSize) << r.key;
    EXPECT_EQ(mdx.Capacity, r.mdxCapacity) << r.key;
  }
}

TEST(IndexFormat, DamagedTagGeometryIsMadeSafe) {
  // A capacity that overruns the page, an entry too small for its key, a key over 100 bytes, a
  // zero entry size: all end with keys inside their entries and entries inside the page.
  struct Row {
    int32_t key, entry, capacity;
  };
  for (const Row& r : {Row{12, 20, 60}, Row{12, 8, 25}, Row{300, 308, 1}, Row{12, 0, 0}, Row{-1, 20, 25}}) {
    for (const TIndexGeometry* format : {&kNdxGeometry, &kMdxGeometry}) {
      TKeyGeometry g = LoadedKeyGeometry(*format, r.key, r.entry, r.capacity);
      EXPECT_LE(g.KeyLength, 100);
      EXPECT_GE(g.Capacity, 1);
      EXPECT_GE(g.EntrySize, g.KeyLength + format->EntryPrefixSize);
      EXPECT_LE(g.Capacity * g.EntrySize, format->PageSize - format->PageHeaderSize);
    }
  }
  // Another writer's smaller capacity is kept (xbase64 writes 24 for 12-byte keys).
  EXPECT_EQ(LoadedKeyGeometry(kNdxGeometry, 12, 20, 24).Capacity, 24);
}

TEST(IndexFormat, DecimalKeysHaveTheDocumentedBytes) {
  EXPECT_EQ(Decimal(0), Bytes({52}));
  EXPECT_EQ(DecimalInt(0), Bytes({52}));
  EXPECT_EQ(Decimal(123), Bytes({55, 0, 0x12, 0x30}));
  EXPECT_EQ(DecimalInt(123), Bytes({55, 0, 0x12, 0x30}));
  EXPECT_EQ(Decimal(-0.05), Bytes({52, 0x80, 0x05}));
  EXPECT_EQ(Decimal(0.05), Bytes({52, 0, 0x05}));
  EXPECT_EQ(Decimal(-285.43), Bytes({55, 0x80, 0x28, 0x54, 0x30}));
  EXPECT_EQ(DecimalInt(std::numeric_limits<int64_t>::min())[0], 52 + 19);
}

TEST(IndexFormat, DecimalKeysSortAsTheirValues) {
  // Values below 1 in magnitude keep their sign; more than 20 digits and values beyond the
  // form's range keep their order (ties allowed only where the form runs out of digits).
  const std::vector<double> ascending = {-1e300, -123456.5, -1, -0.25, -0.05, -1e-30, 0, 1e-30,
                                         1.2345678901234e-10, 0.05, 0.25, 0.5, 1, 9.99, 10, 123,
                                         99999999999.5, 1e200, std::numeric_limits<double>::infinity()};
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    std::vector<uint8_t> a = Decimal(ascending[i]), b = Decimal(ascending[i + 1]);
    int c = CompareDecimalKeys(a.data(), b.data());
    bool tieAllowed = std::fabs(ascending[i]) < 1e-20 && std::fabs(ascending[i + 1]) < 1e-20;
    if (tieAllowed) EXPECT_LE(c, 0) << ascending[i];
    else EXPECT_LT(c, 0) << ascending[i] << " vs " << ascending[i + 1];
    EXPECT_EQ(-c, CompareDecimalKeys(b.data(), a.data()));
  }
  std::vector<uint8_t> nan = Decimal(std::nan("")), zero = Decimal(0);
  EXPECT_EQ(CompareDecimalKeys(nan.data(), zero.data()), 0);
}

TEST(IndexFormat, DecimalKeysReadBackAsText) {
  struct Row {
    double value;
    const char* text;
  };
  for (const Row& r : {Row{0, "0"}, Row{123, "123"}, Row{-0.25, "-0.25"}, Row{0.05, "0.05"}, Row{99887.72, "99887.72"},
                       Row{-463.88, "-463.88"}, Row{1e6, "1000000"}}) {
    std::vector<uint8_t> key = Decimal(r.value);
    EXPECT_EQ(DecimalKeyText(key.data()), r.text);
  }
}

TEST(IndexFormat, DoubleKeysOrderNaNFirst) {
  EXPECT_LT(CompareDoubleKeys(-1, 2), 0);
  EXPECT_EQ(CompareDoubleKeys(2, 2), 0);
  EXPECT_LT(CompareDoubleKeys(std::nan(""), -1e300), 0);
  EXPECT_EQ(CompareDoubleKeys(std::nan(""), std::nan("")), 0);
}

TEST(IndexFormat, DateKeysOfOtherWritersConvert) {
  // 1940-05-30 is day 14759 after 1900-01-01 (LibreOffice's .ndx) and Julian day 2429780.
  const double dateTime = 14761;  // days since 1899-12-30
  EXPECT_EQ(NdxDateKeyFromDateTime(dateTime), 14759);
  EXPECT_EQ(MdxDateKeyFromDateTime(dateTime), 2429780);
  EXPECT_EQ(DateTimeFromNdxDateKey(14759), dateTime);
  EXPECT_EQ(DateTimeFromMdxDateKey(2429780), dateTime);
}
