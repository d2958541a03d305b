// Opening, creating and closing tables.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "dbf/dbf_endian.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_str.h"
#include "dbf_test_util.h"
#include "platform/system/clock.h"
#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"
#include "platform/system/paths.h"
#include "test_util.h"

namespace {

// Record length 1 + 10 + 10 + 20 = 41, the deletion flag plus the three fields; a dBase IV header
// for them is 32 + 3 * 32 + 1 = 129.
const std::vector<TNewField> kLogFields = {{"DATUM", 'C', 10}, {"TIJD", 'C', 10}, {"REMARK", 'C', 20}};

// A hand-made table image: header, descriptors (as given), terminator, records.
std::vector<uint8_t> TableImage(uint8_t version, uint8_t languageId, int32_t headerLength, int32_t recordLength,
                                const std::vector<std::vector<uint8_t>>& descriptors, int32_t records) {
  // The 32-byte fixed header: version byte 0, language byte 29, header length at 8 and record
  // length at 10, both little-endian. The record count at 4 stays 0.
  std::vector<uint8_t> bytes(32, 0);
  bytes[0] = version;
  bytes[29] = languageId;
  PutLE16(bytes.data() + 8, static_cast<uint16_t>(headerLength));
  PutLE16(bytes.data() + 10, static_cast<uint16_t>(recordLength));
  // Versions whose low three bits are 4 (0x04, 0x8C) get the wider 68-byte fixed header before the
  // descriptors.
  if ((version & 7) == 4) bytes.resize(68, 0);
  for (const auto& d : descriptors) bytes.insert(bytes.end(), d.begin(), d.end());
  bytes.push_back(0x0D);
  // Pads with zeros up to the stated header length, or cuts the image if the length is shorter
  // than descriptors plus terminator; DescriptorsStopAtTheTerminator relies on the padding.
  bytes.resize(static_cast<size_t>(headerLength), 0);
  // Spaces give each record a blank deletion flag and blank fields.
  bytes.resize(bytes.size() + static_cast<size_t>(records * recordLength), ' ');
  // The 0x1A end-of-file marker follows the last record.
  bytes.push_back(0x1A);
  return bytes;
}

std::vector<uint8_t> Descriptor3(const std::string& name, char type, uint8_t size, uint8_t decimals = 0) {
  std::vector<uint8_t> d(32, 0);
  TFieldDescriptor f{name, type, size, decimals, 0};
  EncodeDescriptor(f, kLayoutDBase3, d.data());
  return d;
}

std::vector<uint8_t> Descriptor7(const std::string& name, char type, uint8_t size, uint8_t decimals = 0) {
  std::vector<uint8_t> d(48, 0);
  TFieldDescriptor f{name, type, size, decimals, 0};
  EncodeDescriptor(f, kLayoutDBase7, d.data());
  return d;
}

// A table image with the 68-byte header and 48-byte descriptors (level 7 and FoxPro's levels):
// header, descriptors, terminator, the field-properties area, then `records` blank records.
std::vector<uint8_t> Level7Image(uint8_t version, const std::vector<std::vector<uint8_t>>& descriptors,
                                 const std::vector<uint8_t>& area, int32_t recordLength, int32_t records) {
  // Unlike TableImage, the header length is taken from the bytes actually built, so it covers the
  // properties area as well.
  std::vector<uint8_t> bytes(68, 0);
  bytes[0] = version;
  for (const auto& d : descriptors) bytes.insert(bytes.end(), d.begin(), d.end());
  bytes.push_back(0x0D);
  bytes.insert(bytes.end(), area.begin(), area.end());
  PutLE16(bytes.data() + 8, static_cast<uint16_t>(bytes.size()));
  PutLE16(bytes.data() + 10, static_cast<uint16_t>(recordLength));
  bytes.resize(bytes.size() + static_cast<size_t>(records * recordLength), ' ');
  bytes.push_back(0x1A);
  return bytes;
}

// A field-properties area: its header, then entries of (field number, kind, data offset, data
// length), then `data`.
std::vector<uint8_t> PropertiesArea(const std::vector<std::array<uint16_t, 4>>& entries, const std::string& data) {
  // A 16-byte area header, then 15 bytes per entry. The entry count goes at 0 and the value 16,
  // the size of that header, at 2.
  std::vector<uint8_t> area(16 + 15 * entries.size(), 0);
  PutLE16(area.data(), static_cast<uint16_t>(entries.size()));
  PutLE16(area.data() + 2, 16);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = area.data() + 16 + 15 * i;
    // Within an entry: field number at 2, kind at 4, data offset at 11 and data length at 13.
    // Offsets count from the start of the area.
    PutLE16(e + 2, entries[i][0]);
    e[4] = static_cast<uint8_t>(entries[i][1]);
    PutLE16(e + 11, entries[i][2]);
    PutLE16(e + 13, entries[i][3]);
  }
  area.insert(area.end(), data.begin(), data.end());
  return area;
}

}  // namespace

