// A failing read, write, resize, sync, lock or file operation (open, lookup, rename, removal,
// link) at any step of creating, filling, editing, packing and closing a table raises an error,
// leaves no crash or leak behind, and leaves the table sound: no record that was never written,
// and after a failed pack the old or the new table.
#include <gtest/gtest.h>

#include "dbf_test_util.h"
#include "kill_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/fault_stream.h"
#include "platform/system/memory_stream.h"
#include "platform/system/paths.h"
#include "platform/system/stream_factory.h"
#include "test_util.h"

namespace {

class FaultInjection : public TFaultPlanTest {
 protected:
  // Runs `work` with the Nth operation failing, for N = 1, 2, ... until it succeeds without a
  // failure, and `check` (without failures) after each run; returns how many runs failed.
  int FailEachStep(const std::function<void()>& work, const std::function<void()>& check = nullptr) {
    int failures = 0;
    for (int n = 1; n < 2000; ++n) {
      *Plan = TFaultPlan{};
      Plan->FailAt = n;
      bool failed = false;
      try {
        work();
        if (!Plan->Fired) {
          if (check) check();
          return failures;
        }
        ADD_FAILURE() << "an injected failure at step " << n << " was not reported";
      } catch (const Exception&) {
        EXPECT_TRUE(Plan->Fired) << "step " << n;
        ++failures;
        failed = true;
      }
      Plan->FailAt = 0;
      SCOPED_TRACE("after a failure at step " + std::to_string(n));
      if (check && failed) check();
    }
    ADD_FAILURE() << "never succeeded";
    return failures;
  }
};

void AppendNamed(TDbfFile& t, const std::string& name) {
  std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
  t.FillBlankRecord(record.data());
  t.WriteFieldValue(0, ftString, record.data(), name.c_str());
  TMemoryStream memo;
  std::string text = "memo of " + name;
  memo.Write(text.data(), static_cast<int32_t>(text.size()));
  int32_t block = 0;
  t.MemoStore()->StoreMemo(block, 0, memo);
  t.WriteFieldValue(1, ftInteger, record.data(), &block);
  t.AppendRecord(record.data());
}

void MakeFilledTable(const std::string& name, TFileLevel level, const TDbfContext& context) {
  auto t = CreateTable(name, level, {{"NAME", 'C', 10}, {"NOTES", 'M', 10}, {"ID", '+', 4}}, context);
  for (int i = 0; i < 3; ++i) AppendNamed(*t, "name" + std::to_string(i));
  t->CommitHeader();
  t->CloseDataFile();
}

// Name and memo text of every record, "*" in front of a deleted one; a record that was never
// written (its flag neither ' ' nor '*') shows as "?".
std::vector<std::string> Rows(const std::string& name, TAccessMode mode, const TDbfContext& context) {
  auto t = OpenTable(name, mode, context);
  std::vector<std::string> rows;
  for (const TMemoRow& row : ReadMemoRows(*t)) {
    if (row.Flag != ' ' && row.Flag != '*') rows.push_back("?");
    else rows.push_back((row.Deleted() ? "*" : "") + row.Name + "/" + row.MemoText);
  }
  t->CloseDataFile();
  return rows;
}

}  // namespace

TEST_F(FaultInjection, CreateFillCommitAndCloseReportEveryFailure) {
  TTempDir dir;
  for (TFileLevel level : {flDBase3, flDBase7}) {
    int failures = FailEachStep([&] { MakeFilledTable(dir / "t.dbf", level, Context); });
    EXPECT_GT(failures, 10);
    Plan->FailAt = 0;
    auto t = OpenTable(dir / "t.dbf", amReadOnly, Context);  // the last, clean run left a good table
    EXPECT_EQ(t->CountRecords(), 3);
  }
}

TEST_F(FaultInjection, OpeningAndReadingReportEveryFailure) {
  TTempDir dir;
  MakeFilledTable(dir / "t.dbf", flDBase4, Context);
  int failures = FailEachStep([&] {
    auto t = OpenTable(dir / "t.dbf", amShared, Context);
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    for (int32_t n = 1; n <= t->CountRecords(); ++n) {
      t->FetchPage(n, record.data());
      int32_t block = 0;
      t->ReadFieldValue(1, ftInteger, &block, record.data());
      TMemoryStream memo;
      t->MemoStore()->LoadMemo(block, memo);
    }
    t->CloseDataFile();
  });
  EXPECT_GT(failures, 5);
}

// Shared mode: appends and an edit, with every read, write, lock and unlock failing in turn. A
// failed lock never passes for one another process holds (which would make an append skip a
// number and leave a record that was never written), and the table holds only whole records.
TEST_F(FaultInjection, SharedAppendAndEditReportEveryFailure) {
  TTempDir dir;
  const std::string name = dir / "t.dbf";
  MakeFilledTable(name, flDBase4, Context);
  const auto image = ReadFileBytes(name);
  const auto memoImage = ReadFileBytes(dir / "t.dbt");
  int failures = FailEachStep(
      [&] {
        WriteFileBytes(name, image);
        WriteFileBytes(dir / "t.dbt", memoImage);
        auto t = OpenTable(name, amShared, Context);
        AppendNamed(*t, "added1");
        std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
        t->BeginRecordEdit(2, record.data());
        t->WriteFieldValue(0, ftString, record.data(), "edited");
        t->CommitRecordEdit(2, record.data());
        AppendNamed(*t, "added2");
        t->CommitHeader();
        t->CloseDataFile();
      },
      [&] {
        auto rows = Rows(name, amReadOnly, Context);
        ASSERT_GE(rows.size(), 3u);
        ASSERT_LE(rows.size(), 5u);
        for (const std::string& row : rows) EXPECT_NE(row, "?");
        EXPECT_EQ(rows[0], "name0/memo of name0");
        EXPECT_TRUE(rows[1] == "name1/memo of name1" || rows[1] == "edited/memo of name1") << rows[1];
        if (rows.size() > 3) {
          EXPECT_EQ(rows[3], "added1/memo of added1");
        }
      });
  EXPECT_GT(failures, 20);
}

// A pack failing at any step (the renames, removals, links and syncs included) reports it, and
// the table opens as either the old one or the packed one, with no files of the rewrite left.
TEST_F(FaultInjection, PackReportsEveryFailureAndKeepsTheTable) {
  TTempDir dir;
  const std::string name = dir / "t.dbf";
  MakeFilledTable(name, flDBase7, Context);
  {
    auto t = OpenTable(name, amExclusive, Context);
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->BeginRecordEdit(2, record.data());
    record[0] = '*';
    t->CommitRecordEdit(2, record.data());
    t->CloseDataFile();
  }
  const auto image = ReadFileBytes(name);
  const auto memoImage = ReadFileBytes(dir / "t.dbt");
  const auto before = Rows(name, amReadOnly, Context);
  const std::vector<std::string> after = {before[0], before[2]};
  int failures = FailEachStep(
      [&] {
        WriteFileBytes(name, image);
        WriteFileBytes(dir / "t.dbt", memoImage);
        auto t = OpenTable(name, amExclusive, Context);
        t->RewriteTable(nullptr, true);
        t->CloseDataFile();
      },
      [&] {
        auto rows = Rows(name, amExclusive, Context);
        EXPECT_TRUE(rows == before || rows == after) << rows.size();
        EXPECT_FALSE(FileExists(dir / "t.pbf"));
        EXPECT_FALSE(FileExists(dir / "t.pbt"));
      });
  EXPECT_GT(failures, 20);
}

