// Packing and restructuring a table (RewriteTable).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dbf/dbf_endian.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_str.h"
#include "dbf_test_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/memory_stream.h"
#include "platform/system/paths.h"
#include "test_util.h"

namespace {

// Like the memo tests' text helper, but cycling through 23 characters.
std::string Memo(size_t n, char seed) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// NAME C(10), NOTES M; record i has name "rec<i>" and a memo of `sizes[i-1]` bytes (0: none).
void MakeTable(const std::string& name, const std::vector<size_t>& sizes, const std::vector<int>& deleted) {
  // Memos go straight into the memo store, and each block number is written into NOTES as an
  // integer. Records listed in deleted get '*' in the flag byte before they are appended.
  auto t = CreateTable(name, flDBase4, {{"NAME", 'C', 10}, {"NOTES", 'M', 10}});
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->FillBlankRecord(record.data());
    std::string text = "rec" + std::to_string(i + 1);
    t->WriteFieldValue(0, ftString, record.data(), text.c_str());
    if (sizes[i] > 0) {
      TMemoryStream s;
      std::string memo = Memo(sizes[i], static_cast<char>('a' + i));
      s.Write(memo.data(), static_cast<int32_t>(memo.size()));
      int32_t block = 0;
      t->MemoStore()->StoreMemo(block, 0, s);
      t->WriteFieldValue(1, ftInteger, record.data(), &block);
    }
    if (std::find(deleted.begin(), deleted.end(), static_cast<int>(i + 1)) != deleted.end()) record[0] = '*';
    t->AppendRecord(record.data());
  }
  t->CommitHeader();
  t->CloseDataFile();
}

}  // namespace

TEST(Rewrite, PackDropsDeletedRecordsAndKeepsEveryLiveOneWithItsMemo) {
  TTempDir dir;
  const std::vector<size_t> sizes = {10, 0, 504, 600, 1300, 505};
  MakeTable(dir / "t.dbf", sizes, {2, 4});
  // The rows are read before the pack so that each live row can be matched, in order, with the
  // rows after it.
  auto before = ReadMemoRows(*OpenTable(dir / "t.dbf", amReadOnly));
  auto oldTable = ReadFileBytes(dir / "t.dbf");
  auto oldMemo = ReadFileBytes(dir / "t.dbt");
  auto t = OpenTable(dir / "t.dbf", amExclusive);
  // nullptr keeps the structure. With true, deleted records are dropped, as the counts in these
  // tests show.
  t->RewriteTable(nullptr, true);
  auto after = ReadMemoRows(*t);
  // Six records minus deleted records 2 and 4 leave 4.
  ASSERT_EQ(after.size(), 4u);
  size_t k = 0;
  for (const TMemoRow& old : before) {
    if (old.Deleted()) continue;
    EXPECT_EQ(after[k].Name, old.Name);
    EXPECT_EQ(after[k].MemoText, old.MemoText) << old.Name;
    ++k;
  }
  // The memo field holds 10 digits: the first copied memo went to block 1 of the new memo file.
  EXPECT_EQ(after[0].MemoField, "0000000001");  // the first memo copied
  EXPECT_EQ(after[0].MemoText, Memo(10, 'a'));
  t->CloseDataFile();
  auto header = ReadFileBytes(dir / "t.dbf");
  // The record count in the header is now 4.
  EXPECT_EQ(header[4], 4);
  // The backups hold the old contents.
  EXPECT_EQ(ReadFileBytes(dir / "t.obf"), oldTable);
  EXPECT_EQ(ReadFileBytes(dir / "t.obt"), oldMemo);
  // No file with the .pbf extension remains after the rewrite.
  EXPECT_FALSE(FileExists(dir / "t.pbf"));
}

