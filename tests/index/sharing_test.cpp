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

#include "dbf/dbf_str.h"
#include "index_test_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/stream_factory.h"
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

// A stream that stops its process (SIGSTOP) right after it took a lock on a byte past `from`: a
// writer that hangs while it holds that lock.
class TStopAfterLock : public TStream {
 public:
  TStopAfterLock(std::unique_ptr<TStream> inner, uint64_t from) : Inner_(std::move(inner)), From_(from) {}
  const std::string& Name() const override { return Inner_->Name(); }
  int64_t Size() override { return Inner_->Size(); }
  void SetSize(int64_t size) override { Inner_->SetSize(size); }
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override { return Inner_->ReadAt(offset, buffer, count); }
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override {
    return Inner_->WriteAt(offset, buffer, count);
  }
  TLockResult LockRange(uint64_t offset, uint64_t length) override {
    const TLockResult result = Inner_->LockRange(offset, length);
    if (result == TLockResult::lrLocked && offset >= From_) raise(SIGSTOP);
    return result;
  }
  bool UnlockRange(uint64_t offset, uint64_t length) override { return Inner_->UnlockRange(offset, length); }
  void Flush() override { Inner_->Flush(); }
  void Sync() override { Inner_->Sync(); }

 private:
  std::unique_ptr<TStream> Inner_;
  uint64_t From_;
};

// Waits until the child has stopped itself.
bool WaitUntilStopped(pid_t child) {
  int status = 0;
  return waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status);
}

