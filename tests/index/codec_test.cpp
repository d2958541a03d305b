// The encoders and decoders of the index files' on-disk pieces: the bytes each writes, round
// trips, and decoders that refuse a buffer too short to hold their piece.
#include <gtest/gtest.h>

#include <vector>

#include "index/dbf_idxfile_format.h"
#include "platform/system/exceptions.h"

namespace {

using Bytes = std::vector<uint8_t>;

const TIndexGeometry& FormatOf(bool mdx) { return mdx ? kMdxGeometry : kNdxGeometry; }

}  // namespace

TEST(IndexEntryCodec, LinksHaveTheBytesOfTheirFormat) {
  struct Row {
    bool mdx, inner;
    TEntryLinks links;
    Bytes bytes;
    TEntryLinks decoded;  // what the bytes read back as
  };
  const Row rows[] = {
      {false, false, {7, 0}, {0, 0, 0, 0, 7, 0, 0, 0}, {7, 0}},
      {false, true, {0, 0x01020304}, {4, 3, 2, 1, 0, 0, 0, 0}, {0, 0x01020304}},
      {false, false, {2147483647, 0}, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, {2147483647, 0}},
      // An .mdx entry holds one number: the record in a leaf, the child page in an inner page.
      {true, false, {0x0A0B0C0D, 99}, {0x0D, 0x0C, 0x0B, 0x0A}, {0x0A0B0C0D, 0}},
      {true, true, {99, 6}, {6, 0, 0, 0}, {0, 6}},
  };
  for (const Row& r : rows) {
    const TIndexGeometry& format = FormatOf(r.mdx);
    Bytes entry(static_cast<size_t>(format.EntryPrefixSize), 0xEE);
    IdxPage::EncodeLinks(format, entry.data(), entry.data() + entry.size(), r.inner, r.links);
    EXPECT_EQ(entry, r.bytes) << r.mdx << r.inner;
    const auto back = IdxPage::DecodeLinks(format, entry.data(), entry.data() + entry.size(), r.inner);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, r.decoded) << r.mdx << r.inner;
    // The key follows the links.
    EXPECT_EQ(IdxPage::EntryKey(format, entry.data()), entry.data() + entry.size());
  }
}

TEST(IndexEntryCodec, EntriesAndCountLieWhereThePageSaysAndShortBuffersAreRefused) {
  EXPECT_EQ(IdxPage::EntryOffset(kNdxGeometry, 20, 3), 4u + 60u);
  EXPECT_EQ(IdxPage::EntryOffset(kMdxGeometry, 16, 3), 8u + 48u);
  Bytes page(8, 0);
  IdxPage::EncodeCount(page.data(), page.data() + page.size(), 5);
  EXPECT_EQ(page, (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(IdxPage::DecodeCount(page.data(), page.data() + 4), 5);

  for (bool mdx : {false, true}) {
    const TIndexGeometry& format = FormatOf(mdx);
    Bytes entry(static_cast<size_t>(format.EntryPrefixSize) - 1, 0);
    uint8_t* end = entry.data() + entry.size();
    EXPECT_FALSE(IdxPage::DecodeLinks(format, entry.data(), end, false).has_value());
    EXPECT_THROW(IdxPage::EncodeLinks(format, entry.data(), end, false, {1, 0}), EAssertionFailed);
  }
  EXPECT_FALSE(IdxPage::DecodeCount(page.data(), page.data() + 3).has_value());
  EXPECT_THROW(IdxPage::EncodeCount(page.data(), page.data() + 3, 1), EAssertionFailed);
}

TEST(IndexEntryCodec, PageKindIsReadFromThePage) {
  // Entries of 16 bytes, capacity 3: .ndx inner when entry 0 names a child; .mdx inner when the
  // count leaves room and the links after the last entry are not 0.
  struct Row {
    bool mdx;
    int32_t count, linkEntry, link;
    bool inner;
  };
  const Row rows[] = {
      {false, 2, 0, 9, true},   {false, 2, 1, 9, false}, {false, 7, 0, 9, true},
      {true, 2, 2, 9, true},    {true, 2, 1, 9, false},  {true, 3, 2, 9, false},
      {true, -1, 0, 9, false},  {true, 0, 0, 0, false},
  };
  for (const Row& r : rows) {
    const TIndexGeometry& format = FormatOf(r.mdx);
    Bytes page(static_cast<size_t>(format.PageSize), 0);
    uint8_t* end = page.data() + page.size();
    IdxPage::EncodeCount(page.data(), end, r.count);
    IdxPage::EncodeLinks(format, page.data() + IdxPage::EntryOffset(format, 16, r.linkEntry), end, true,
                         {0, r.link});
    EXPECT_EQ(IdxPage::IsInner(format, page.data(), end, 16, 3), r.inner) << r.mdx << " " << r.count;
  }
  // A page cut short of the entry it would look at is a leaf, never read past.
  Bytes cut(8 + 2 * 16 + 2, 0);
  IdxPage::EncodeCount(cut.data(), cut.data() + cut.size(), 2);
  EXPECT_FALSE(IdxPage::IsInner(kMdxGeometry, cut.data(), cut.data() + cut.size(), 16, 3));
}
