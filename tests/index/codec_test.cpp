// The encoders and decoders of the index files' on-disk pieces: the bytes each writes, round
// trips, and decoders that refuse a buffer too short to hold their piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index/dbf_idxfile_format.h"
#include "platform/system/exceptions.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Selects the .mdx geometry when mdx is true, else the .ndx one; sizes and offsets below come from
// it.
const TIndexGeometry& FormatOf(bool mdx) { return mdx ? kMdxGeometry : kNdxGeometry; }

}  // namespace

TEST(IndexEntryCodec, LinksHaveTheBytesOfTheirFormat) {
  struct Row {
    bool mdx, inner;
    TEntryLinks links;
    Bytes bytes;
    // An .mdx entry stores only one of the two links, so the other reads back as 0 and this can
    // differ from links.
    TEntryLinks decoded;  // what the bytes read back as
  };
  // An .ndx entry is 8 bytes, both links little-endian: the child in bytes 0 to 3 and the record
  // in bytes 4 to 7, e.g. child 0x01020304 is 04 03 02 01. An .mdx entry is 4 bytes holding
  // whichever link the page kind uses, so 99 is dropped.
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
    // Prefilling with 0xEE, a byte no row expects, shows that the encoder writes every byte of the
    // prefix, the zero link included.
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
  // Entry 3 of 20-byte .ndx entries starts after a 4-byte count, at 4 + 3*20 = 64; .mdx entries
  // start after 8 bytes, so entry 3 of 16 bytes is at 8 + 48 = 56.
  EXPECT_EQ(IdxPage::EntryOffset(kNdxGeometry, 20, 3), 4u + 60u);
  EXPECT_EQ(IdxPage::EntryOffset(kMdxGeometry, 16, 3), 8u + 48u);
  Bytes page(8, 0);
  // The count is a 4-byte little-endian number at the page start, and DecodeCount needs only those
  // 4 bytes.
  IdxPage::EncodeCount(page.data(), page.data() + page.size(), 5);
  EXPECT_EQ(page, (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(IdxPage::DecodeCount(page.data(), page.data() + 4), 5);

  for (bool mdx : {false, true}) {
    const TIndexGeometry& format = FormatOf(mdx);
    // One byte short of an entry's links: decoding yields an empty optional, while encoding raises
    // EAssertionFailed instead of writing past end.
    Bytes entry(static_cast<size_t>(format.EntryPrefixSize) - 1, 0);
    uint8_t* end = entry.data() + entry.size();
    EXPECT_FALSE(IdxPage::DecodeLinks(format, entry.data(), end, false).has_value());
    EXPECT_THROW(IdxPage::EncodeLinks(format, entry.data(), end, false, {1, 0}), EAssertionFailed);
  }
  // Three bytes cannot hold the count, with the same split between decoding and encoding.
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
  // For example, the .mdx row with count 2, capacity 3 and child 9 in entry 2's links is inner,
  // but with count 3 the same link lies past the last entry and the page is a leaf. The .ndx row
  // with count 7 stays inner because only entry 0 is looked at.
  for (const Row& r : rows) {
    const TIndexGeometry& format = FormatOf(r.mdx);
    Bytes page(static_cast<size_t>(format.PageSize), 0);
    uint8_t* end = page.data() + page.size();
    IdxPage::EncodeCount(page.data(), end, r.count);
    // Writes the child as an inner link at entry linkEntry's offset for 16-byte entries; the
    // record half is 0.
    IdxPage::EncodeLinks(format, page.data() + IdxPage::EntryOffset(format, 16, r.linkEntry), end, true,
                         {0, r.link});
    EXPECT_EQ(IdxPage::IsInner(format, page.data(), end, 16, 3), r.inner) << r.mdx << " " << r.count;
  }
  // A page cut short of the entry it would look at is a leaf, never read past.
  Bytes cut(8 + 2 * 16 + 2, 0);
  // The 42-byte page has entries 0 and 1 in bytes 8 to 39; the 4-byte links of entry 2 would run
  // to byte 44, past the end, so IsInner answers leaf.
  IdxPage::EncodeCount(cut.data(), cut.data() + cut.size(), 2);
  EXPECT_FALSE(IdxPage::IsInner(kMdxGeometry, cut.data(), cut.data() + cut.size(), 16, 3));
}

namespace {

// A buffer of `size` bytes of 0xEE with `pieces` (offset, bytes) laid over it.
Bytes Laid(size_t size, std::initializer_list<std::pair<size_t, Bytes>> pieces) {
  Bytes out(size, 0xEE);
  for (const auto& [at, bytes] : pieces) std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<ptrdiff_t>(at));
  return out;
}

// The zero-padded form of a fixed-width text field, as the expected header holds its expression.
Bytes Text(const std::string& text, size_t size) {
  Bytes out(size, 0);
  std::copy(text.begin(), text.end(), out.begin());
  return out;
}

}  // namespace

TEST(IndexTagHeaderCodec, HeadersHaveTheBytesOfTheirFormatAndReadBack) {
  struct Row {
    const TIndexGeometry* format;
    TTagHeader fields;
    Bytes ndxMark;
  };
  // The field order is root, counter, flags, key type, key length, capacity, .ndx key type, entry
  // size, uniqueness and expression. The expected bytes put each small value in the low byte of
  // its 2- or 4-byte field.
  TTagHeader numeric{1, 2, 0, 'N', 8, 31, 1, 16, 0, "AMOUNT"};
  TTagHeader distinct{6, 8, TagHeader::kCharacter | TagHeader::kDistinct | TagHeader::kUnique, 'C', 20, 42, 0, 24,
                      TagHeader::kWrittenDistinct, "UPPER(NAME)"};
  // Only the .ndx header gets a nonzero mark in bytes 10 and 11.
  for (const Row& r : {Row{&kNdxGeometry, numeric, {0x00, 0x58}}, Row{&kMdxGeometry, distinct, {0, 0}}}) {
    const TTagHeader& f = r.fields;
    Bytes header(TagHeader::kSize, 0xEE);
    IdxTagHeader::Encode(*r.format, f, header.data(), header.data() + header.size());
    // The layout leaves byte 247 uncovered, so its 0xEE must survive encoding; bytes 20 and 21 are
    // 2, 0 in both formats.
    const Bytes expected = Laid(
        TagHeader::kSize,
        {{0, {static_cast<uint8_t>(f.Root), 0, 0, 0, static_cast<uint8_t>(f.Counter), 0, 0, 0, f.Flags, f.KeyType}},
         {10, r.ndxMark},
         {12, {static_cast<uint8_t>(f.KeyLength), 0, static_cast<uint8_t>(f.Capacity), 0,
               static_cast<uint8_t>(f.NdxKeyType), 0, static_cast<uint8_t>(f.EntrySize), 0, 2, 0, 0, f.Uniqueness}},
         {24, Text(f.Expression, 220)},
         {244, {0, 0, 1}},  // byte 247 is not the engine's
         {248, Bytes(8, 0)}});
    EXPECT_EQ(header, expected) << f.Expression;
    // Decode returns every field, uniqueness and .ndx key type included.
    EXPECT_EQ(IdxTagHeader::Decode(header.data(), header.data() + header.size()), f);
  }
}

TEST(IndexTagHeaderCodec, LongExpressionsAreCutAndShortBuffersRefused) {
  TTagHeader f;
  // A 300-character expression is cut to 219 on encoding; EncodeRoot and EncodeCounter then change
  // just their fields.
  f.Expression = std::string(300, 'X');
  Bytes header(TagHeader::kSize, 0);
  uint8_t* end = header.data() + header.size();
  IdxTagHeader::Encode(kMdxGeometry, f, header.data(), end);
  EXPECT_EQ(IdxTagHeader::Decode(header.data(), end)->Expression, std::string(219, 'X'));
  IdxTagHeader::EncodeRoot(header.data(), end, 0x0A0B);
  IdxTagHeader::EncodeCounter(header.data(), end, 7);
  EXPECT_EQ(IdxTagHeader::Decode(header.data(), end)->Root, 0x0A0B);
  EXPECT_EQ(IdxTagHeader::Decode(header.data(), end)->Counter, 7u);

  // One byte short of kSize, Decode yields no value, while Encode and EncodeRoot raise
  // EAssertionFailed.
  EXPECT_FALSE(IdxTagHeader::Decode(header.data(), end - 1).has_value());
  EXPECT_THROW(IdxTagHeader::Encode(kMdxGeometry, f, header.data(), end - 1), EAssertionFailed);
  EXPECT_THROW(IdxTagHeader::EncodeRoot(header.data(), end - 1, 1), EAssertionFailed);
}

TEST(IndexTagEntryCodec, EntriesHaveTheirBytesAndReadBack) {
  struct Row {
    TMdxTagEntry fields;
    Bytes bytes;
    std::string storedName;
  };
  // Bytes 0 to 3 hold the header page, little-endian. The name is zero-padded from byte 4 and cut
  // to 10 characters. Byte 15 is 0x10 when the flag is false and 0 when it is true. Byte 20 is 2,
  // byte 21 the key type, and the rest is zero.
  const Row rows[] = {
      {{4, "NAME", false, 'C'},
       {4, 0, 0, 0, 'N', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 2, 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "NAME"},
      {{0x0102, "ABCDEFGHIJKL", true, 'N'},
       {2, 1, 0, 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0, 0, 0, 0, 0, 0, 2, 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "ABCDEFGHIJ"},
  };
  for (const Row& r : rows) {
    Bytes entry(MdxTagEntry::kSize, 0xEE);
    IdxTagEntry::Encode(r.fields, entry.data(), entry.data() + entry.size());
    EXPECT_EQ(entry, r.bytes) << r.storedName;
    TMdxTagEntry back = r.fields;
    // The name reads back as stored, so the expected value takes the cut name.
    back.Name = r.storedName;
    EXPECT_EQ(IdxTagEntry::Decode(entry.data(), entry.data() + entry.size()), back);
  }
  // Another writer's shorter entries are read as far as they go; shorter than what is read
  // back, they are refused.
  Bytes entry(MdxTagEntry::kSize, 0);
  IdxTagEntry::Encode({9, "T", false, 'C'}, entry.data(), entry.data() + entry.size());
  // Decode accepts 16 bytes and still yields the header page, but refuses 15. Encode needs more
  // than 21 bytes, while EncodeHeaderPage needs just the first 4.
  EXPECT_EQ(IdxTagEntry::Decode(entry.data(), entry.data() + 16)->HeaderPage, 9);
  EXPECT_FALSE(IdxTagEntry::Decode(entry.data(), entry.data() + 15).has_value());
  EXPECT_THROW(IdxTagEntry::Encode({}, entry.data(), entry.data() + 21), EAssertionFailed);
  IdxTagEntry::EncodeHeaderPage(entry.data(), entry.data() + 4, 12);
  EXPECT_EQ(entry[0], 12);
}

TEST(IndexMdxHeaderCodec, NewHeaderHasItsBytesAndTheChangingFieldsReadBack) {
  Bytes header(MdxHeader::kSize, 0xEE);
  uint8_t* end = header.data() + header.size();
  // Byte 0 is 2 and bytes 1 to 3 hold the date, repeated at 44 to 46. The base name starts at byte
  // 4, cut to 15 characters with a zero after. Byte 31 holds the second argument, bytes 20 to 35
  // are otherwise fixed, and byte 529 is 1. The 0xEE prefill shows every other byte is written as
  // zero.
  IdxMdxHeader::EncodeNew("A_VERY_LONG_BASE_NAME", 0x57, {126, 12, 16}, header.data(), end);
  Bytes expected(MdxHeader::kSize, 0);
  const Bytes head = {2, 126, 12, 16, 'A', '_', 'V', 'E', 'R', 'Y', '_', 'L', 'O', 'N', 'G', '_', 'B', 'A', 'S', 0,
                      2, 0, 0, 4, 1, 48, 32, 0, 0, 0, 0, 0x57, 4, 0, 0, 0};
  std::copy(head.begin(), head.end(), expected.begin());
  expected[44] = 126, expected[45] = 12, expected[46] = 16;
  expected[529] = 1;
  EXPECT_EQ(header, expected);
  // Decode yields 32, tag count 0, the 0x57 passed in and free block 4.
  EXPECT_EQ(IdxMdxHeader::Decode(header.data(), end), (TMdxFileHeader{32, 0, 0x57, 4}));

  IdxMdxHeader::EncodeTagCount(header.data(), end, 3);
  IdxMdxHeader::EncodeFreeBlock(header.data(), end, 0x01020304);
  // The date lands in bytes 44 to 46 and is not among Decode's fields, so the decoded value
  // changes only by tag count and free block.
  IdxMdxHeader::EncodeCompactDate(header.data(), end, {127, 1, 2});
  EXPECT_EQ(IdxMdxHeader::Decode(header.data(), end), (TMdxFileHeader{32, 3, 0x57, 0x01020304}));
  EXPECT_EQ(Bytes(header.begin() + 44, header.begin() + 47), (Bytes{127, 1, 2}));

  // One byte short of kSize, Decode yields no value and EncodeTagCount raises EAssertionFailed.
  EXPECT_FALSE(IdxMdxHeader::Decode(header.data(), end - 1).has_value());
  EXPECT_THROW(IdxMdxHeader::EncodeTagCount(header.data(), end - 1, 1), EAssertionFailed);
}