TEST(Rewrite, PackLeavesBlankAndDamagedMemoReferencesAlone) {
  TTempDir dir;
  MakeTable(dir / "t.dbf", {0, 20, 30}, {});
  {
    auto t = OpenTable(dir / "t.dbf", amExclusive);
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->BeginRecordEdit(2, record.data());
    // Offset 11 is NOTES, after the flag byte and NAME(10).
    std::memcpy(record.data() + 11, "12ab567890", 10);  // not a number
    t->CommitRecordEdit(2, record.data());
    t->BeginRecordEdit(3, record.data());
    std::memcpy(record.data() + 11, "0000099999", 10);  // past the end of the memo file
    t->CommitRecordEdit(3, record.data());
    t->RewriteTable(nullptr, true);
    auto rows = ReadMemoRows(*t);
    ASSERT_EQ(rows.size(), 3u);
    // A blank memo field stays empty, and the non-numeric one is copied unchanged. The reference
    // past the end of the memo file becomes zeros and reads as empty text.
    EXPECT_EQ(rows[0].MemoField, "");
    EXPECT_EQ(rows[1].MemoField, "12ab567890");
    EXPECT_EQ(rows[2].MemoField, "0000000000");
    EXPECT_EQ(rows[2].MemoText, "");
  }
}

TEST(Rewrite, RestructureCopiesBySourceAndCutsShortenedFields) {
  TTempDir dir;
  {
    auto t = CreateTable(dir / "t.dbf", flDBase4, {{"LONG", 'C', 20}, {"KEEP", 'N', 5}});
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->FillBlankRecord(record.data());
    t->WriteFieldValue(0, ftString, record.data(), "abcdefghijklmnopqrst");
    int32_t n = 42;
    t->WriteFieldValue(1, ftInteger, record.data(), &n);
    t->AppendRecord(record.data());
    t->CloseDataFile();
  }
  // SourceIndex picks the old field each new field is filled from, and -1 leaves the field blank.
  auto defs = MakeDefs({{"KEEP", 'N', 5}, {"SHORT", 'C', 10}, {"NEWONE", 'C', 4}});
  defs->Items(0).SourceIndex = 1;
  defs->Items(1).SourceIndex = 0;
  defs->Items(2).SourceIndex = -1;
  auto t = OpenTable(dir / "t.dbf", amExclusive);
  t->RewriteTable(defs.get(), false);
  ASSERT_EQ(t->Structure().Count(), 3);
  ASSERT_EQ(t->CountRecords(), 1);
  std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
  t->FetchPage(1, record.data());
  // A blank flag, then KEEP copied from old field 1 as 00042, SHORT as the first 10 characters of
  // LONG, and NEWONE as four blanks.
  EXPECT_EQ(std::string(record.begin(), record.end()), " 00042abcdefghij    ");
}

TEST(Rewrite, NeedsExclusiveAccessAndChangesNothingOtherwise) {
  TTempDir dir;
  MakeTable(dir / "t.dbf", {5, 0}, {1});
  auto image = ReadFileBytes(dir / "t.dbf");
  // Shared and read-only opens are refused with NeedExclusiveAccess. The unchanged image and the
  // missing .pbf file show that nothing was started.
  for (TAccessMode mode : {amShared, amReadOnly}) {
    auto t = OpenTable(dir / "t.dbf", mode);
    try {
      t->RewriteTable(nullptr, true);
      FAIL() << int(mode);
    } catch (const EDbfError& e) {
      EXPECT_STREQ(e.what(), DbfStr::NeedExclusiveAccess);
    }
  }
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf"), image);
  EXPECT_FALSE(FileExists(dir / "t.pbf"));
}

TEST(Rewrite, ATableMadeInThisSessionIsNotEmptiedByItsReopen) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flDBase4, {{"NAME", 'C', 10}});
  AppendTexts(*t, {"one"});
  AppendTexts(*t, {"two"});
  // The table is still open from CreateTable. The rewrite must end in amExclusive with both
  // records kept, not emptied.
  t->RewriteTable(nullptr, true);
  EXPECT_EQ(t->Mode(), amExclusive);
  EXPECT_EQ(t->CountRecords(), 2);
}

// Values of the ID field ('+') of every record, in order.
std::vector<int32_t> Ids(TDbfFile& t) {
  // Field 1 is expected to be the '+' field. A read that sets nothing leaves -1.
  std::vector<int32_t> ids;
  std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
  for (int32_t n = 1; n <= t.CountRecords(); ++n) {
    t.FetchPage(n, record.data());
    int32_t id = -1;
    t.ReadFieldValue(1, ftInteger, &id, record.data());
    ids.push_back(id);
  }
  return ids;
}