// Header length 129 and record length 41 follow from kLogFields; each field starts after the one
// before, from offset 1 behind the deletion flag.
TEST(DbfFile, CreatesDBaseIVLayout) {
  TTempDir dir;
  auto t = CreateTable(dir / "log.dbf", flDBase4, kLogFields);
  EXPECT_EQ(t->HeaderLength(), 129);
  EXPECT_EQ(t->RecordLength(), 41);
  EXPECT_EQ(t->Structure().Items(0).RecordOffset, 1);
  EXPECT_EQ(t->Structure().Items(1).RecordOffset, 11);
  EXPECT_EQ(t->Structure().Items(2).RecordOffset, 21);
  AppendTexts(*t, {"2024-01-01", "12:00", "Started"});
  AppendTexts(*t, {"2024-01-01", "12:06", "Running"});
  t->CommitHeader();
  t->CloseDataFile();
  auto bytes = ReadFileBytes(dir / "log.dbf");
  // The header, two 41-byte records and the end marker: 129 + 82 + 1 = 212 bytes.
  ASSERT_EQ(bytes.size(), 129u + 2 * 41 + 1);
  EXPECT_EQ(bytes[0], 0x03);
  // The language byte written with the default creation settings, which reopens as code page 1252
  // below.
  EXPECT_EQ(bytes[29], 0x58);
  EXPECT_EQ(bytes[128], 0x0D);
  EXPECT_EQ(bytes[129 + 82], 0x1A);
  EXPECT_EQ(GetLE32(bytes.data() + 4), 2u);
  TSystemTime now = LocalNow();
  // Byte 1 holds the year of the last update as years since 1900.
  EXPECT_EQ(bytes[1], (now.Year - 1900) % 256);
  EXPECT_EQ(std::string(bytes.begin() + 32, bytes.begin() + 37), "DATUM");
  // Within a 32-byte descriptor, the type letter sits at 11 and the size at 16.
  EXPECT_EQ(bytes[32 + 11], 'C');
  EXPECT_EQ(bytes[32 + 16], 10);
  auto again = OpenTable(dir / "log.dbf", amReadOnly);
  EXPECT_EQ(again->Level, flDBase4);
  EXPECT_EQ(again->CountRecords(), 2);
  EXPECT_EQ(again->TableCodePage(), 1252);
  // The lookup ignores case: "remark" finds REMARK.
  ASSERT_NE(again->FindField("remark"), nullptr);
  EXPECT_EQ(again->FindField("remark")->RecordOffset, 21);
  EXPECT_EQ(again->FindField("nothing"), nullptr);
}

