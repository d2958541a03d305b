// What survives a killed process: appends and memos reported done, the header's record count,
// and a table being rewritten (packed) when the process dies at any of its file operations.
// Each child process is killed (SIGKILL) at its Nth file operation, for every N until the work
// runs to its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "dbf/dbf_endian.h"
#include "dbf_test_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/fault_stream.h"
#include "platform/system/memory_stream.h"
#include "platform/system/paths.h"
#include "platform/system/stream_factory.h"
#include "test_util.h"

namespace {

// The memo of record i: long enough to take two blocks for every third record.
std::string MemoText(int i) {
  std::string text = "memo of record " + std::to_string(i) + ": ";
  text.resize(i % 3 == 0 ? 700 : 40 + static_cast<size_t>(i), static_cast<char>('a' + i % 26));
  return text;
}

// NAME C(10) "row<i>", NOTES M with MemoText(i).
void AppendRow(TDbfFile& t, int i) {
  std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
  t.FillBlankRecord(record.data());
  std::string name = "row" + std::to_string(i);
  t.WriteFieldValue(0, ftString, record.data(), name.c_str());
  TMemoryStream memo;
  std::string text = MemoText(i);
  memo.Write(text.data(), static_cast<int32_t>(text.size()));
  int32_t block = 0;
  t.MemoStore()->StoreMemo(block, 0, memo);
  t.WriteFieldValue(1, ftInteger, record.data(), &block);
  t.AppendRecord(record.data());
}

// What a record holds, without where its memo is (a pack moves memos).
struct TRow {
  bool Deleted = false;
  std::string Name, Memo;
  bool operator==(const TRow&) const = default;
};

std::vector<TRow> ReadRows(TDbfFile& t) {
  std::vector<TRow> rows;
  for (const TMemoRow& row : ReadMemoRows(t)) rows.push_back({row.Deleted(), row.Name, row.MemoText});
  return rows;
}

// Runs `work` in a child process whose file operations (the tables it makes in the context it
// is given) go through a fault plan that kills it at operation `killAt` (0: never). Each number
// the child passes to `report` reaches the parent, in order. Returns whether the child finished
// its work (was not killed).
bool RunChild(int killAt,
              const std::function<void(const std::function<void(int)>& report, const TDbfContext& context)>& work,
              std::vector<int>* reported = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    auto plan = std::make_shared<TFaultPlan>();
    plan->FailAt = killAt;
    plan->Kill = true;
    TDbfContext context;
    context.FileSystem = std::make_shared<TFaultFileSystem>(plan);
    int code = 0;
    try {
      work([&](int value) { (void)!write(pipeFds[1], &value, sizeof value); }, context);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      code = 1;
    }
    _exit(code);
  }
  close(pipeFds[1]);
  int value = 0;
  while (read(pipeFds[0], &value, sizeof value) == sizeof value)
    if (reported) reported->push_back(value);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed at kill point " << killAt;
  return true;
}

// The memo tables of both formats: dBase IV with its .dbt, Visual FoxPro with its .fpt.
constexpr TFileLevel kMemoLevels[] = {flDBase4, flVisualFoxPro};

void MakeMemoTable(const std::string& name, int rows, TFileLevel level) {
  auto t = CreateTable(name, level, {{"NAME", 'C', 10}, {"NOTES", 'M', 10}});
  for (int i = 1; i <= rows; ++i) AppendRow(*t, i);
  t->CommitHeader();
  t->CloseDataFile();
}

std::string Dump(const std::vector<TRow>& rows) {
  std::string out;
  for (const TRow& row : rows) out += (row.Deleted ? "*" : " ") + row.Name + ":" + row.Memo.substr(0, 20) + "\n";
  return out;
}

// A folder this process may only read, as on a share mounted read-only: streams open read-only
// and every change of a name or a file fails. `BeforeOpen` runs before each stream is opened.
class TReadOnlyFolder : public TFileSystem {
 public:
  std::function<void(const std::string&)> BeforeOpen;

  std::unique_ptr<TStream> OpenStream(const std::string& name, TFileMode mode, TShareMode share) override {
    if (BeforeOpen) BeforeOpen(name);
    if (mode != TFileMode::fmOpenRead) throw EFOpenError("Cannot open file " + name + ". Read-only file system");
    return TFileSystem::OpenStream(name, mode, share);
  }
  void RemoveFile(const std::string& name) override { Refuse(name); }
  void RenameFile(const std::string& from, const std::string&) override { Refuse(from); }
  void LinkOrCopyFile(const std::string& from, const std::string&) override { Refuse(from); }

