#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/system/exceptions.h"
#include "platform/system/fault_stream.h"
#include "platform/system/file_stream.h"
#include "platform/system/memory_stream.h"
#include "test_util.h"

TEST(MemoryStream, ReadsWritesAndSizes) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("abcdef", 6), 6);
  EXPECT_EQ(s.Size(), 6);
  char out[8] = {};
  EXPECT_EQ(s.ReadAt(4, out, 8), 2);
  EXPECT_STREQ(out, "ef");
  EXPECT_EQ(s.ReadAt(6, out, 1), 0);
  s.WriteAt(10, "x", 1);  // a gap fills with zeros
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Bytes()[8], 0);
  s.SetSize(3);
  EXPECT_EQ(s.Size(), 3);
}

// A caching file stream shows its own writes to its own reads at every step, and every write
// is in the file (the page cache) when it returns; appends reserve space past the stream's
// size, which Flush gives back.
TEST(FileStream, CachingWritesReachTheFileAtOnce) {
  TTempDir dir;
  std::string name = dir / "c.bin";
  TFileStream s(name, TFileMode::fmCreate, TShareMode::shDenyWrite);
  std::vector<uint8_t> block(1000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  s.WriteAt(0, block.data(), 1000);
  s.SetCaching(true);
  uint8_t b = 0;
  ASSERT_EQ(s.ReadAt(500, &b, 1), 1);  // maps the file
  EXPECT_EQ(b, static_cast<uint8_t>(500));
  s.WriteAt(500, "\xAA", 1);  // inside the file
  s.ReadAt(500, &b, 1);
  EXPECT_EQ(b, 0xAA);
  s.WriteAt(1000, "tail", 4);  // an append
  EXPECT_EQ(s.Size(), 1004);
  char tail[5] = {};
  EXPECT_EQ(s.ReadAt(1000, tail, 4), 4);
  EXPECT_STREQ(tail, "tail");
  auto bytes = ReadFileBytes(name);
  ASSERT_GT(bytes.size(), 1004u);  // with the reserve
  EXPECT_EQ(bytes[500], 0xAA);
  EXPECT_EQ(std::string(bytes.begin() + 1000, bytes.begin() + 1004), "tail");
  EXPECT_EQ(bytes.back(), 0);
  EXPECT_EQ(s.ReadAt(1004, &b, 1), 0);  // the reserve is not part of the stream
  s.WriteAt(2000, "z", 1);
  s.SetSize(1500);
  EXPECT_EQ(s.Size(), 1500);
  EXPECT_EQ(ReadFileBytes(name).size(), 1500u);
  s.WriteAt(1500, "more", 4);
  s.Flush();
  bytes = ReadFileBytes(name);
  ASSERT_EQ(bytes.size(), 1504u);
  EXPECT_EQ(bytes[500], 0xAA);
  EXPECT_EQ(bytes[1004], 0);
  EXPECT_EQ(std::string(bytes.begin() + 1500, bytes.end()), "more");
}

// Large reads and writes of a caching stream are copied by the kernel rather than through the
// mapping: each sees what the other way wrote, a large append moves the stream's size, and a
// large read ends at the stream's size, not at the reserve past it.
TEST(FileStream, CachingLargeCopiesAgreeWithTheMapping) {
  TTempDir dir;
  TFileStream s(dir / "l.bin", TFileMode::fmCreate, TShareMode::shDenyWrite);
  s.SetCaching(true);
  constexpr int32_t kLarge = 200 * 1024;
  std::vector<uint8_t> block(kLarge);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + i / 256);
  s.WriteAt(0, "head", 4);  // maps the file
  ASSERT_EQ(s.WriteAt(100, block.data(), kLarge), kLarge);
  EXPECT_EQ(s.Size(), 100 + kLarge);
  uint8_t b = 0;
  ASSERT_EQ(s.ReadAt(100 + 150000, &b, 1), 1);
  EXPECT_EQ(b, block[150000]);
  s.WriteAt(100 + 70000, "\xEE", 1);  // through the mapping, inside what the large write wrote
  std::vector<uint8_t> back(kLarge + 5000, 0x55);
  ASSERT_EQ(s.ReadAt(100, back.data(), kLarge + 5000), kLarge);
  block[70000] = 0xEE;
  EXPECT_TRUE(std::equal(block.begin(), block.end(), back.begin()));
  char head[5] = {};
  ASSERT_EQ(s.ReadAt(0, head, 4), 4);
  EXPECT_STREQ(head, "head");
  s.Flush();
  auto bytes = ReadFileBytes(dir / "l.bin");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(100 + kLarge));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin() + 100));
}