TEST(DbfFile, CreatesLevel7AndDBaseIIILayouts) {
  TTempDir dir;
  auto t7 = CreateTable(dir / "t7.dbf", flDBase7, {{"ID", '+', 4}});
  t7->CloseDataFile();
  auto b7 = ReadFileBytes(dir / "t7.dbf");
  EXPECT_EQ(b7[0], 0x04);
  // 68-byte header, one 48-byte descriptor and the terminator: 68 + 48 + 1 = 117.
  EXPECT_EQ(GetLE16(b7.data() + 8), 117);
  EXPECT_EQ(b7[116], 0x0D);
  // The language driver name is a NUL-terminated string at offset 32 of the level-7 header.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b7.data()) + 32), "DBWINWE0");
  // The type letter sits 32 bytes into the 48-byte descriptor that starts at 68.
  EXPECT_EQ(b7[68 + 32], '+');
  auto r7 = OpenTable(dir / "t7.dbf", amReadOnly);
  EXPECT_EQ(r7->Level, flDBase7);
  EXPECT_EQ(r7->TableCodePage(), 1252);
  EXPECT_EQ(r7->LanguageDriverName().substr(0, 9), std::string("DBWINWE0\0", 9));

  auto t3 = CreateTable(dir / "t3.dbf", flDBase3, kLogFields);
  t3->CloseDataFile();
  EXPECT_EQ(ReadFileBytes(dir / "t3.dbf")[29], 0);
  EXPECT_EQ(OpenTable(dir / "t3.dbf", amReadOnly)->Level, flDBase3);
}

// The creation code page is 1250, for which dBase IV has no language driver.
TEST(DbfFile, DBaseIVWithoutDriverForTheAnsiCodePageReopensAsDBaseIII) {
  TTempDir dir;
  TDbfContext context;
  context.Settings = std::make_shared<TDbfGlobals>(DbfGlobals());
  context.Settings->CreationCodePage = 1250;
  auto t = CreateTable(dir / "t.dbf", flDBase4, kLogFields, context);
  t->CloseDataFile();
  // Byte 29 stays 0, and version 0x03 with language byte 0 opens as dBase III.
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[29], 0);
  EXPECT_EQ(OpenTable(dir / "t.dbf", amReadOnly)->Level, flDBase3);
}

TEST(DbfFile, MemoFieldsMarkTheVersionAndMakeAMemoFile) {
  TTempDir dir;
  struct Case {
    TFileLevel Level;
    uint8_t Version;
  } cases[] = {{flDBase3, 0x83}, {flDBase4, 0x8B}, {flDBase7, 0x8C}};
  for (const Case& c : cases) {
    std::string name = dir / ("m" + std::to_string(c.Level) + ".dbf");
    auto t = CreateTable(name, c.Level, {{"NOTES", 'M', 10}, {"NAME", 'C', 5}});
    ASSERT_NE(t->MemoStore(), nullptr);
    t->CloseDataFile();
    EXPECT_EQ(ReadFileBytes(name)[0], c.Version);
    auto memo = ReadFileBytes(ChangeFileExt(name, ".dbt"));
    // A new memo file is a single 512-byte block holding its header; the first free block, stored
    // at 0, is therefore 1.
    ASSERT_EQ(memo.size(), 512u);
    EXPECT_EQ(GetLE32(memo.data()), 1u);
    EXPECT_EQ(GetLE16(memo.data() + 20), 512);
    auto again = OpenTable(name, amReadOnly);
    ASSERT_NE(again->MemoStore(), nullptr);
    // dBase III tables get the memo style their readers expect.
    EXPECT_EQ(again->MemoStore()->MemoStyle(), c.Level == flDBase3 ? msDBase3 : msDBase4);
    // Byte 16 of the memo header is 3 for the dBase III style and 0 for the dBase IV style.
    EXPECT_EQ(memo[16], c.Level == flDBase3 ? 3 : 0);
  }
}

