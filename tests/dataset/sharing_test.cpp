// Two processes on one table in shared mode, each through its own TDbf: record locks keep
// their edits apart, appends of one are seen by the other, and appends from both survive.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "child_kill.h"
#include "dataset_test_util.h"
#include "dbf/dbf_str.h"
#include "test_util.h"

namespace {


// Wait returns the child's exit code, or -1 when the child did not exit normally, so a child that
// crashes fails the EXPECT_EQ(…, 0) checks.
int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One byte through a pipe: the other process has got this far.
struct TSignal {
  // fds[0] is the read end and fds[1] the write end, as pipe() fills them. Both processes use the
  // same pipe.
  int fds[2];
  TSignal() { EXPECT_EQ(pipe(fds), 0); }
  ~TSignal() {
    close(fds[0]);
    close(fds[1]);
  }
  // Give writes one byte and Take blocks until one byte can be read; the results of both calls are
  // ignored.
  void Give() { (void)!write(fds[1], "x", 1); }
  void Take() {
    char c;
    (void)!read(fds[0], &c, 1);
  }
};

}  // namespace

TEST(DbfSharing, AnEditLocksTheRecordAgainstAnotherProcess) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 10}}, {{"one"}, {"two"}});
  TSignal editing, done;
  // The child opens the table shared, starts editing record 1 and holds it until the parent gives
  // `done`. The parent waits on `editing`, so its attempts below run only while the child is
  // editing.
  pid_t child = SpawnChild([&] {
    auto dbf = DbfOn(dir.Path(), "t.dbf");
    dbf->Open();
    dbf->Edit();
    dbf->FieldByName("NAME").SetAsString("child");
    editing.Give();
    done.Take();
    dbf->Post();
  });
  editing.Take();
  auto dbf = DbfOn(dir.Path(), "t.dbf");
  dbf->Open();
  // Both Edit and Delete on the record being edited in the other process fail with RecordLocked,
  // and the parent stays in browse state.
  EXPECT_EQ(ErrorOf([&] { dbf->Edit(); }), DbfStr::RecordLocked);
  EXPECT_EQ(dbf->State(), dsBrowse);
  EXPECT_EQ(ErrorOf([&] { dbf->Delete(); }), DbfStr::RecordLocked);
  dbf->Next();
  dbf->Edit();  // another record is free
  dbf->FieldByName("NAME").SetAsString("parent");
  dbf->Post();
  done.Give();
  EXPECT_EQ(Wait(child), 0);
  // Refresh is needed to see the child's posted change to record 1.
  dbf->Refresh();
  EXPECT_EQ(Column(*dbf, "NAME"), "child,parent,");
}

TEST(DbfSharing, AppendsOfOneAreSeenByTheOtherAndNoneIsLost) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 10}}, {{"first"}});
  auto watcher = DbfOn(dir.Path(), "t.dbf");
  watcher->Open();
  EXPECT_EQ(watcher->RecordCount(), 1);

  constexpr int kRows = 200;
  auto appender = [&](const std::string& prefix) {
    // prefix is captured by value so that each returned job keeps its own text after appender
    // returns.
    return [&dir, prefix] {
      auto dbf = DbfOn(dir.Path(), "t.dbf");
      dbf->Open();
      for (int i = 0; i < kRows; ++i) {
        dbf->Append();
        dbf->FieldByName("NAME").SetAsString(prefix + std::to_string(i));
        dbf->Post();
      }
      dbf->Close();
    };
  };
  pid_t a = SpawnChild(appender("a"));
  pid_t b = SpawnChild(appender("b"));
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);

  watcher->Refresh();
  // The two children append at the same time. A count of 401 shows that no append overwrote
  // another, and 401 distinct names show that every record holds its own row.
  EXPECT_EQ(watcher->RecordCount(), 1 + 2 * kRows);
  std::set<std::string> names;
  for (watcher->First(); !watcher->Eof(); watcher->Next()) names.insert(watcher->FieldByName("NAME").AsString());
  EXPECT_EQ(names.size(), 1u + 2 * kRows);
  watcher->Last();
  // The last record is one of the appended ones, so the watcher sees the children's records after
  // "first".
  EXPECT_NE(watcher->FieldByName("NAME").AsString(), "first");
}