TEST(Rewrite, PackAndRestructureKeepTheAutoincrementCounter) {
  for (bool restructure : {false, true}) {
    SCOPED_TRACE(restructure ? "restructure" : "pack");
    TTempDir dir;
    auto t = CreateTable(dir / "t.dbf", flDBase7, {{"NAME", 'C', 8}, {"ID", '+', 4}});
    for (int i = 0; i < 5; ++i) AppendTexts(*t, {"n" + std::to_string(i)});
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->BeginRecordEdit(2, record.data());
    record[0] = '*';
    t->CommitRecordEdit(2, record.data());
    auto defs = MakeDefs({{"NAME", 'C', 8}, {"ID", '+', 4}, {"MORE", 'C', 2}});
    defs->Items(0).SourceIndex = 0;
    defs->Items(1).SourceIndex = 1;
    defs->Items(2).SourceIndex = -1;
    t->RewriteTable(restructure ? defs.get() : nullptr, true);
    AppendTexts(*t, {"new1"});
    AppendTexts(*t, {"new2"});
    // The five appends got ids 0-4, and id 1 went with deleted record 2. The new appends continue
    // at 5 and 6, and the reopened table reads the same ids.
    EXPECT_EQ(Ids(*t), (std::vector<int32_t>{0, 2, 3, 4, 5, 6}));
    t->CloseDataFile();
    EXPECT_EQ(Ids(*OpenTable(dir / "t.dbf", amReadOnly)), (std::vector<int32_t>{0, 2, 3, 4, 5, 6}));
  }
}

// A pack keeps the language driver (byte 29, and the level-7 name) whatever this process would
// write into a new table, and the link to the production index; the table reopens at its level.
TEST(Rewrite, PackKeepsTheLanguageDriverAndTheIndexLink) {
  struct Case {
    TFileLevel Level;
    uint8_t DriverId;
    const char* DriverName;  // level 7
    int CreationCodePage;    // in force during the pack
  } cases[] = {
      {flDBase4, 0x0F, nullptr, 1252},  // code page 437; new tables here would get 0x58
      {flDBase4, 0x57, nullptr, 1250},  // new tables here would get no driver (dBase III)
      {flDBase7, 0x00, "DB437US0", 1252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.DriverId));
    TTempDir dir;
    // The dBase IV table is built first. For a level-7 case it is then replaced by a fresh level-7
    // table with the same fields and two records.
    MakeTable(dir / "t.dbf", {12, 0, 30}, {2});
    if (c.Level == flDBase7) {
      auto t = CreateTable(dir / "t.dbf", flDBase7, {{"NAME", 'C', 10}, {"NOTES", 'M', 10}});
      AppendTexts(*t, {"one"});
      AppendTexts(*t, {"two"});
      t->CloseDataFile();
    }
    auto bytes = ReadFileBytes(dir / "t.dbf");
    // Byte 28 set to 1 is the production index link the pack must keep, and an empty t.mdx is
    // placed beside the table.
    bytes[28] = 1;
    bytes[29] = c.DriverId;
    if (c.DriverName) {
      std::fill(bytes.begin() + 32, bytes.begin() + 64, 0);
      // At level 7 the driver name fills bytes 32-63, padded with NULs.
      std::memcpy(bytes.data() + 32, c.DriverName, std::strlen(c.DriverName));
    }
    WriteFileBytes(dir / "t.dbf", bytes);
    WriteFileBytes(dir / "t.mdx", std::vector<uint8_t>(1024, 0));
    // The code page the table reads as before the pack, for comparison afterwards.
    const int codePage = OpenTable(dir / "t.dbf", amReadOnly)->TableCodePage();
    TDbfContext context;
    // A copy of the globals with another creation code page, passed only to this open. The pack
    // then runs with settings that would give a new table a different driver.
    context.Settings = std::make_shared<TDbfGlobals>(DbfGlobals());
    context.Settings->CreationCodePage = c.CreationCodePage;
    {
      auto t = OpenTable(dir / "t.dbf", amExclusive, context);
      t->RewriteTable(nullptr, true);
      t->CloseDataFile();
    }
    auto after = ReadFileBytes(dir / "t.dbf");
    // The version byte, the index link byte and the driver id, plus the name at level 7, must come
    // through the pack unchanged.
    EXPECT_EQ(after[0], bytes[0]);
    EXPECT_EQ(after[28], 1);
    EXPECT_EQ(after[29], c.DriverId);
    if (c.DriverName) {
      EXPECT_TRUE(std::equal(bytes.begin() + 32, bytes.begin() + 64, after.begin() + 32));
    }
    auto t = OpenTable(dir / "t.dbf", amReadOnly);
    EXPECT_EQ(t->Level, c.Level);
    EXPECT_EQ(t->TableCodePage(), codePage);
  }
}

