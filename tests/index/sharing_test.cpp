// Indexes shared between processes: appends and key edits from several processes at once, and
// a process killed while it appends, after which dbftool check tells the state and dbftool
// reindex brings the index back in line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>

#include "index_test_util.h"
#include "platform/system/exceptions.h"
#include "test_util.h"

namespace {

void FillRecord(TDbfFile& table, uint8_t* record, const std::string& name, double qty) {
  table.FillBlankRecord(record);
  table.WriteFieldValue(0, ftString, record, name.c_str());
  table.WriteFieldValue(1, ftFloat, record, &qty);
  int32_t born = Day(1960, 1, 1) + static_cast<int32_t>(qty) % 9000;
  table.WriteFieldValue(3, ftDate, record, &born);
}

bool IsKeyViolationOnQty(const std::exception& e) {
  return std::strncmp(e.what(), "Key violation. (Key already present in file).\r\nIndex: QTY\r\nRecord=", 66) == 0;
}

// Runs `body` in a child process; its return value is the child's exit code.
template <class Body>
pid_t Spawn(Body body) {
  pid_t child = fork();
  if (child != 0) return child;
  int code = 3;
  try {
    code = body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child: %s\n", e.what());
    code = 2;
  }
  _exit(code);
}

void MakePeopleWithTags(const std::string& name) {
  TPeople people(name, amExclusiveNew, flDBase4);
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  people.Table->AttachIndex("QTY", "QTY", ixPrimary, true);
  people.Table->AttachIndex("NAMED", "NAME", ixDescending, true);
  people.Table->AttachIndex("BORNNAME", "DTOS(BORN)+NAME", ixExpression, true);
  people.Append({"first", 1, 0, Day(1960, 1, 2)});  // holds QTY 1, which later appends repeat
  people.Table->CommitHeader();
}

}  // namespace

TEST(IndexSharing, ProcessesAppendingAndEditingKeepEveryTagInLine) {
  TTempDir dir;
  const std::string name = dir / "people.dbf";
  MakePeopleWithTags(name);
  constexpr int kAppenders = 4, kAppends = 500, kRepeatEvery = 50, kEditors = 2, kEdits = 200;
  std::vector<pid_t> children;
  for (int p = 0; p < kAppenders; ++p) {
    children.push_back(Spawn([&, p] {
      auto table = OpenWithIndex(name, amShared);
      std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
      int refused = 0;
      for (int i = 0; i < kAppends; ++i) {
        const bool repeat = i % kRepeatEvery == kRepeatEvery - 1;
        FillRecord(*table, record.data(), "p" + std::to_string(p) + "-" + std::to_string(i % 37),
                   repeat ? 1 : 1000.0 * (p + 1) + i);
        try {
          table->AppendRecord(record.data());
        } catch (const EDbfError& e) {
          if (!repeat || !IsKeyViolationOnQty(e)) throw;
          ++refused;
        }
      }
      return refused == kAppends / kRepeatEvery ? 0 : 1;
    }));
  }
  for (int p = 0; p < kEditors; ++p) {
    children.push_back(Spawn([&, p] {
      auto table = OpenWithIndex(name, amShared);
      std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
      std::mt19937 random(p + 1);
      for (int k = 0; k < kEdits; ++k) {
        const int32_t count = table->CountRecords();
        const int32_t recNo = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(count));
        try {
          table->BeginRecordEdit(recNo, record.data());
        } catch (const EDbfError&) {
          continue;  // locked by another process right now
        }
        char text[16];
        table->ReadFieldValue(0, ftString, text, record.data());
        const std::string newName = "e" + std::to_string(p) + "-" + std::to_string(random() % 53);
        table->WriteFieldValue(0, ftString, record.data(), newName.c_str());
        const bool repeat = k % 25 == 24;
        double qty = 1;
        if (repeat) table->WriteFieldValue(1, ftFloat, record.data(), &qty);
        try {
          table->CommitRecordEdit(recNo, record.data());
        } catch (const EDbfError& e) {
          // Only a record that did not hold QTY 1 itself is refused.
          if (!repeat || !IsKeyViolationOnQty(e)) throw;
          table->ReleasePageLock(recNo);
        }
      }
      return 0;
    }));
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child exit " << status;
  }
  auto table = OpenWithIndex(name, amExclusive);
  // A refused append gives its number back: the table holds exactly the appends that
  // succeeded, every one live, with no gap between them.
  int32_t records = 0;
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
  for (int32_t n = 1; n <= table->CountRecords(); ++n) {
    table->FetchPage(n, record.data());
    EXPECT_EQ(record[0], ' ') << "record " << n;
    records += record[0] == ' ' ? 1 : 0;
  }
  EXPECT_EQ(records, 1 + kAppenders * (kAppends - kAppends / kRepeatEvery));
  EXPECT_EQ(table->CountRecords(), records);
  auto* index = dynamic_cast<TIndexFile*>(table->ProductionIndex());
  ASSERT_NE(index, nullptr);
  ExpectIndexInLine(*index);
  EXPECT_EQ(WalkTag(*index, "QTY").size(), static_cast<size_t>(records));
}

TEST(IndexSharing, AfterAKilledAppendCheckTellsAndReindexMends) {
  TTempDir dir;
  const std::string name = dir / "people.dbf";
  MakePeopleWithTags(name);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const TAccessMode mode = round % 2 == 0 ? amExclusive : amShared;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = Spawn([&] {
      auto table = OpenWithIndex(name, mode);
      std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
      for (int i = 0;; ++i) {
        FillRecord(*table, record.data(), "k" + std::to_string(i % 101), 100000.0 * (round + 1) + i);
        table->AppendRecord(record.data());
        if (i == 150) (void)!write(ready[1], "r", 1);
      }
      return 0;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    usleep(static_cast<useconds_t>(1000 * (round * 7 % 20)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    std::string report;
    const int checked = RunTool("check " + name, &report);
    EXPECT_TRUE(checked == 0 || checked == 1) << report;
    EXPECT_NE(report.find("table: "), std::string::npos) << report;
    EXPECT_NE(report.find(checked == 0 ? "in line with the table" : "NOT in line"), std::string::npos) << report;
    ASSERT_EQ(RunTool("reindex " + name, &report), 0) << report;
    ASSERT_EQ(RunTool("check " + name, &report), 0) << report;
  }
}
