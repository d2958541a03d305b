// Share modes and byte-range locks between stream objects (in one process, and across a fork).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/exceptions.h"
#include "platform/system/file_stream.h"
#include "test_util.h"

namespace {

// A label for failure messages, plus the mode and share mode passed to TFileStream.
struct TOpenKind {
  const char* Name;
  TFileMode Mode;
  TShareMode Share;
};
// Read-write, while denying writes to others.
const TOpenKind kExclusive{"exclusive", TFileMode::fmOpenReadWrite, TShareMode::shDenyWrite};
const TOpenKind kShared{"shared", TFileMode::fmOpenReadWrite, TShareMode::shDenyNone};
const TOpenKind kReadOnly{"read-only", TFileMode::fmOpenRead, TShareMode::shDenyNone};

// The first stream stays open while the second is tried; an EFOpenError from the second
// constructor means the open was refused. Both streams close on return.
bool CanOpenBoth(const std::string& name, const TOpenKind& first, const TOpenKind& second) {
  TFileStream a(name, first.Mode, first.Share);
  try {
    TFileStream b(name, second.Mode, second.Share);
    return true;
  } catch (const EFOpenError&) {
    return false;
  }
}

}  // namespace

// A deny-write open conflicts with any other read-write open, in either order. Read-only opens
// coexist with it, and shared read-write opens coexist with each other.
TEST(Sharing, ConflictingModesRefuseTheSecondOpen) {
  TTempDir dir;
  std::string name = dir / "t.dbf";
  WriteFileBytes(name, {1, 2, 3});
  struct Case {
    TOpenKind First, Second;
    bool Allowed;
  } cases[] = {
      {kExclusive, kExclusive, false}, {kExclusive, kShared, false}, {kShared, kExclusive, false},
      {kShared, kShared, true},        {kExclusive, kReadOnly, true}, {kReadOnly, kExclusive, true},
      {kShared, kReadOnly, true},      {kReadOnly, kReadOnly, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CanOpenBoth(name, c.First, c.Second), c.Allowed) << c.First.Name << " then " << c.Second.Name;
}

TEST(Sharing, ConflictMessageNamesTheFile) {
  TTempDir dir;
  std::string name = dir / "t.dbf";
  WriteFileBytes(name, {1});
  TFileStream a(name, TFileMode::fmOpenReadWrite, TShareMode::shDenyWrite);
  try {
    TFileStream b(name, TFileMode::fmOpenReadWrite, TShareMode::shDenyNone);
    FAIL() << "second open succeeded";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + name);
  }
}

// The offsets lie far past the end of the one-byte file, so locks may cover bytes beyond its end.
// A stream may relock its own range, but another stream of the same process is refused.
TEST(Sharing, RecordLocksConflictBetweenStreamsOfOneProcess) {
  TTempDir dir;
  std::string name = dir / "t.dbf";
  WriteFileBytes(name, {0});
  TFileStream a(name, TFileMode::fmOpenReadWrite, TShareMode::shDenyNone);
  TFileStream b(name, TFileMode::fmOpenReadWrite, TShareMode::shDenyNone);
  EXPECT_EQ(a.LockRange(0xEFFFFFFD, 1), TLockResult::lrLocked);
  EXPECT_EQ(a.LockRange(0xEFFFFFFD, 1), TLockResult::lrLocked);  // its own lock again
  EXPECT_EQ(b.LockRange(0xEFFFFFFD, 1), TLockResult::lrViolation);
  EXPECT_EQ(b.LockRange(0xEFFFFFFC, 1), TLockResult::lrLocked);  // another record
  EXPECT_TRUE(a.UnlockRange(0xEFFFFFFD, 1));
  EXPECT_EQ(b.LockRange(0xEFFFFFFD, 1), TLockResult::lrLocked);
}

TEST(Sharing, RecordLockHeldByAnotherProcess) {
  TTempDir dir;
  std::string name = dir / "t.dbf";
  WriteFileBytes(name, {0});
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  // The pipes order the steps: the child locks byte 100 and reports 'L' or 'F', holds the lock
  // until the parent writes, then unlocks and reports 'U'.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFileStream s(name, TFileMode::fmOpenReadWrite, TShareMode::shDenyNone);
    char c = s.LockRange(100, 1) == TLockResult::lrLocked ? 'L' : 'F';
    (void)!write(toParent[1], &c, 1);
    (void)!read(toChild[0], &c, 1);  // hold until told
    s.UnlockRange(100, 1);
    c = 'U';
    (void)!write(toParent[1], &c, 1);
    // _exit skips the exit handlers and static destructors that the forked copy shares with the
    // parent.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  TFileStream s(name, TFileMode::fmOpenReadWrite, TShareMode::shDenyNone);
  EXPECT_EQ(s.LockRange(100, 1), TLockResult::lrViolation);
  (void)!write(toChild[1], "x", 1);
  // Waiting for 'U' makes sure the child has released the lock before the second try.
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  EXPECT_EQ(s.LockRange(100, 1), TLockResult::lrLocked);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