// Level-7 field properties asked for by a restructure are written, and a later pack keeps them.
TEST(Rewrite, FieldPropertiesSurviveRestructureAndPack) {
  TTempDir dir;
  {
    auto t = CreateTable(dir / "t.dbf", flDBase7, {{"NAME", 'C', 5}, {"QTY", 'N', 4}});
    AppendTexts(*t, {"x"});
    auto defs = MakeDefs({{"NAME", 'C', 5}, {"QTY", 'N', 4}});
    defs->Items(0).SourceIndex = 0;
    defs->Items(1).SourceIndex = 1;
    // The images are allocated before DefaultImage or MinimumImage is written into. The Present
    // flags mark them as set.
    defs->Items(0).AllocateImages();
    std::memcpy(defs->Items(0).DefaultImage(), "abc  ", 5);
    defs->Items(0).DefaultPresent = true;
    defs->Items(1).SetRequired(true);
    defs->Items(1).AllocateImages();
    std::memcpy(defs->Items(1).MinimumImage(), "   1", 4);
    defs->Items(1).MinimumPresent = true;
    t->RewriteTable(defs.get(), false);
    t->CloseDataFile();
  }
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "after a pack" : "after the restructure");
    if (packed) {
      auto t = OpenTable(dir / "t.dbf", amExclusive);
      t->RewriteTable(nullptr, true);
      t->CloseDataFile();
    }
    auto t = OpenTable(dir / "t.dbf", amReadOnly);
    ASSERT_EQ(t->Structure().Count(), 2);
    EXPECT_FALSE(t->Structure().Items(0).Required());
    EXPECT_TRUE(t->Structure().Items(1).Required());
    ASSERT_TRUE(t->Structure().Items(1).MinimumPresent);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->Structure().Items(1).MinimumImage()), 4), "   1");
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->FillBlankRecord(record.data());
    // A blank record now takes the default "abc  " in NAME, while the record appended before the
    // restructure keeps "x".
    EXPECT_EQ(std::string(record.begin(), record.end()), " abc      ");
    ASSERT_EQ(t->CountRecords(), 1);
    t->FetchPage(1, record.data());
    EXPECT_EQ(std::string(record.begin(), record.end()), " x        ");
  }
}

// Packing while switched to exclusive access from a shared mode: leaving the switch brings the
// memo file back to the shared mode with the table, so other processes can open it again.
TEST(Rewrite, MemoFollowsTheTableBackToItsSharedMode) {
  TTempDir dir;
  MakeTable(dir / "t.dbf", {10, 20, 30}, {2});
  auto t = OpenTable(dir / "t.dbf", amShared);
  // Switches from shared to exclusive access, which the pack requires.
  t->EnterExclusive();
  ASSERT_EQ(t->Mode(), amExclusive);
  t->RewriteTable(nullptr, true);
  t->LeaveExclusive();
  EXPECT_EQ(t->Mode(), amShared);
  // The memo store must return to shared mode along with the table.
  EXPECT_EQ(t->MemoStore()->Mode(), amShared);
  auto other = OpenTable(dir / "t.dbf", amShared);
  // Two of the three records remain after record 2 is deleted.
  EXPECT_EQ(ReadMemoRows(*other).size(), 2u);
}

