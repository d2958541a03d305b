// Table files shared between file objects and between processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "dbf_test_util.h"
#include "platform/system/exceptions.h"
#include "test_util.h"

namespace {

// Opens the table twice, keeping the first open while the second opens. Returns true if the second
// open succeeds and false if it throws EFOpenError. Both close when the function returns.
bool OpensBeside(const std::string& name, TAccessMode first, TAccessMode second) {
  auto a = OpenTable(name, first);
  try {
    auto b = OpenTable(name, second);
    return true;
  } catch (const EFOpenError&) {
    return false;
  }
}

}  // namespace

TEST(TableSharing, ConflictingAccessModesFailToOpen) {
  TTempDir dir;
  // The memo field gives the table a memo file too, so the sharing checks cover it as well.
  CreateTable(dir / "t.dbf", flDBase4, {{"NAME", 'C', 10}, {"NOTES", 'M', 10}})->CloseDataFile();
  EXPECT_FALSE(OpensBeside(dir / "t.dbf", amExclusive, amShared));
  EXPECT_FALSE(OpensBeside(dir / "t.dbf", amShared, amExclusive));
  EXPECT_FALSE(OpensBeside(dir / "t.dbf", amExclusive, amExclusive));
  EXPECT_TRUE(OpensBeside(dir / "t.dbf", amShared, amShared));
  // A read-only open succeeds even beside an exclusive one.
  EXPECT_TRUE(OpensBeside(dir / "t.dbf", amExclusive, amReadOnly));
}

TEST(TableSharing, PageLockOfAnotherProcessBlocksUntilReleased) {
  TTempDir dir;
  CreateTable(dir / "t.dbf", flDBase4, {{"NAME", 'C', 10}})->CloseDataFile();
  // Two pipes order the processes. The child writes to ready once it holds the lock. It then waits
  // on release before letting the lock go.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      auto t = OpenTable(dir / "t.dbf", amShared);
      // The exit code reports the child's result: 0 means it got the lock, 1 that it did not, 2
      // that something threw.
      code = t->AcquirePageLock(1, false) ? 0 : 1;
      (void)!write(ready[1], "r", 1);
      char c;
      (void)!read(release[0], &c, 1);
      usleep(50 * 1000);  // the parent is waiting by now
      t->ReleasePageLock(1);
    } catch (...) {
      code = 2;
    }
    _exit(code);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto t = OpenTable(dir / "t.dbf", amShared);
  // The child holds page 1, so a non-waiting attempt fails, while page 2 is free.
  EXPECT_FALSE(t->AcquirePageLock(1, false));
  EXPECT_TRUE(t->AcquirePageLock(2, false));
  (void)!write(release[1], "x", 1);
  auto start = std::chrono::steady_clock::now();
  // The waiting acquire can return only after the child sleeps its 50 ms and releases. The 20 ms
  // bound leaves a margin for timing.
  EXPECT_TRUE(t->AcquirePageLock(1, true));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
