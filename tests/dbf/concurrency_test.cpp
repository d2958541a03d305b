// Several processes appending to and editing one table in the shared mode.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "dbf/dbf_endian.h"
#include "dbf_test_util.h"
#include "platform/system/exceptions.h"
#include "test_util.h"

namespace {

// The tests expect kProcesses * kAppends rows in all, 4 * 500 = 2000.
constexpr int kProcesses = 4;
constexpr int kAppends = 500;

// Runs `work(k)` in kProcesses child processes at once; each must exit 0.
void RunInProcesses(const std::function<void(int)>& work) {
  std::vector<pid_t> children;
  for (int k = 0; k < kProcesses; ++k) {
    // A gtest failure inside a child never reaches the parent, so the child reports through its
    // exit code: an exception from `work` becomes code 1.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      try {
        work(k);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "process %d: %s\n", k, e.what());
        code = 1;
      }
      // _exit keeps the child from returning into this loop, where it would fork children of its
      // own. It also keeps the child from running the rest of the test and its destructors, such
      // as the temporary directory's.
      _exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails WIFEXITED and counts as a failure, as does any nonzero exit
    // code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// Each process opens its own handle in shared mode and appends 500 rows whose second field repeats
// the first plus "/check": process 2's row 7 is "p2-7" and "p2-7/check". The longest pair,
// "p3-499" and "p3-499/check", fits the 20- and 30-character fields. The header is committed once,
// after all appends.
void AppendRows(const std::string& name, int k) {
  auto t = OpenTable(name, amShared);
  std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
  for (int i = 0; i < kAppends; ++i) {
    t->FillBlankRecord(record.data());
    std::string text = "p" + std::to_string(k) + "-" + std::to_string(i);
    t->WriteFieldValue(0, ftString, record.data(), text.c_str());
    t->WriteFieldValue(1, ftString, record.data(), (text + "/check").c_str());
    t->AppendRecord(record.data());
  }
  t->CommitHeader();
  t->CloseDataFile();
}

// Every row of every process is there exactly once and intact.
void ExpectAllRows(TDbfFile& t) {
  // Fails at once if any append was lost or doubled, before the per-row checks run.
  ASSERT_EQ(t.CountRecords(), kProcesses * kAppends);
  std::set<std::string> seen;
  std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
  // One byte more than the 20- and 30-character fields, for the terminating NUL.
  char a[21], b[31];
  for (int32_t n = 1; n <= t.CountRecords(); ++n) {
    t.FetchPage(n, record.data());
    // A blank deletion flag, as every appended row was written.
    ASSERT_EQ(record[0], ' ') << n;
    ASSERT_TRUE(t.ReadFieldValue(0, ftString, a, record.data())) << n;
    ASSERT_TRUE(t.ReadFieldValue(1, ftString, b, record.data())) << n;
    // A record made of two processes' writes would pair one row's text with another row's check
    // value.
    EXPECT_EQ(std::string(a) + "/check", b);
    // insert reports false for a text already seen and names the duplicated row.
    EXPECT_TRUE(seen.insert(a).second) << "twice: " << a;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kAppends));
}

// The set drops duplicates, so a size below the row count reveals a value handed out twice.
std::set<int32_t> AutoIncrementValues(TDbfFile& t, int32_t field) {
  std::set<int32_t> values;
  std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
  for (int32_t n = 1; n <= t.CountRecords(); ++n) {
    t.FetchPage(n, record.data());
    int32_t v = 0;
    EXPECT_TRUE(t.ReadFieldValue(field, ftInteger, &v, record.data())) << n;
    values.insert(v);
  }
  return values;
}

}  // namespace

TEST(Concurrency, SimultaneousAppendsLandExactlyOnce) {
  TTempDir dir;
  // Created and closed here so that each child opens the finished file on its own.
  CreateTable(dir / "t.dbf", flDBase4, {{"TEXT", 'C', 20}, {"CHECK", 'C', 30}})->CloseDataFile();
  RunInProcesses([&](int k) { AppendRows(dir / "t.dbf", k); });
  auto t = OpenTable(dir / "t.dbf", amReadOnly);
  ExpectAllRows(*t);
  // Bytes 4 to 7 of the header hold the record count, which must also reflect all 2000 appends
  // from every process.
  EXPECT_EQ(GetLE32(t->HeaderBuffer() + 4), static_cast<uint32_t>(kProcesses * kAppends));
}