// Each case names the level a version byte and language byte open as. 0x8B opens as dBase IV only
// with a language byte; version bytes 0x02, 0x00 and 0x05 are refused.
TEST(DbfFile, VersionByteDecidesTheLevel) {
  TTempDir dir;
  struct Case {
    uint8_t Version, LanguageId;
    bool Valid;
    TFileLevel Level;
  } cases[] = {
      {0x8B, 0x57, true, flDBase4}, {0x8B, 0x00, true, flDBase3}, {0x03, 0x00, true, flDBase3},
      {0x83, 0x00, true, flDBase3}, {0x02, 0, false, flDBase3},   {0x31, 0, true, flVisualFoxPro},
      {0x00, 0, false, flDBase3},     {0x05, 0, false, flDBase3},     {0xF5, 0, true, flFoxPro},
  };
  for (const Case& c : cases) {
    // Header length 32 + 32 + 1 = 65 for one descriptor; record length 1 + 5 = 6.
    WriteFileBytes(dir / "t.dbf", TableImage(c.Version, c.LanguageId, 65, 6, {Descriptor3("A", 'C', 5)}, 1));
    TDbfFile t(dir / "t.dbf");
    t.SetMode(amReadOnly);
    if (!c.Valid) {
      try {
        t.OpenDataFile();
        ADD_FAILURE() << int(c.Version);
      } catch (const EDbfError& e) {
        EXPECT_STREQ(e.what(), DbfStr::InvalidDbfFile);
      }
      continue;
    }
    t.OpenDataFile();
    EXPECT_EQ(t.Level, c.Level) << int(c.Version);
    EXPECT_EQ(t.Structure().Count(), 1);
  }
  WriteFileBytes(dir / "empty.dbf", {});
  TDbfFile empty(dir / "empty.dbf");
  empty.SetMode(amReadOnly);
  // A zero-byte file has no header to read and is refused too.
  EXPECT_THROW(empty.OpenDataFile(), EDbfError);
}

// A file cut inside the header it announces is no table without structure (which would get a
// new structure written over it): it is refused and left as it is.
TEST(DbfFile, AFileCutInsideItsHeaderIsRefusedAndLeftAlone) {
  TTempDir dir;
  auto image = TableImage(0x03, 0, 65, 6, {Descriptor3("A", 'C', 5)}, 1);
  // The image is cut at 50 bytes, inside the 65-byte header it announces.
  image.resize(50);
  WriteFileBytes(dir / "t.dbf", image);
  TDbfFile t(dir / "t.dbf");
  t.SetMode(amExclusive);
  try {
    t.OpenDataFile();
    ADD_FAILURE() << "opened";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), DbfStr::InvalidDbfFile);
  }
  // Closing after the refused open must not write, so the bytes stay as written.
  t.CloseDataFile();
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf"), image);
}

TEST(DbfFile, RecordsAreCountedFromTheFileSize) {
  TTempDir dir;
  // 65 + 3 * 6 + 1 = 84 bytes; the header's record count is 0, so the count can only come from the
  // size.
  auto image = TableImage(0x03, 0, 65, 6, {Descriptor3("A", 'C', 5)}, 3);  // 3 records + marker
  WriteFileBytes(dir / "t.dbf", image);
  EXPECT_EQ(OpenTable(dir / "t.dbf", amReadOnly)->CountRecords(), 3);
  // Dropping the marker and the last byte of record 3 leaves 82 bytes: (82 - 65) / 6 gives 2 whole
  // records.
  image.resize(image.size() - 2);
  WriteFileBytes(dir / "t.dbf", image);
  EXPECT_EQ(OpenTable(dir / "t.dbf", amReadOnly)->CountRecords(), 2);
}

TEST(DbfFile, ZeroLengthsMeanNoStructure) {
  TTempDir dir;
  // Version 0x03 with zero header and record lengths.
  std::vector<uint8_t> image(64, 0);
  image[0] = 0x03;
  WriteFileBytes(dir / "t.dbf", image);
  TDbfFile t(dir / "t.dbf");
  t.SetMode(amExclusive);
  t.OpenDataFile();
  EXPECT_FALSE(t.IsOpen());
  EXPECT_EQ(t.HeaderLength(), 0);
  // CloseStorage writes nothing, so the file keeps its 64 bytes.
  t.CloseStorage();
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf"), image);
}