// Near the limit of what the file may take (here the process's file size limit, as a full disk
// would be), a caching stream that cannot have its reserve writes without it: the file grows
// to within one write of the limit, and the write past it fails naming the cause.
TEST(FileStream, CachingWritesWithoutTheReserveWhenThereIsNoRoomForIt) {
  TTempDir dir;
  const std::string name = dir / "near-full.bin";
  constexpr int64_t kLimit = 20000;
  constexpr int32_t kChunk = 100;
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    int code = 2;
    try {
      TFileStream s(name, TFileMode::fmCreate, TShareMode::shDenyWrite);
      s.SetCaching(true);
      const std::vector<uint8_t> chunk(kChunk, 0x5A);
      for (int64_t at = 0;; at += kChunk) s.WriteAt(at, chunk.data(), kChunk);
    } catch (const EStreamError& e) {
      code = std::strstr(e.what(), "File too large") != nullptr ? 0 : 3;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<uint8_t> bytes = ReadFileBytes(name);
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), kLimit / kChunk * kChunk);
  EXPECT_EQ(bytes.back(), 0x5A);
}

// A fault plan's full disk: writes put down what fits and then fail as the disk does; cutting a
// file gives its space back, and a preallocation that does not fit fails without taking any.
TEST(FaultStream, AFullDiskTakesWhatFitsAndGivesBackWhatIsCut) {
  auto plan = std::make_shared<TFaultPlan>();
  TTempDir dir;
  TFaultStream s(std::make_unique<TFileStream>(dir / "f.bin", TFileMode::fmCreate, TShareMode::shDenyNone), plan);
  plan->SpaceLeft = 10;
  EXPECT_NO_THROW(s.WriteAt(0, "abcdef", 6));
  EXPECT_THROW(s.Preallocate(20), EStreamError);
  try {
    s.WriteAt(6, "ghijkl", 6);
    ADD_FAILURE() << "the write past the space left did not fail";
  } catch (const EStreamError& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(plan->SpaceLeft, 0);
  s.SetSize(4);
  EXPECT_EQ(plan->SpaceLeft, 6);
  EXPECT_NO_THROW(s.Preallocate(10));
  EXPECT_EQ(plan->SpaceLeft, 0);
  EXPECT_NO_THROW(s.WriteAt(4, "xyz", 3));  // inside the space set aside
}

TEST(FileStream, MissingFileFailsToOpen) {
  TTempDir dir;
  EXPECT_THROW(TFileStream(dir / "none", TFileMode::fmOpenRead, TShareMode::shDenyNone), EFOpenError);
}

TEST(FaultStream, FailsTheNthOperationOfItsKind) {
  auto plan = std::make_shared<TFaultPlan>();
  plan->Kinds = TFaultPlan::fkWrite;
  plan->FailAt = 2;
  TFaultStream s(std::make_unique<TMemoryStream>(), plan);
  EXPECT_NO_THROW(s.WriteAt(0, "a", 1));
  char c;
  EXPECT_NO_THROW(s.ReadAt(0, &c, 1));  // reads are not counted
  EXPECT_THROW(s.WriteAt(1, "b", 1), EStreamError);
  EXPECT_TRUE(plan->Fired);
  EXPECT_NO_THROW(s.WriteAt(1, "b", 1));  // not persistent
  plan->Kinds = TFaultPlan::fkLock;
  plan->Count = 0;
  plan->FailAt = 1;
  EXPECT_EQ(s.LockRange(0, 1), TLockResult::lrFailed);
}