 private:
  [[noreturn]] static void Refuse(const std::string& name) { throw EStreamError("Read-only file system: " + name); }
};

// The rows of the table as a reader in a read-only folder sees them.
std::vector<TRow> ReadOnlyFolderRows(const std::string& name, const std::shared_ptr<TReadOnlyFolder>& folder) {
  TDbfContext context;
  context.FileSystem = folder;
  std::vector<TRow> rows;
  try {
    rows = ReadRows(*OpenTable(name, amReadOnly, context));
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  return rows;
}

uint32_t HeaderCountOnDisk(const std::string& name) {
  auto bytes = ReadFileBytes(name);
  return bytes.size() >= 8 ? GetLE32(bytes.data() + 4) : 0;
}

}  // namespace

// Appends with memos in an exclusive and in a shared mode, killed at every file operation:
// every append reported done is in the table with its memo, the header's count already says
// so, the next writable open leaves the file exactly as long as its records, and memos
// written after that never take the blocks of memos already there.
static void CheckReportedAppendsSurvive(TFileLevel level) {
  constexpr int kStart = 2, kAppends = 6;
  for (TAccessMode mode : {amExclusive, amShared}) {
    for (int killAt = 1;; ++killAt) {
      SCOPED_TRACE("level " + std::to_string(level) + ", mode " + std::to_string(mode) + ", killed at operation " +
                   std::to_string(killAt));
      TTempDir dir;
      const std::string name = dir / "t.dbf";
      MakeMemoTable(name, kStart, level);
      std::vector<int> done;
      bool finished = RunChild(
          killAt,
          [&](const std::function<void(int)>& report, const TDbfContext& context) {
            auto t = OpenTable(name, mode, context);
            for (int i = kStart + 1; i <= kStart + kAppends; ++i) {
              AppendRow(*t, i);
              report(i);
            }
            t->CommitHeader();
            t->CloseDataFile();
          },
          &done);
      const int reported = kStart + static_cast<int>(done.size());
      EXPECT_GE(HeaderCountOnDisk(name), static_cast<uint32_t>(reported));
      {
        auto reader = OpenTable(name, amReadOnly);
        auto rows = ReadRows(*reader);
        ASSERT_GE(static_cast<int>(rows.size()), reported);
        ASSERT_LE(static_cast<int>(rows.size()), reported + 1);  // the append under way may be in
        for (size_t k = 0; k < rows.size(); ++k) {
          EXPECT_EQ(rows[k].Name, "row" + std::to_string(k + 1));
          EXPECT_EQ(rows[k].Memo, MemoText(static_cast<int>(k) + 1));
        }
      }
      auto t = OpenTable(name, amExclusive);
      const int32_t count = t->CountRecords();
      EXPECT_EQ(GetLE32(t->HeaderBuffer() + 4), static_cast<uint32_t>(count));
      EXPECT_EQ(HeaderCountOnDisk(name), static_cast<uint32_t>(count));  // repaired at once
      const int64_t end = t->OffsetOfPage(count + 1);
      t->CloseDataFile();
      const auto bytes = ReadFileBytes(name);  // no reserve left: the records and the end marker
      ASSERT_TRUE(static_cast<int64_t>(bytes.size()) == end + (bytes.back() == 0x1A ? 1 : 0)) << bytes.size();
      t = OpenTable(name, amExclusive);
      AppendRow(*t, count + 1);
      AppendRow(*t, count + 2);
      auto rows = ReadRows(*t);
      ASSERT_EQ(static_cast<int32_t>(rows.size()), count + 2);
      for (size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k].Memo, MemoText(static_cast<int>(k) + 1));
      if (finished) break;
      ASSERT_LT(killAt, 400) << "the work never finished";
    }
  }
}

TEST(KilledWriter, EveryReportedAppendSurvivesWithItsMemo) {
  for (TFileLevel level : kMemoLevels) CheckReportedAppendsSurvive(level);
}