// Fields read from a file keep the width they are stored with, also past the limits that new
// definitions are forced into (GIS tools write N(24,15) and C(255)).
TEST(DbfFile, FieldsKeepTheirStoredWidth) {
  TTempDir dir;
  // Record 1 + 255 + 24 + 1 = 281 bytes. WIDE starts at 1, PI at 256 and B at 280; the header is
  // 32 + 3 * 32 + 1 = 129.
  auto image = TableImage(0x03, 0, 129, 1 + 255 + 24 + 1,
                          {Descriptor3("WIDE", 'C', 255), Descriptor3("PI", 'N', 24, 15), Descriptor3("B", 'C', 1)}, 1);
  const size_t record = 129;
  std::memset(image.data() + record + 1, 'w', 255);
  std::memcpy(image.data() + record + 256, "       3.141592653589793", 24);
  image[record + 280] = 'b';
  WriteFileBytes(dir / "t.dbf", image);
  auto t = OpenTable(dir / "t.dbf", amExclusive);
  const TDbfFieldDef& wide = t->Structure().Items(0);
  const TDbfFieldDef& pi = t->Structure().Items(1);
  EXPECT_EQ(wide.Size(), 255);
  EXPECT_EQ(pi.Size(), 24);
  EXPECT_EQ(pi.Precision(), 15);
  EXPECT_EQ(t->Structure().Items(2).RecordOffset, 280);
  std::vector<uint8_t> bytes(static_cast<size_t>(t->RecordLength()));
  t->FetchPage(1, bytes.data());
  char text[256];
  ASSERT_TRUE(t->ReadFieldValue(0, ftString, text, bytes.data()));
  EXPECT_EQ(std::string(text), std::string(255, 'w'));
  double value = 0;
  ASSERT_TRUE(t->ReadFieldValue(1, ftFloat, &value, bytes.data()));
  EXPECT_EQ(value, 3.141592653589793);
  value = 2.5;
  t->WriteFieldValue(1, ftFloat, bytes.data(), &value);
  // 2.5 is formatted with the stored 15 decimals as "2.500000000000000", 17 characters,
  // right-aligned in 24 with 7 spaces.
  EXPECT_EQ(std::string(bytes.begin() + 256, bytes.begin() + 280), "       2.500000000000000");
  // The write to PI stopped at its stored width and left B's byte alone.
  EXPECT_EQ(bytes[280], 'b');
  // Decimals keep room for "0." in the stored width, as for new definitions.
  WriteFileBytes(dir / "n.dbf", TableImage(0x03, 0, 65, 6, {Descriptor3("N", 'N', 5, 4)}, 1));
  // N(5,4) read from a file gets precision 5 - 2 = 3.
  EXPECT_EQ(OpenTable(dir / "n.dbf", amReadOnly)->Structure().Items(0).Precision(), 3);
  // A new definition is still forced into the limits.
  TDbfFieldDefs defs;
  // The same N(24,15) as a new definition is cut to size 20.
  EXPECT_EQ(defs.Add("N", 'N', 24, 15).Size(), 20);
}

TEST(DbfFile, DescriptorsStopAtTheTerminator) {
  TTempDir dir;
  // The header length promises three descriptors, the terminator comes after one.
  WriteFileBytes(dir / "t.dbf", TableImage(0x03, 0, 32 + 96 + 1, 6, {Descriptor3("A", 'C', 5)}, 1));
  EXPECT_EQ(OpenTable(dir / "t.dbf", amReadOnly)->Structure().Count(), 1);
}