void KillChild(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

// Waits for every child and expects each to have finished its work.
void ExpectChildrenSucceed(const std::vector<pid_t>& children) {
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child exit " << status;
  }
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
  ExpectChildrenSucceed(children);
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

// A writer stopped while it holds a lock that others wait for: they give up after the wait
// limit with an error that names the file and the lock, and go on once the holder is gone.
TEST(IndexSharing, AWriterStoppedHoldingALockMakesOthersGiveUpNotWaitForEver) {
  TTempDir dir;
  const std::string name = dir / "people.dbf";
  MakePeopleWithTags(name);
  struct TLimit {
    int32_t Saved = TPagedFile::LockWaitLimit();
    TLimit() { TPagedFile::SetLockWaitLimit(300); }
    ~TLimit() { TPagedFile::SetLockWaitLimit(Saved); }
  } limit;
  std::vector<uint8_t> record;
  for (const bool indexLock : {true, false}) {
    SCOPED_TRACE(indexLock ? "index update lock" : "table header lock");
    pid_t child = Spawn([&] {
      // Every lock far past the pages of a file is the index update lock.
      struct TStopAtUpdateLock : TFileSystem {
        std::unique_ptr<TStream> OpenStream(const std::string& file, TFileMode mode, TShareMode share) override {
          return std::make_unique<TStopAfterLock>(DefaultStream(file, mode, share), uint64_t{1} << 61);
        }
      };
      TDbfContext context = WithIndexEngine();
      if (indexLock) context.FileSystem = std::make_shared<TStopAtUpdateLock>();
      auto table = OpenWithIndex(name, amShared, context);
      std::vector<uint8_t> image(static_cast<size_t>(table->RecordLength()));
      FillRecord(*table, image.data(), "stopped", 77);
      if (indexLock) table->AppendRecord(image.data());
      else if (table->AcquirePageLock(0, true)) raise(SIGSTOP);
      return 0;
    });
    ASSERT_TRUE(WaitUntilStopped(child));
    auto table = OpenWithIndex(name, amShared);
    record.assign(static_cast<size_t>(table->RecordLength()), 0);
    try {
      // An append waits for the table's header lock, which the stopped append holds too: the
      // index update lock is met by an edit.
      if (indexLock) {
        table->BeginRecordEdit(1, record.data());
        FillRecord(*table, record.data(), "waiting", 78);
        table->CommitRecordEdit(1, record.data());
      } else {
        table->AcquirePageLock(0, true);
      }
      ADD_FAILURE() << "the lock was taken while another process held it";
    } catch (const EDbfError& e) {
      const std::string file = indexLock ? dir / "people.mdx" : name;
      EXPECT_EQ(std::string(e.what()),
                ::Format(DbfStr::LockWaitTimedOut, indexLock ? "update lock" : "header lock", file.c_str(), "300 ms"));
    }
    if (indexLock) table->ReleasePageLock(1);
    FillRecord(*table, record.data(), "waiting", indexLock ? 78 : 79);
    KillChild(child);
    // The holder's locks went with it.
    EXPECT_TRUE(table->AcquirePageLock(0, true));
    table->ReleasePageLock(0);
    table->AppendRecord(record.data());
  }
  auto table = OpenWithIndex(name, amExclusive);
  ExpectIndexInLine(*dynamic_cast<TIndexFile*>(table->ProductionIndex()));
}

// A cursor standing on a record whose entry another process removed (a deleted record leaves a
// distinct tag) steps to the neighbours of the place the entry had, forwards and backwards.
TEST(IndexSharing, ACursorWhoseEntryAnotherProcessRemovedStepsToItsNeighbours) {
  TTempDir dir;
  const std::string name = dir / "people.dbf";
  const std::string ndx = dir / "name.ndx";
  {
    TPeople people(name, amExclusiveNew, flDBase4);
    people.Table->AttachIndex("NAME", "NAME", ixPrimary, true);
    people.Table->AttachIndex(ndx, "NAME", ixPrimary, true);
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) people.Append({n, 0, 0, 0});
    people.Table->CommitHeader();
  }
  auto inOtherProcess = [&](bool deleted) {
    pid_t child = Spawn([&] {
      auto table = OpenWithIndex(name, amShared);
      table->AttachIndex(ndx, "", 0, false);
      std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
      table->BeginRecordEdit(3, record.data());
      record[0] = deleted ? '*' : ' ';
      if (deleted) table->NotifyRecordDeleted(3, record.data());
      table->CommitRecordEdit(3, record.data());
      return 0;
    });
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  auto table = OpenWithIndex(name, amShared);
  table->AttachIndex(ndx, "", 0, false);
  for (const std::string& index : {std::string("NAME"), ndx}) {
    SCOPED_TRACE(index);
    auto* file = dynamic_cast<TIndexFile*>(table->IndexFileByName(index));
    ASSERT_NE(file, nullptr);
    file->SelectTagByName("NAME");
    TIndexCursor cursor(file);
    for (const bool forward : {true, false}) {
      cursor.MoveToRecord(3);
      ASSERT_EQ(cursor.RecordAtCursor(), 3);
      inOtherProcess(true);
      ASSERT_TRUE(forward ? cursor.StepForward() : cursor.StepBack());
      EXPECT_EQ(cursor.RecordAtCursor(), forward ? 4 : 2);
      inOtherProcess(false);
    }
  }
}

// Processes editing keys of a unique tag at the same time: every record keeps a key that a seek
// finds, whichever process moved the key's holder away.
TEST(IndexSharing, ProcessesEditingKeysOfAUniqueTagKeepEveryKeyHeld) {
  TTempDir dir;
  const std::string name = dir / "people.dbf";
  {
    TPeople people(name, amExclusiveNew, flDBase4);
    people.Table->AttachIndex("UNAME", "NAME", ixUnique, true);
    people.Table->AttachIndex("NAME", "NAME", 0, true);
    for (int i = 0; i < 300; ++i) people.Append({"k" + std::to_string(i % 40), static_cast<double>(i), 0, 0});
    people.Table->CommitHeader();
  }
  constexpr int kEditors = 3, kEdits = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < kEditors; ++p) {
    children.push_back(Spawn([&, p] {
      auto table = OpenWithIndex(name, amShared);
      std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
      std::mt19937 random(p + 7);
      for (int k = 0; k < kEdits; ++k) {
        const int32_t recNo = 1 + static_cast<int32_t>(random() % 300);
        try {
          table->BeginRecordEdit(recNo, record.data());
        } catch (const EDbfError&) {
          continue;  // locked by another process right now
        }
        const std::string newName = "k" + std::to_string(random() % 50);
        table->WriteFieldValue(0, ftString, record.data(), newName.c_str());
        table->CommitRecordEdit(recNo, record.data());
      }
      return 0;
    }));
  }
  ExpectChildrenSucceed(children);
  auto table = OpenWithIndex(name, amShared);
  auto* index = dynamic_cast<TIndexFile*>(table->ProductionIndex());
  ASSERT_NE(index, nullptr);
  ExpectIndexInLine(*index);
  index->SelectTagByName("UNAME");
  TIndexCursor cursor(index);
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
  char text[16], found[16], key[16];
  for (int32_t n = 1; n <= 300; ++n) {
    table->FetchPage(n, record.data());
    table->ReadFieldValue(0, ftString, text, record.data());
    ASSERT_TRUE(cursor.SeekKey(cursor.KeyFromText(text, key), 0)) << "record " << n << " " << text;
    table->FetchPage(cursor.RecordAtCursor(), record.data());
    table->ReadFieldValue(0, ftString, found, record.data());
    EXPECT_STREQ(found, text);
  }
}