// Other programs take the layout of a table's memos from its version byte: after a pack, and
// for memos an edit writes, the memo file holds the layout that byte announces (0x83 dBase III,
// also where byte 16 of the memo file says otherwise, as python3-dbf leaves it; 0x8B dBase IV),
// with every text as it was.
TEST(Rewrite, MemosKeepTheLayoutTheVersionByteAnnounces) {
  struct Case {
    const char* Fixture;
    bool DBase3;
  } cases[] = {{"perlxbase/perlxbase_cp", true},
               {"pydbf/pydbf_cp", true},
               {"pydbf/pydbf_db3", true},
               {"perlxbase/perlxbase_db4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fixture);
    const std::string source = FixturesDir() + "/peers/" + c.Fixture;
    // A missing fixture skips the whole test, including the cases still to come.
    if (!FileExists(source + ".dbf")) GTEST_SKIP() << "no fixture " << source << ".dbf";
    TTempDir dir;
    const auto original = ReadFileBytes(source + ".dbf");
    WriteFileBytes(dir / "t.dbf", original);
    WriteFileBytes(dir / "t.dbt", ReadFileBytes(source + ".dbt"));
    auto t = OpenTable(dir / "t.dbf", amExclusive);
    // The memo field is taken to be the last field.
    const int32_t notes = t->Structure().Count() - 1;
    std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
    // Fetches record n into r, sets block from the memo field and returns the memo text. A blank
    // or zero reference gives empty text.
    auto memoOf = [&](int32_t n, int32_t& block) {
      t->FetchPage(n, r.data());
      block = 0;
      TMemoryStream s;
      if (t->ReadFieldValue(notes, ftInteger, &block, r.data()) && block > 0) t->MemoStore()->LoadMemo(block, s);
      return std::string(s.Bytes().begin(), s.Bytes().end());
    };
    std::vector<std::string> texts;
    for (int32_t n = 1, block = 0; n <= t->CountRecords(); ++n) {
      const std::string text = memoOf(n, block);
      // Only the texts of live records are kept, in order, to match the packed table.
      if (r[0] != '*') texts.push_back(text);
    }
    t->RewriteTable(nullptr, true);
    ASSERT_EQ(t->CountRecords(), static_cast<int32_t>(texts.size()));
    texts[0] = "edited after the pack";
    TMemoryStream s;
    s.Write(texts[0].data(), static_cast<int32_t>(texts[0].size()));
    int32_t block = 0;
    t->BeginRecordEdit(1, r.data());
    // block starts at 0, so the edit writes a new memo in the memo file's current layout.
    t->MemoStore()->StoreMemo(block, 0, s);
    t->WriteFieldValue(notes, ftInteger, r.data(), &block);
    t->CommitRecordEdit(1, r.data());
    t->CloseDataFile();

    // The version byte is unchanged by the pack and the edit.
    EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[0], original[0]);
    const auto memoFile = ReadFileBytes(dir / "t.dbt");
    t = OpenTable(dir / "t.dbf", amReadOnly);
    for (int32_t n = 1; n <= t->CountRecords(); ++n) {
      SCOPED_TRACE(n);
      const std::string& text = texts[static_cast<size_t>(n - 1)];
      EXPECT_EQ(memoOf(n, block), text);
      if (text.empty()) continue;
      // The layout on disk, as a program that goes by the version byte reads it.
      std::string expected = c.DBase3 ? text + "\x1A\x1A" : std::string("\xFF\xFF\x08\x00", 4) + "...." + text;
      // For dBase IV, bytes 4-7 are set to the text length plus the 8-byte head, little-endian.
      if (!c.DBase3) PutLE32(reinterpret_cast<uint8_t*>(expected.data()) + 4, static_cast<uint32_t>(text.size() + 8));
      // Block numbers are turned into offsets with 512-byte blocks.
      const size_t at = static_cast<size_t>(block) * 512;
      ASSERT_LE(at + expected.size(), memoFile.size());
      EXPECT_EQ(std::string(memoFile.begin() + static_cast<std::ptrdiff_t>(at),
                            memoFile.begin() + static_cast<std::ptrdiff_t>(at + expected.size())),
                expected);
    }
  }
}