TEST(DbfFile, DamagedDescriptorsAreRefused) {
  TTempDir dir;
  // The third case needs 1 + 5 + 9 = 15 bytes in a 6-byte record.
  const std::vector<std::vector<uint8_t>> bad[] = {
      {Descriptor3("", 'C', 5)},                         // empty name
      {Descriptor3("A", 'Y', 5)},                        // unknown letter
      {Descriptor3("A", 'C', 5), Descriptor3("B", 'C', 9)},  // runs past the record
      {Descriptor3("A", 'I', 2)},                        // narrower than its 4-byte encoding
  };
  for (const auto& descriptors : bad) {
    WriteFileBytes(dir / "t.dbf", TableImage(0x03, 0, 32 + 32 * static_cast<int32_t>(descriptors.size()) + 1, 6, descriptors, 1));
    TDbfFile t(dir / "t.dbf");
    t.SetMode(amReadOnly);
    EXPECT_THROW(t.OpenDataFile(), EDbfError);
  }
}

TEST(DbfFile, Level7FieldPropertiesGiveRequiredAndDefaultValues) {
  TTempDir dir;
  // Three entries and data "abc" and "12345678" (longer than the field); a fourth entry counted
  // in the header would run past the area and is ignored.
  auto area = PropertiesArea({{1, 4, 61, 3}, {2, 1, 0, 0}, {2, 4, 64, 8}}, "abc12345678");
  // The count is raised to 4; a fourth entry would start at 61, inside the data, and end past the
  // 72-byte area.
  PutLE16(area.data(), 4);
  WriteFileBytes(dir / "t.dbf", Level7Image(0x04, {Descriptor7("NAME", 'C', 5), Descriptor7("QTY", 'N', 4)}, area, 10, 0));
  auto t = OpenTable(dir / "t.dbf", amReadOnly);
  ASSERT_EQ(t->Structure().Count(), 2);
  EXPECT_TRUE(t->Structure().Items(1).Required());
  std::vector<uint8_t> record(10);
  t->FillBlankRecord(record.data());
  // Record length 1 + 5 + 4 = 10: the flag, "abc" padded to 5, and the default cut to QTY's width
  // of 4.
  EXPECT_EQ(std::string(record.begin(), record.end()), " abc  1234");
}

// The area starts after the terminator, also when it is shorter than a descriptor slot (a single
// "required" entry is 31 bytes; a descriptor is 48).
TEST(DbfFile, ShortFieldPropertiesAreaIsReadAfterTheTerminator) {
  TTempDir dir;
  auto area = PropertiesArea({{1, 1, 0, 0}}, "");
  // One entry gives 16 + 15 = 31 bytes, less than a 48-byte descriptor.
  ASSERT_LT(area.size(), 48u);
  WriteFileBytes(dir / "t.dbf", Level7Image(0x04, {Descriptor7("NAME", 'C', 5)}, area, 6, 1));
  auto t = OpenTable(dir / "t.dbf", amReadOnly);
  ASSERT_EQ(t->Structure().Count(), 1);
  EXPECT_TRUE(t->Structure().Items(0).Required());
}

// Opening never changes what the version byte says: FoxPro's 0xF5 and 0x30 with a memo field
// would otherwise turn into bytes that no reader (this engine included) accepts.
TEST(DbfFile, VersionByteIsWrittenBackAsRead) {
  TTempDir dir;
  struct Case {
    uint8_t Version;
    char Letter;
  } cases[] = {{0xF5, 'C'}, {0x30, 'M'}, {0x8B, 'C'}, {0x03, 'M'}};
  for (const Case& c : cases) {
    const uint8_t size = c.Letter == 'M' ? 10 : 5;
    // 0x8B and 0x03 have low bits 3 and get the 32-byte layout; 0xF5 and 0x30 get the 68-byte one.
    if ((c.Version & 7) == 3) {
      WriteFileBytes(dir / "t.dbf", TableImage(c.Version, 0x57, 65, 1 + size, {Descriptor3("A", c.Letter, size)}, 1));
    } else {
      WriteFileBytes(dir / "t.dbf", Level7Image(c.Version, {Descriptor7("A", c.Letter, size)}, {}, 1 + size, 1));
    }
    if (c.Letter == 'M') {
      // A one-block memo file whose first free block is 1, so the table with an 'M' field finds
      // its memo file.
      std::vector<uint8_t> memo(512, 0);
      memo[0] = 1;
      WriteFileBytes(dir / "t.dbt", memo);
    }
    auto t = OpenTable(dir / "t.dbf", amExclusive);
    t->CommitHeader();
    t->CloseDataFile();
    EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[0], c.Version) << int{c.Version};
    EXPECT_TRUE(OpenTable(dir / "t.dbf", amReadOnly)->IsOpen()) << int{c.Version};
  }
}