TEST(Concurrency, Level7AutoincrementValuesAreDistinct) {
  TTempDir dir;
  CreateTable(dir / "t.dbf", flDBase7, {{"TEXT", 'C', 20}, {"CHECK", 'C', 30}, {"ID", '+', 4}})->CloseDataFile();
  // The ID field's descriptor starts after the 68-byte level-7 header and two 48-byte descriptors,
  // at 164; the counter sits 40 bytes into it, at 204.
  const size_t counter = 68 + 2 * 48 + 40;
  auto image = ReadFileBytes(dir / "t.dbf");
  // The counter is patched in the file before any process opens it, so the first value handed out
  // is 1000.
  PutLE32(image.data() + counter, 1000);
  WriteFileBytes(dir / "t.dbf", image);
  RunInProcesses([&](int k) { AppendRows(dir / "t.dbf", k); });
  auto t = OpenTable(dir / "t.dbf", amReadOnly);
  ExpectAllRows(*t);
  std::set<int32_t> values = AutoIncrementValues(*t, 2);
  EXPECT_EQ(values.size(), static_cast<size_t>(kProcesses * kAppends));
  EXPECT_EQ(*values.begin(), 1000);
  // 2000 distinct values between 1000 and 2999 also means no value in that range was skipped.
  EXPECT_EQ(*values.rbegin(), 1000 + kProcesses * kAppends - 1);
  // The stored counter ends at the next value to hand out: 1000 + 2000 = 3000.
  EXPECT_EQ(GetLE32(ReadFileBytes(dir / "t.dbf").data() + counter), 1000u + kProcesses * kAppends);
}

// The same appends at dBase IV level, where only the distinctness of the ID values is checked.
TEST(Concurrency, DBase4AutoincrementValuesAreDistinct) {
  TTempDir dir;
  CreateTable(dir / "t.dbf", flDBase4, {{"TEXT", 'C', 20}, {"CHECK", 'C', 30}, {"ID", '+', 4}})->CloseDataFile();
  RunInProcesses([&](int k) { AppendRows(dir / "t.dbf", k); });
  auto t = OpenTable(dir / "t.dbf", amReadOnly);
  std::set<int32_t> values = AutoIncrementValues(*t, 2);
  EXPECT_EQ(values.size(), static_cast<size_t>(kProcesses * kAppends));
}

TEST(Concurrency, LockedRecordIsSkippedByAppendAndRefusedToEditInAnotherProcess) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flDBase4, {{"TEXT", 'C', 20}, {"CHECK", 'C', 30}});
  for (int i = 0; i < 5; ++i) AppendTexts(*t, {"row" + std::to_string(i + 1), "x"});
  t->CloseDataFile();
  auto holder = OpenTable(dir / "t.dbf", amShared);
  std::vector<uint8_t> record(static_cast<size_t>(holder->RecordLength()));
  // The holder keeps record 3 in edit and locks record 6, one past the five rows, while the
  // children run.
  holder->BeginRecordEdit(3, record.data());
  ASSERT_TRUE(holder->AcquirePageLock(6, false));
  RunInProcesses([&](int k) {
    // Only child 0 does the work; the others exit 0 at once.
    if (k != 0) return;
    auto other = OpenTable(dir / "t.dbf", amShared);
    std::vector<uint8_t> mine(static_cast<size_t>(other->RecordLength()), 0);
    try {
      other->BeginRecordEdit(3, mine.data());
      // Reached only if BeginRecordEdit did not refuse; this exception escapes the catch below and
      // makes the child exit 1.
      throw std::runtime_error("edited a locked record");
    } catch (const EDbfError&) {
    }
    AppendTexts(*other, {"appended", "x"});
    // The append must land in record 7, leaving the locked record 6 behind it.
    if (other->CountRecords() != 7) throw std::runtime_error("append did not skip record 6");
  });
  // RunInProcesses has already waited for every child, so the lock is held for the children's
  // whole run.
  holder->ReleasePageLock(6);
  std::vector<uint8_t> row3(record.size());
  holder->FetchPage(3, row3.data());
  // Equal to what BeginRecordEdit read, so the other process wrote nothing to record 3.
  EXPECT_EQ(row3, record);  // untouched
  char text[21];
  holder->FetchPage(7, row3.data());
  ASSERT_TRUE(holder->ReadFieldValue(0, ftString, text, row3.data()));
  EXPECT_STREQ(text, "appended");
}