// While a process has the table open exclusively and appends, another program reading the
// header sees every record so far, and a read-only open of ours counts them without the space
// the writer reserved past them.
TEST(KilledWriter, OthersSeeTheRecordsWhileTheTableIsWritten) {
  TTempDir dir;
  const std::string name = dir / "t.dbf";
  CreateTable(name, flDBase4, {{"NAME", 'C', 10}})->CloseDataFile();
  int ready[2], finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto t = OpenTable(name, amExclusive);
    for (int i = 0; i < 5; ++i) AppendTexts(*t, {"r" + std::to_string(i)});
    (void)!write(ready[1], "r", 1);
    char c;
    (void)!read(finish[0], &c, 1);  // killed while waiting here
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const int64_t end = 65 + 5 * 11;  // header (one field) and five records
  auto bytes = ReadFileBytes(name);
  EXPECT_EQ(GetLE32(bytes.data() + 4), 5u);
  EXPECT_GT(static_cast<int64_t>(bytes.size()), end + 1);  // the writer's reserve
  EXPECT_EQ(OpenTable(name, amReadOnly)->CountRecords(), 5);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  auto t = OpenTable(name, amExclusive);
  EXPECT_EQ(t->CountRecords(), 5);
  t->CloseDataFile();
  bytes = ReadFileBytes(name);
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), end + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
}

// A pack killed at each of its file operations leaves a table that opens, read-only or not, as
// either the old table or the packed one, each with its memos; the next writable open leaves no
// files of the rewrite behind, and a finished pack leaves the old files as backups.
static void CheckRewriteKilledAtEveryStep(TFileLevel level) {
  std::vector<TRow> oldRows, newRows;
  int outcomes[2] = {0, 0};
  int switchKills = 0;  // killed between moving the new memo file in and the new table
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("level " + std::to_string(level) + ", killed at operation " + std::to_string(killAt));
    TTempDir dir;
    const std::string name = dir / "t.dbf";
    MakeMemoTable(name, 6, level);
    {
      auto t = OpenTable(name, amExclusive);
      std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
      for (int32_t n : {2, 5}) {
        t->BeginRecordEdit(n, record.data());
        record[0] = '*';
        t->CommitRecordEdit(n, record.data());
      }
      if (oldRows.empty()) {
        oldRows = ReadRows(*t);
        for (const TRow& row : oldRows)
          if (!row.Deleted) newRows.push_back(row);
      }
      t->CloseDataFile();
    }
    const auto oldTable = ReadFileBytes(name);
    bool finished = RunChild(killAt, [&](const std::function<void(int)>&, const TDbfContext& context) {
      auto t = OpenTable(name, amExclusive, context);
      t->RewriteTable(nullptr, true);
      t->CloseDataFile();
    });
    // First a reader that can neither finish nor roll back the pack: the table it reads goes
    // with the memo file it reads.
    const bool switching = FileExists(dir / "t.pbf") && !FileExists(dir / "t.pbt");
    switchKills += switching ? 1 : 0;
    const auto readOnlyRows = ReadOnlyFolderRows(name, std::make_shared<TReadOnlyFolder>());
    EXPECT_TRUE(readOnlyRows == oldRows || readOnlyRows == newRows) << Dump(readOnlyRows);
    auto rows = ReadRows(*OpenTable(name, amReadOnly));
    const bool packed = rows == newRows;
    EXPECT_TRUE(packed || rows == oldRows) << Dump(rows);
    ++outcomes[packed ? 1 : 0];
    EXPECT_EQ(ReadRows(*OpenTable(name, amExclusive)), rows);
    EXPECT_TRUE(FindExistingFile(dir / "t.pbf").empty());
    EXPECT_TRUE(FindExistingFile(dir / "t.pbt").empty());
    if (packed) {
      EXPECT_EQ(ReadFileBytes(dir / "t.obf"), oldTable);
    }
    if (finished) {
      EXPECT_TRUE(packed);
      break;
    }
    ASSERT_LT(killAt, 2000) << "the pack never finished";
  }
  EXPECT_GT(outcomes[0], 5);  // killed before the new files were complete
  EXPECT_GT(outcomes[1], 1);  // killed after: the next open finished the pack
  EXPECT_GT(switchKills, 0);
}

TEST(KilledRewrite, TheTableIsTheOldOrTheNewOneAfterAKillAtEveryStep) {
  for (TFileLevel level : kMemoLevels) CheckRewriteKilledAtEveryStep(level);
}

