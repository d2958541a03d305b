/*
 * Tests TPagedFile, which maps numbered pages or records to byte offsets behind a header, fetches
 * and stores them, writes the header, and handles access modes and byte-range locks. OpenPaged
 * opens a real file in a mode and only then sets the header and record lengths. Its optional file
 * system lets a test make lock calls fail through TFaultFileSystem and a TFaultPlan. With record
 * addressing, page n starts at header + (n - 1) × record length. With page addressing, it starts
 * at n × page length.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dbf/dbf_pgfile.h"
#include "platform/system/paths.h"
#include "dbf/dbf_str.h"
#include "platform/system/exceptions.h"
#include "platform/system/fault_stream.h"
#include "test_util.h"

namespace {
// The lengths are set after OpenStorage, on the open file.
std::unique_ptr<TPagedFile> OpenPaged(const std::string& name, TAccessMode mode, int32_t header, int32_t record,
                                      std::shared_ptr<TFileSystem> fileSystem = nullptr) {
  auto f = std::make_unique<TPagedFile>(name);
  f->SetFileSystem(std::move(fileSystem));
  f->SetMode(mode);
  f->OpenStorage();
  f->SetHeaderLength(header);
  f->SetRecordLength(record);
  return f;
}
}  // namespace

TEST(PagedFile, OffsetsOfRecordsAndPages) {
  TPagedFile f("unused");
  f.SetHeaderLength(129);
  f.SetRecordLength(41);
  // Page 1 starts right after the 129-byte header, and page 3 at 129 + 2 × 41 = 211. Page 0 maps
  // to offset 0.
  EXPECT_EQ(f.OffsetOfPage(1), 129);
  EXPECT_EQ(f.OffsetOfPage(3), 211);
  EXPECT_EQ(f.OffsetOfPage(0), 0);
  f.SetRecordAddressing(false);
  f.SetPageLength(512);
  EXPECT_EQ(f.OffsetOfPage(3), 1536);
  // 5,000,000 × 512 is beyond 2^31, so the offset must be computed in 64 bits.
  EXPECT_EQ(f.OffsetOfPage(5000000), int64_t{5000000} * 512);  // no 32-bit wrap
}

TEST(PagedFile, RecordCountFollowsStreamSize) {
  TTempDir dir;
  WriteFileBytes(dir / "t.dbf", std::vector<uint8_t>(300, 'x'));
  auto f = OpenPaged(dir / "t.dbf", amShared, 129, 41);
  // 300 - 129 = 171 bytes hold 4 whole 41-byte records with 7 bytes over, and the partial record
  // is not counted.
  EXPECT_EQ(f->CountRecords(), 4);
  // Resizing to 2 records cuts the file to 129 + 2 × 41 = 211 bytes.
  f->ResizeToRecords(2);
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf").size(), 211u);
  WriteFileBytes(dir / "t.dbf", std::vector<uint8_t>(129 + 41 * 7, 'x'));  // another writer appends
  // The count follows the file's current size, so growth by another writer shows up at once.
  EXPECT_EQ(f->CountRecords(), 7);
}

TEST(PagedFile, FetchBeyondTheEndGivesZeros) {
  TTempDir dir;
  // The file holds one full record and 10 bytes of a second.
  WriteFileBytes(dir / "t.dbf", std::vector<uint8_t>(129 + 41 + 10, 'x'));
  auto f = OpenPaged(dir / "t.dbf", amExclusive, 129, 41);
  std::vector<uint8_t> buffer(41, 0xEE);
  EXPECT_EQ(f->FetchPage(1, buffer.data()), 41);
  EXPECT_EQ(buffer[40], 'x');
  // FetchPage returns the bytes actually read and zeroes the rest of the buffer. A page wholly
  // past the end returns 0 and leaves all 41 bytes zero.
  EXPECT_EQ(f->FetchPage(2, buffer.data()), 10);  // short: the rest is zeros
  EXPECT_EQ(buffer[9], 'x');
  EXPECT_EQ(buffer[10], 0);
  EXPECT_EQ(f->FetchPage(9, buffer.data()), 0);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 41);
}

TEST(PagedFile, HeaderIsWrittenWhenCommittedInSharedModeAndAtCloseOtherwise) {
  TTempDir dir;
  for (TAccessMode mode : {amShared, amExclusive}) {
    WriteFileBytes(dir / "t.dbf", std::vector<uint8_t>(64, 0));
    auto f = OpenPaged(dir / "t.dbf", mode, 32, 16);
    f->HeaderBuffer()[5] = 77;
    f->CommitHeader();
    // In shared mode CommitHeader writes at once. In exclusive mode the change waits for
    // CloseStorage, after which both modes show 77 on disk.
    EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[5], mode == amShared ? 77 : 0) << int(mode);
    f->CloseStorage();
    EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[5], 77);
  }
}

TEST(PagedFile, MissingFileFollowsTheModeAndCreateIfMissing) {
  TTempDir dir;
  TPagedFile a(dir / "none.dbf");
  a.SetMode(amShared);
  try {
    a.OpenStorage();
    FAIL();
  } catch (const Exception& e) {
    // The message names the operation and gives the path in quotes.
    EXPECT_EQ(std::string(e.what()), "Open: file not found: \"" + (dir / "none.dbf") + "\"");
  }
  TPagedFile b(dir / "new.dbf");
  b.SetMode(amReadOnly);
  // With CreateIfMissing, the missing file is created even though the mode is read-only. The mode
  // becomes amSharedNew, which uses locks.
  b.SetCreateIfMissing(true);
  b.OpenStorage();
  EXPECT_EQ(b.Mode(), amSharedNew);
  EXPECT_TRUE(b.UsesLocks());
  EXPECT_TRUE(FileExists(dir / "new.dbf"));
}

TEST(PagedFile, CreatingModesEmptyAnExistingFile) {
  TTempDir dir;
  WriteFileBytes(dir / "t.dbf", std::vector<uint8_t>(100, 1));
  TPagedFile f(dir / "t.dbf");
  // A creating mode truncates an existing file: the 100 bytes become 0.
  f.SetMode(amExclusiveNew);
  f.OpenStorage();
  f.CloseStorage();
  EXPECT_TRUE(ReadFileBytes(dir / "t.dbf").empty());
}

TEST(PagedFile, RequireExclusiveByMode) {
  // Walks every mode from amMemory to amReadOnly by value. Modes up to amExclusive pass. The rest
  // throw EDbfError with the NeedExclusiveAccess text.
  for (int m = amMemory; m <= amReadOnly; ++m) {
    TPagedFile f("x");
    f.SetMode(static_cast<TAccessMode>(m));
    if (m <= amExclusive) {
      EXPECT_NO_THROW(f.RequireExclusive()) << m;
    } else {
      try {
        f.RequireExclusive();
        FAIL() << m;
      } catch (const EDbfError& e) {
        EXPECT_STREQ(e.what(), DbfStr::NeedExclusiveAccess);
      }
    }
  }
}

TEST(PagedFile, SymbolicLockBytes) {
  // Record 1's symbolic lock byte sits one below record 0's.
  EXPECT_EQ(TPagedFile::SymbolicLockOffset(1), 0xEFFFFFFDu);
  EXPECT_EQ(TPagedFile::SymbolicLockOffset(0), 0xEFFFFFFEu);
}

TEST(PagedFile, PageLocksConflictOnlyInSharedModes) {
  TTempDir dir;
  WriteFileBytes(dir / "t.dbf", std::vector<uint8_t>(200, 0));
  auto a = OpenPaged(dir / "t.dbf", amShared, 32, 16);
  auto b = OpenPaged(dir / "t.dbf", amShared, 32, 16);
  // With symbolic locks, two openers of one file collide on the same page but not on different
  // pages. A released page can then be taken by the other opener.
  EXPECT_TRUE(a->AcquirePageLock(3, false));
  EXPECT_FALSE(b->AcquirePageLock(3, false));
  EXPECT_TRUE(b->AcquirePageLock(4, false));
  EXPECT_TRUE(a->ReleasePageLock(3));
  EXPECT_TRUE(b->AcquirePageLock(3, false));
  // Real-byte locks (memo files) cover the record's own bytes.
  a->SetSymbolicLocks(false);
  b->SetSymbolicLocks(false);
  EXPECT_TRUE(a->AcquirePageLock(1, false));
  EXPECT_FALSE(b->AcquirePageLock(1, false));
  auto ro = OpenPaged(dir / "t.dbf", amReadOnly, 32, 16);
  // A read-only opener takes no real lock, so it succeeds although a holds page 1.
  EXPECT_TRUE(ro->AcquirePageLock(1, false));  // no locks without sharing
}

TEST(PagedFile, ExclusiveSwitchHappensOnceAndFailsSoftly) {
  TTempDir dir;
  WriteFileBytes(dir / "t.dbf", std::vector<uint8_t>(64, 0));
  auto a = OpenPaged(dir / "t.dbf", amShared, 32, 16);
  // Leaving exclusive access without having entered it changes nothing.
  a->LeaveExclusive();  // nothing to leave
  EXPECT_EQ(a->Mode(), amShared);
  a->EnterExclusive();
  EXPECT_EQ(a->Mode(), amExclusive);
  EXPECT_EQ(a->SavedMode(), amShared);
  // A second EnterExclusive keeps the saved mode, so one LeaveExclusive brings back amShared.
  a->EnterExclusive();
  EXPECT_EQ(a->SavedMode(), amShared);
  a->LeaveExclusive();
  EXPECT_EQ(a->Mode(), amShared);
  auto other = OpenPaged(dir / "t.dbf", amShared, 32, 16);
  a->EnterExclusive();  // another opener shares the file: stays shared, no error
  EXPECT_EQ(a->Mode(), amShared);
  // SavedMode stays 0 because no switch happened, and the storage remains open.
  EXPECT_EQ(a->SavedMode(), 0);
  EXPECT_TRUE(a->IsStorageOpen());
}

TEST(PagedFile, LeavingExclusiveNeverEmptiesAFileMadeByACreatingMode) {
  TTempDir dir;
  auto a = std::make_unique<TPagedFile>(dir / "t.dbf");
  a->SetMode(amSharedNew);
  a->OpenStorage();
  a->SetRecordLength(4);
  // The record is stored before the switch. Leaving brings back amShared, not the creating mode,
  // so the file is not truncated and the record remains.
  a->StorePage(1, reinterpret_cast<const uint8_t*>("abcd"));
  a->EnterExclusive();
  a->LeaveExclusive();
  EXPECT_EQ(a->Mode(), amShared);
  EXPECT_EQ(a->CountRecords(), 1);
}

// A lock that fails for a reason other than another holder (an I/O error) is an error, waiting
// or not, and so is a failing unlock: neither passes for "held by another process".
TEST(PagedFile, LockFailuresOtherThanAnotherHolderRaise) {
  TTempDir dir;
  WriteFileBytes(dir / "t.dbf", std::vector<uint8_t>(300, 'x'));
  auto plan = std::make_shared<TFaultPlan>();
  auto f = OpenPaged(dir / "t.dbf", amShared, 129, 41, std::make_shared<TFaultFileSystem>(plan));
  // fkLock makes lock calls fail. Count is reset before each try, and FailAt picks which lock call
  // fails. With 1 the acquire fails. With 2 the acquire succeeds and the release, the second lock
  // call, throws.
  plan->Kinds = TFaultPlan::fkLock;
  for (bool wait : {false, true}) {
    plan->Count = 0;
    plan->FailAt = 1;
    EXPECT_THROW(f->AcquirePageLock(1, wait), EStreamError);
  }
  plan->Count = 0;
  plan->FailAt = 2;
  EXPECT_TRUE(f->AcquirePageLock(1, false));
  EXPECT_THROW(f->ReleasePageLock(1), EStreamError);
}