// GIS tools write tables without fields (shapes without attributes): the terminator right after
// the fixed header and records of the deletion flag alone.
TEST(DbfFile, TablesWithoutFieldsOpen) {
  TTempDir dir;
  for (uint8_t version : {uint8_t{0x03}, uint8_t{0x04}}) {
    // Without fields the header is the fixed part plus the terminator (33 or 69 bytes), and each
    // record is its 1-byte deletion flag.
    auto image = version == 0x03 ? TableImage(0x03, 0, 33, 1, {}, 3) : Level7Image(0x04, {}, {}, 1, 3);
    const size_t first = version == 0x03 ? 33 : 69;
    // Marks the second of the three records deleted.
    image[first + 1] = '*';
    WriteFileBytes(dir / "t.dbf", image);
    auto t = OpenTable(dir / "t.dbf", amExclusive);
    ASSERT_TRUE(t->IsOpen());
    EXPECT_EQ(t->Structure().Count(), 0);
    ASSERT_EQ(t->CountRecords(), 3);
    std::string flags;
    for (int32_t n = 1; n <= 3; ++n) {
      uint8_t flag = 0;
      t->FetchPage(n, &flag);
      flags += static_cast<char>(flag);
    }
    EXPECT_EQ(flags, " * ");
    uint8_t record = ' ';
    t->AppendRecord(&record);
    t->CommitHeader();
    t->CloseDataFile();
    auto bytes = ReadFileBytes(dir / "t.dbf");
    // The first record's offset, four 1-byte records and the end marker.
    ASSERT_EQ(bytes.size(), first + 4 + 1);
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(first), bytes.end()), " *  \x1A");
    EXPECT_EQ(bytes[first - 1], 0x0D);
  }
}

// The code page of a table: its language driver, or a FoxPro code-page mark in byte 29.
TEST(DbfFile, TableCodePageReadsFoxProMarks) {
  TTempDir dir;
  const std::pair<uint8_t, int> marks[] = {{0x03, 1252}, {0xC8, 1250}, {0x65, 866}, {0x26, 866}, {0x57, 1252}};
  // The expected code page for each value of byte 29; 0x03 and 0x57 both give 1252.
  for (auto [id, codePage] : marks) {
    WriteFileBytes(dir / "t.dbf", TableImage(0x03, id, 65, 6, {Descriptor3("A", 'C', 5)}, 1));
    EXPECT_EQ(OpenTable(dir / "t.dbf", amReadOnly)->TableCodePage(), codePage) << int{id};
  }
  auto foxPro = Level7Image(0xF5, {Descriptor7("A", 'C', 5)}, {}, 6, 1);
  // In a FoxPro image byte 29 is read as well.
  foxPro[29] = 0xC9;
  WriteFileBytes(dir / "t.dbf", foxPro);
  EXPECT_EQ(OpenTable(dir / "t.dbf", amReadOnly)->TableCodePage(), 1251);
}

TEST(DbfFile, MissingProductionIndexIsUnlinkedOrRefused) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flDBase4, kLogFields);
  // Byte 28 is set to 1 and committed, though no index file exists beside the table.
  t->HeaderBuffer()[28] = 1;
  t->CommitHeader();
  t->CloseDataFile();
  {
    auto keep = std::make_unique<TDbfFile>(dir / "t.dbf");
    keep->SetMode(amExclusive);
    // The handler declines to drop the link, so the open is cancelled.
    keep->OnIndexMissing = [](bool& deleteLink) { deleteLink = false; };
    keep->OpenDataFile();
    EXPECT_TRUE(keep->OpenCancelled());
    // The cancelled open leaves byte 28 at 1 in memory and, once `keep` is destroyed, in the file.
    EXPECT_EQ(keep->HeaderBuffer()[28], 1);
  }
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[28], 1);
  // Without a handler the open goes on and drops the link, so byte 28 is written as 0 on commit.
  auto open = OpenTable(dir / "t.dbf", amExclusive);
  EXPECT_FALSE(open->OpenCancelled());
  open->CommitHeader();
  open->CloseDataFile();
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[28], 0);
}