// The two renames that move a pack's new files in, made while a reader in a read-only folder
// opens the table: the memo file's rename right before the reader opens the memo file (it has
// the old table open by then), the table's right before its next open of the memo file. The
// reader reads the new table with the new memos.
TEST(KilledRewrite, AReaderOpeningDuringTheSwitchReadsAPair) {
  TTempDir dir, packed;
  MakeMemoTable(dir / "t.dbf", 6, flDBase4);
  {
    auto t = OpenTable(dir / "t.dbf", amExclusive);
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->BeginRecordEdit(3, record.data());
    record[0] = '*';
    t->CommitRecordEdit(3, record.data());
  }
  // The new files as a pack leaves them before it renames them: complete, beside the old ones.
  WriteFileBytes(packed / "t.dbf", ReadFileBytes(dir / "t.dbf"));
  WriteFileBytes(packed / "t.dbt", ReadFileBytes(dir / "t.dbt"));
  std::vector<TRow> newRows;
  {
    auto t = OpenTable(packed / "t.dbf", amExclusive);
    t->RewriteTable(nullptr, true);
    newRows = ReadRows(*t);
  }
  ASSERT_EQ(newRows.size(), 5u);
  WriteFileBytes(dir / "t.pbf", ReadFileBytes(packed / "t.dbf"));
  WriteFileBytes(dir / "t.pbt", ReadFileBytes(packed / "t.dbt"));

  auto folder = std::make_shared<TReadOnlyFolder>();
  int memoOpens = 0;
  folder->BeforeOpen = [&](const std::string& name) {
    if (ExtractFileName(name) != "t.dbt") return;
    ++memoOpens;
    if (memoOpens == 1) std::filesystem::rename(dir / "t.pbt", dir / "t.dbt");
    if (memoOpens == 2) std::filesystem::rename(dir / "t.pbf", dir / "t.dbf");
  };
  EXPECT_EQ(ReadOnlyFolderRows(dir / "t.dbf", folder), newRows);
  EXPECT_GE(memoOpens, 2);
}

// A reader that opens the table between the two renames of a pack under way (the packing
// object still holds the new table; to its locks the reader's own streams are another
// process) reads the new table with the new memos; the pack then finishes as usual.
TEST(KilledRewrite, AReaderOpeningBetweenTheRenamesOfALivePackReadsAPair) {
  TTempDir dir;
  const std::string name = dir / "t.dbf";
  MakeMemoTable(name, 6, flDBase4);
  std::vector<TRow> newRows;
  {
    auto t = OpenTable(name, amExclusive);
    std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
    t->BeginRecordEdit(2, record.data());
    record[0] = '*';
    t->CommitRecordEdit(2, record.data());
    for (const TRow& row : ReadRows(*t))
      if (!row.Deleted) newRows.push_back(row);
  }
  struct TReadAfterMemoRename : TFileSystem {
    std::function<void()> Read;
    void RenameFile(const std::string& from, const std::string& to) override {
      TFileSystem::RenameFile(from, to);
      if (ExtractFileExt(from) == ".pbt" && Read) std::exchange(Read, nullptr)();
    }
  };
  auto folder = std::make_shared<TReadAfterMemoRename>();
  std::vector<TRow> seen;
  bool read = false;
  folder->Read = [&] {
    read = FileExists(dir / "t.pbf");
    try {
      seen = ReadRows(*OpenTable(name, amReadOnly));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  };
  TDbfContext context;
  context.FileSystem = folder;
  {
    auto t = OpenTable(name, amExclusive, context);
    t->RewriteTable(nullptr, true);
  }
  EXPECT_TRUE(read);
  EXPECT_EQ(seen, newRows);
  EXPECT_EQ(ReadRows(*OpenTable(name, amReadOnly)), newRows);
}

// After a power cut the renames of a switch must not be found in another order than they
// were made: the table's name never holds the new table beside the old memo file.
TEST(KilledRewrite, TheMemoMoveIsOnTheDiskBeforeTheTableMoves) {
  TTempDir dir;
  const std::string name = dir / "t.dbf";
  MakeMemoTable(name, 4, flDBase4);
  struct TRecordingFolder : TFileSystem {
    std::vector<std::string> Steps;
    void RenameFile(const std::string& from, const std::string& to) override {
      TFileSystem::RenameFile(from, to);
      Steps.push_back("rename " + ExtractFileName(from));
    }
    void SyncFolder(const std::string& folder) override {
      TFileSystem::SyncFolder(folder);
      Steps.push_back("sync");
    }
  };
  auto folder = std::make_shared<TRecordingFolder>();
  TDbfContext context;
  context.FileSystem = folder;
  OpenTable(name, amExclusive, context)->RewriteTable(nullptr, true);
  const auto& steps = folder->Steps;
  const auto memo = std::find(steps.begin(), steps.end(), "rename t.pbt");
  const auto table = std::find(steps.begin(), steps.end(), "rename t.pbf");
  ASSERT_TRUE(memo < table && table != steps.end()) << ::testing::PrintToString(steps);
  EXPECT_NE(std::find(memo, table, "sync"), table) << ::testing::PrintToString(steps);
  EXPECT_NE(std::find(table, steps.end(), "sync"), steps.end()) << ::testing::PrintToString(steps);
}
