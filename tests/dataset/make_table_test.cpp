// Making a table is atomic: a process killed at any of its file operations leaves under the
// table's names nothing of the new table or all of it (no empty or zero-filled table, no half
// memo or index), a failure leaves the names as they were, and the next making succeeds over
// whatever a killed one left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "dataset_test_util.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxfile_check.h"
#include "kill_util.h"
#include "platform/system/paths.h"
#include "test_util.h"

namespace {

const char* const kNames[] = {"t.dbf", "t.dbt", "t.mdx", "short.ndx"};

// t.dbf with a memo, a tag of the production index and an .ndx; `bad` gives the .ndx a key
// that does not compile, so that the making fails after the table and the tag are made.
void MakeFullTable(const std::string& folder, bool bad = false, const TDbfContext& context = WithIndexEngine()) {
  auto dbf = DbfOn(folder, "t.dbf", true, context);
  dbf->FieldDefs().Add("NAME", ftString, 10, false);
  dbf->FieldDefs().Add("NOTES", ftMemo, 0, false);
  TDbfIndexDef& tag = dbf->Indexes().Add();
  tag.IndexFile = "NAME";
  tag.SortField = "NAME";
  TDbfIndexDef& ndx = dbf->Indexes().Add();
  ndx.IndexFile = "short.ndx";
  ndx.SortField = bad ? "SUBSTR(NOSUCH,1,3)" : "SUBSTR(NAME,1,3)";
  dbf->MakeTable();
}

// The table in `folder` takes a row with a memo and finds it through both indexes, which the
// check finds in line with it.
void ExpectUsable(const std::string& folder) {
  {
    auto dbf = DbfOn(folder, "t.dbf", true);
    dbf->Indexes().Add().IndexFile = "short.ndx";
    dbf->SetIndexName("NAME");
    dbf->Open();
    dbf->Append();
    dbf->FieldByName("NAME").SetAsString("lisa");
    dbf->FieldByName("NOTES").SetAsString("a memo");
    dbf->Post();
    dbf->SetIndexName("short.ndx");
    EXPECT_EQ(Column(*dbf, "NOTES"), "a memo,");
  }
  TDbfFile table(folder + "/t.dbf", WithIndexEngine());
  table.SetMode(amReadOnly);
  table.OpenDataFile();
  table.AttachIndex(folder + "/short.ndx", "", 0, false);
  for (const auto& index : table.AttachedIndexes())
    EXPECT_EQ(CheckIndexFile(dynamic_cast<TIndexFile&>(*index)), std::vector<std::string>{});
}

std::map<std::string, uintmax_t> SizesOnDisk(const std::string& folder) {
  std::map<std::string, uintmax_t> sizes;
  for (const char* name : kNames)
    if (FileExists(folder + "/" + name)) sizes[name] = std::filesystem::file_size(folder + "/" + name);
  return sizes;
}

// Runs MakeFullTable in a child process killed at its `killAt`th file operation; true when it was
// killed, false when it finished.
bool KilledWhileMaking(int killAt, const std::string& folder) {
  return KilledInChild(
      [&](TFaultPlan& plan, const TDbfContext& context) {
        plan.FailAt = killAt;
        plan.Kill = true;
        MakeFullTable(folder, false, context);
      },
      WithIndexEngine());
}

}  // namespace

TEST(DbfMakeTable, AKillAtAnyFileOperationLeavesTheWholeTableOrNone) {
  TTempDir reference;
  MakeFullTable(reference.Path());
  const auto whole = SizesOnDisk(reference.Path());
  ASSERT_EQ(whole.size(), std::size(kNames));
  int tableAbsent = 0, tablePresent = 0;
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at operation " + std::to_string(killAt));
    ASSERT_LT(killAt, 500) << "the making never finished";
    TTempDir dir;
    const bool killed = KilledWhileMaking(killAt, dir.Path());
    // Whatever is under a real name is whole: its complete size.
    for (const auto& [name, size] : SizesOnDisk(dir.Path())) EXPECT_EQ(size, whole.at(name)) << name;
    if (FileExists(dir / "t.dbf")) {
      ++tablePresent;
      ExpectUsable(dir.Path());
    } else {
      ++tableAbsent;
      MakeFullTable(dir.Path());  // as the next start of a program does
      ExpectUsable(dir.Path());
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
    if (!killed) break;
  }
  EXPECT_GT(tableAbsent, 5);
  EXPECT_GT(tablePresent, 1);  // killed after the table took its name, and the finished run
}

// A making that fails (an index key that does not compile) leaves nothing under the names, and
// an existing table it was to replace stays as it was.
TEST(DbfMakeTable, AFailedMakingLeavesTheNamesAsTheyWere) {
  TTempDir dir;
  EXPECT_EQ(ErrorOf([&] { MakeFullTable(dir.Path(), true); }), "Index based on unknown field \"NOSUCH\"");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  MakeFullTable(dir.Path());
  ExpectUsable(dir.Path());
  std::map<std::string, std::vector<uint8_t>> before;
  for (const char* name : kNames) before[name] = ReadFileBytes(dir / name);
  EXPECT_NE(ErrorOf([&] { MakeFullTable(dir.Path(), true); }), "");
  for (const char* name : kNames) EXPECT_EQ(ReadFileBytes(dir / name), before[name]) << name;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), std::ssize(kNames));
}

// A table another dataset has open for writing is not replaced under it: the making is refused
// as opening the table to make it new was.
TEST(DbfMakeTable, ATableOpenElsewhereIsNotReplaced) {
  TTempDir dir;
  MakeFullTable(dir.Path());
  auto holder = DbfOn(dir.Path(), "t.dbf");
  holder->Open();
  const std::vector<uint8_t> before = ReadFileBytes(dir / "t.dbf");
  EXPECT_EQ(ErrorOf([&] { MakeFullTable(dir.Path()); }), "Cannot open file " + dir / "t.dbf");
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf"), before);
  holder->Close();
  MakeFullTable(dir.Path());
  ExpectUsable(dir.Path());
}
