// Packing and restructuring a table (RewriteTable).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dbf/dbf_str.h"
#include "dbf_test_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/memory_stream.h"
#include "platform/system/paths.h"
#include "test_util.h"

namespace {

std::string Memo(size_t n, char seed) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// NAME C(10), NOTES M; record i has name "rec<i>" and a memo of `sizes[i-1]` bytes (0: none).
void MakeTable(const std::string& name, const std::vector<size_t>& sizes, const std::vector<int>& deleted) {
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

struct TRow {
  bool Deleted;
  std::string Name, MemoText, MemoField;
};

std::vector<TRow> ReadRows(TDbfFile& t) {
  std::vector<TRow> rows;
  std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
  for (int32_t n = 1; n <= t.CountRecords(); ++n) {
    t.FetchPage(n, record.data());
    TRow row{record[0] == '*', "", "", ""};
    char text[11] = {};
    if (t.ReadFieldValue(0, ftString, text, record.data())) row.Name = text;
    if (t.ReadFieldValue(1, ftString, text, record.data())) row.MemoField = text;
    int32_t block = 0;
    if (t.ReadFieldValue(1, ftInteger, &block, record.data()) && block > 0) {
      TMemoryStream s;
      t.MemoStore()->LoadMemo(block, s);
      row.MemoText.assign(s.Bytes().begin(), s.Bytes().end());
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

TEST(Rewrite, PackDropsDeletedRecordsAndKeepsEveryLiveOneWithItsMemo) {
  TTempDir dir;
  const std::vector<size_t> sizes = {10, 0, 504, 600, 1300, 505};
  MakeTable(dir / "t.dbf", sizes, {2, 4});
  auto before = ReadRows(*OpenTable(dir / "t.dbf", amReadOnly));
  auto oldTable = ReadFileBytes(dir / "t.dbf");
  auto oldMemo = ReadFileBytes(dir / "t.dbt");
  auto t = OpenTable(dir / "t.dbf", amExclusive);
  t->RewriteTable(nullptr, true);
  auto after = ReadRows(*t);
  ASSERT_EQ(after.size(), 4u);
  size_t k = 0;
  for (const TRow& old : before) {
    if (old.Deleted) continue;
    EXPECT_EQ(after[k].Name, old.Name);
    EXPECT_EQ(after[k].MemoText, old.MemoText) << old.Name;
    ++k;
  }
  EXPECT_EQ(after[0].MemoField, "0000000001");  // the first memo copied
  EXPECT_EQ(after[0].MemoText, Memo(10, 'a'));
  t->CloseDataFile();
  auto header = ReadFileBytes(dir / "t.dbf");
  EXPECT_EQ(header[4], 4);
  // The backups hold the old contents.
  EXPECT_EQ(ReadFileBytes(dir / "t.obf"), oldTable);
  EXPECT_EQ(ReadFileBytes(dir / "t.obt"), oldMemo);
  EXPECT_FALSE(FileExists(dir / "t.pbf"));
}

TEST(Rewrite, PackLeavesBlankAndDamagedMemoReferencesAlone) {
  TTempDir dir;
  MakeTable(dir / "t.dbf", {0, 20, 30}, {});
  {
    auto t = OpenTable(dir / "t.dbf", amExclusive);
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->BeginRecordEdit(2, record.data());
    std::memcpy(record.data() + 11, "12ab567890", 10);  // not a number
    t->CommitRecordEdit(2, record.data());
    t->BeginRecordEdit(3, record.data());
    std::memcpy(record.data() + 11, "0000099999", 10);  // past the end of the memo file
    t->CommitRecordEdit(3, record.data());
    t->RewriteTable(nullptr, true);
    auto rows = ReadRows(*t);
    ASSERT_EQ(rows.size(), 3u);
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
  EXPECT_EQ(std::string(record.begin(), record.end()), " 00042abcdefghij    ");
}

TEST(Rewrite, NeedsExclusiveAccessAndChangesNothingOtherwise) {
  TTempDir dir;
  MakeTable(dir / "t.dbf", {5, 0}, {1});
  auto image = ReadFileBytes(dir / "t.dbf");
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
  t->RewriteTable(nullptr, true);
  EXPECT_EQ(t->Mode(), amExclusive);
  EXPECT_EQ(t->CountRecords(), 2);
}
