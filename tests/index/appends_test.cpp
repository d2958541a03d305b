// Appends that do not complete: a process killed while it appends to a shared table with
// indexes leaves no record that reads as live and no key that blocks a later append of the same
// key; a record that no append completed (a gap another program left) is named by dbftool
// check, with the keys that point at it, and dbftool reindex mends both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dbf/dbf_format.h"
#include "index_test_util.h"
#include "platform/system/exceptions.h"
#include "test_util.h"

namespace {

// People with a tag on NAME, a distinct tag on QTY, and a distinct .ndx file on SCORE.
void MakeTable(const TTempDir& dir, int rows) {
  TPeople people(dir / "t.dbf", amExclusiveNew, flDBase4);
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  people.Table->AttachIndex("QTY", "QTY", ixPrimary, true);
  people.Table->AttachIndex(dir / "score.ndx", "SCORE", ixPrimary, true);
  for (int i = 1; i <= rows; ++i) people.Append({"p" + std::to_string(i), double(i), double(i), 0});
  people.Table->CommitHeader();
}

// The deletion flags of the records, one character each.
std::string Flags(TDbfFile& table) {
  std::string flags;
  for (int32_t n = 1; n <= table.CountRecords(); ++n) {
    uint8_t flag = 0;
    table.ReadAt(&flag, 1, table.OffsetOfPage(n));
    flags += DbfRecord::IsWritten(flag) ? static_cast<char>(flag) : '?';
  }
  return flags;
}

}  // namespace

// A shared append killed at each of its file operations, then two appends by another process:
// one of other keys (which takes the next number) and one of the killed append's keys, which is
// refused only when the killed append had completed. Every record is live or deleted, the live
// ones are exactly the appends that completed, and every index is in line.
TEST(IncompleteAppends, AKilledAppendLeavesNoLiveRecordAndNoKeyThatBlocksALaterOne) {
  TTempDir made;
  MakeTable(made, 5);
  const TPeopleFiles files = TPeopleFiles::Read(made);
  int kills = 0;
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at operation " + std::to_string(killAt));
    TTempDir dir;
    files.Write(dir);
    const bool killed = KilledInChild(
        killAt, dir / "t.dbf",
        [&](TDbfFile& t) {
          t.AttachIndex(dir / "score.ndx", std::string(), 0, false);
          AppendPerson(t, {"late", 100, 100, 0});
        },
        amShared);
    kills += killed ? 1 : 0;
    auto t = OpenWithIndex(dir / "t.dbf", amShared);
    t->AttachIndex(dir / "score.ndx", std::string(), 0, false);
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    int32_t completed = 0;
    for (int32_t n = 1; n <= t->CountRecords(); ++n) {
      t->FetchPage(n, record.data());
      double qty = 0;
      t->ReadFieldValue(1, ftFloat, &qty, record.data());
      completed += record[0] == DbfRecord::kLive && qty == 100 ? 1 : 0;
    }
    EXPECT_LE(completed, 1);
    AppendPerson(*t, {"other", 200, 200, 0});
    bool refused = false;
    try {
      AppendPerson(*t, {"late", 100, 100, 0});
    } catch (const EDbfError& e) {
      refused = true;
      EXPECT_EQ(completed, 1) << e.what();
    }
    EXPECT_EQ(refused, completed == 1);
    const std::string flags = Flags(*t);
    EXPECT_EQ(flags.find('?'), std::string::npos) << flags;
    EXPECT_EQ(std::count(flags.begin(), flags.end(), ' '), 5 + 1 + 1) << flags;
    ExpectIndexInLine(*ProductionOf(*t));
    ExpectIndexInLine(*dynamic_cast<TIndexFile*>(t->IndexFileByName(dir / "score.ndx")));
    if (!killed) break;
    ASSERT_LT(killAt, 500) << "the append never finished";
  }
  EXPECT_GT(kills, 3);
}

// A record that no append completed (zero bytes where another program took a number) with keys
// that point at it: check names both and fails, reindex makes the record a deleted one and the
// indexes whole, after which check is content and the record is no row of the CSV.
TEST(IncompleteAppends, CheckNamesARecordNoAppendCompletedAndReindexMendsIt) {
  TTempDir dir;
  MakeTable(dir, 4);
  {
    // Record 2 loses its bytes; its keys stay in every tag.
    auto t = OpenWithIndex(dir / "t.dbf");
    std::vector<uint8_t> zeros(static_cast<size_t>(t->RecordLength()), 0);
    t->WriteAt(zeros.data(), t->RecordLength(), t->OffsetOfPage(2));
    t->CloseDataFile();
  }
  const std::string table = dir / "t.dbf", ndx = dir / "score.ndx";
  std::string report;
  EXPECT_EQ(RunTool("check " + table + " " + ndx, &report), 1) << report;
  EXPECT_NE(report.find("record 2 was never written"), std::string::npos) << report;
  EXPECT_NE(report.find("tag QTY: an entry names record 2, which no append completed"), std::string::npos) << report;
  EXPECT_NE(report.find("score.ndx: an entry names record 2"), std::string::npos) << report;
  ASSERT_EQ(RunTool("reindex " + table + " " + ndx, &report), 0) << report;
  EXPECT_NE(report.find("1 records that no append completed are now marked deleted"), std::string::npos) << report;
  EXPECT_EQ(RunTool("check " + table + " " + ndx, &report), 0) << report;
  EXPECT_EQ(RunTool("csv " + table, &report), 0) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1 + 3) << report;
  auto t = OpenWithIndex(table);
  EXPECT_EQ(Flags(*t), " *  ");
}

// The distinct keys of a record whose append died after its keys went in (the record marked
// deleted, or never written) give way to an edit as they do to an append: the edit is checked
// against every index file before any changes, and that check lets them go as well.
TEST(IncompleteAppends, KeysADeadAppendLeftGiveWayToAnEdit) {
  for (const uint8_t flag : {DbfRecord::kDeleted, uint8_t{0}}) {
    SCOPED_TRACE("flag " + std::to_string(flag));
    TTempDir dir;
    MakeTable(dir, 5);
    {
      // Record 5 keeps its keys in every tag, as a dead append leaves them.
      auto t = OpenWithIndex(dir / "t.dbf");
      t->WriteAt(&flag, 1, t->OffsetOfPage(5));
      t->CloseDataFile();
    }
    auto t = OpenWithIndex(dir / "t.dbf", amShared);
    t->AttachIndex(dir / "score.ndx", std::string(), 0, false);
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->BeginRecordEdit(1, record.data());
    FillPerson(*t, {"p1", 5, 5, 0}, record.data());
    EXPECT_NO_THROW(t->CommitRecordEdit(1, record.data()));
    if (flag != DbfRecord::kDeleted) continue;
    ExpectIndexInLine(*ProductionOf(*t));
    ExpectIndexInLine(*dynamic_cast<TIndexFile*>(t->IndexFileByName(dir / "score.ndx")));
  }
}