TEST(DbfFile, StructuresThatCannotBeStoredAreRefusedBeforeWriting) {
  TTempDir dir;
  // No fields at all, and a field with an empty name, are both refused.
  EXPECT_THROW(CreateTable(dir / "a.dbf", flDBase4, {}), EDbfError);
  EXPECT_THROW(CreateTable(dir / "b.dbf", flDBase4, {{"", 'C', 5}}), EDbfError);
  std::vector<TNewField> many;
  for (int i = 0; i < 300; ++i) many.push_back({"F" + std::to_string(i), 'C', 254});
  // 300 * 254 + 1 = 76201 bytes, too many for the 16-bit record length at offset 10.
  EXPECT_THROW(CreateTable(dir / "c.dbf", flDBase4, many), EDbfError);  // record > 65535 bytes
}

TEST(DbfFile, ReadFieldValueChecksTheIndex) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flDBase4, kLogFields);
  std::vector<uint8_t> record(41, ' ');
  char text[21];
  // The table has fields 0 to 2, so 3 is out of range, as is -1 below.
  EXPECT_THROW(t->ReadFieldValue(3, ftString, text, record.data()), EDbfError);
  EXPECT_THROW(t->WriteFieldValue(-1, ftString, record.data(), "x"), EDbfError);
}

TEST(DbfFile, NewTablesHaveTheSameTypesAsReopenedOnes) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flDBase4, {{"A", 'N', 5}, {"B", 'N', 12, 2}, {"C", 'N', 3}, {"D", 'N', 15}});
  auto again = OpenTable(dir / "t.dbf", amReadOnly);
  // N(5) maps to integer, N(12,2) to float, N(3) to smallint and N(15) to largeint.
  const TFieldType want[] = {ftInteger, ftFloat, ftSmallint, ftLargeint};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(t->Structure().Items(k).FieldType(), want[k]) << k;
    EXPECT_EQ(again->Structure().Items(k).FieldType(), want[k]) << k;
  }
}

// A header whose record count a crash left behind: opening corrects the header copy and keeps
// the correction (nothing rereads the header); a writable open also corrects the file at once,
// so that programs counting by the header see every record.
TEST(DbfFile, OpeningCorrectsAWrongRecordCountAndKeepsIt) {
  TTempDir dir;
  {
    auto t = CreateTable(dir / "t.dbf", flDBase4, kLogFields);
    for (int i = 0; i < 3; ++i) AppendTexts(*t, {"d", "t", "r"});
    t->CommitHeader();
    t->CloseDataFile();
  }
  auto bytes = ReadFileBytes(dir / "t.dbf");
  // The header claims 1 record while the file holds 3.
  PutLE32(bytes.data() + 4, 1);
  WriteFileBytes(dir / "t.dbf", bytes);
  for (TAccessMode mode : {amReadOnly, amShared, amExclusive}) {
    SCOPED_TRACE(int(mode));
    auto t = OpenTable(dir / "t.dbf", mode);
    EXPECT_EQ(GetLE32(t->HeaderBuffer() + 4), 3u);
    // A read-only open leaves the file's count at 1; shared and exclusive opens write 3 back.
    EXPECT_EQ(GetLE32(ReadFileBytes(dir / "t.dbf").data() + 4), mode == amReadOnly ? 1u : 3u);
    t.reset();
    // `t` is closed first; the wrong count is then restored for the next mode.
    WriteFileBytes(dir / "t.dbf", bytes);
  }
}
