// TPagedFile: the base of every engine file (table, memo, index).
//
// It sees a file as an optional header block followed by equally sized records (or pages)
// addressed by number, and owns the byte stream behind them. It opens the stream for the
// access mode, keeps an in-memory copy of the header, counts records from the stream size,
// reads and writes whole records, and takes byte-range record locks in the shared modes.
//
// Invariants:
//  1. HeaderBuffer() holds exactly HeaderLength() bytes; it is authoritative in memory and is
//     written back only when dirty (on a geometry change, CloseStorage, or CommitHeader in a
//     shared mode).
//  2. The record count always follows the stream size: other processes' appends count at once.
//  3. In the exclusive modes no other process can write the file, so the stream maps it into
//     memory (TFileStream caching); in the shared modes every read and write is a system
//     call. In every mode a write has reached the operating system when the call returns, so
//     what was written survives the death of the process.
//
// Record n (from 1) of a file with RecordAddressing lies at HeaderStart + HeaderLength +
// (n - 1) * PageLength; without it, page n (from 0) lies at n * PageLength. Offsets are 64-bit.
//
// Locks: with SymbolicLocks a lock on record n (the header is n = 0) is the single byte at
// 0xEFFFFFFE - n; without, it covers the record's own bytes. Locks never wait in the stream;
// AcquirePageLock(n, true) polls every 10 ms, for at most LockWaitLimit() milliseconds: a
// holder that stops (a stopped or hung process) makes the waiter fail with EDbfError naming
// the file and the lock, never wait for ever.
//
// Staging. With StageNewFile on, a file that a creating mode makes new is written under its
// staging name (StagingFileName: hidden, beside it) and takes its own name only at
// PublishStaged, which syncs it and renames it over whatever had the name. Until then a file
// that already had the name is held open with the mode's sharing (so that a table others are
// writing is not replaced under them, as opening it to make it new would refuse), and an object
// destroyed before publishing removes its staged file. A process killed while making a file
// therefore leaves nothing under the file's name but the old file, if any; at most a staged file
// stays behind, which the next making of that name takes over.
//
// Every file operation (streams, lookups, renames, removals) goes through the file's file
// system: the operating system's unless the owner gave another (SetFileSystem, before
// OpenStorage), as a table gives its memo and index files the one of its context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_filenames.h"
#include "platform/system/stream.h"

class TFileSystem;

enum TAccessMode : uint8_t {
  amMemory = 1,        // memory stream, always new
  amExclusiveNew = 2,  // file, read-write, others may read; created empty
  amExclusive = 3,     // as 2, not created
  amSharedNew = 4,     // file, read-write, others may read and write; created empty
  amShared = 5,        // as 4, not created
  amReadOnly = 6,      // file, read only, others may read and write
};

class TPagedFile {
 public:
  explicit TPagedFile(std::string fileName);
  TPagedFile(const TPagedFile&) = delete;
  TPagedFile& operator=(const TPagedFile&) = delete;
  // Closes the storage (header written back when dirty; errors are swallowed here, so owners
  // that must see them call CloseStorage first).
  virtual ~TPagedFile();

  // --- virtual operations, in slot order ---
  virtual void SetHeaderStart(int32_t offset);
  virtual void SetRecordLength(int32_t length);
  virtual void SetHeaderLength(int32_t length);
  virtual void SetRecordAddressing(bool on);
  // Switches to amExclusive (closing and reopening the stream); a sharing conflict leaves the
  // former mode in force and is not reported.
  virtual void EnterExclusive();
  virtual void LeaveExclusive();
  // Marks the header copy for writing; in the shared modes writes it at once.
  virtual void CommitHeader();
  // The record count once the stream size says `count`: a derived file may leave out records
  // at the end that were never written (space reserved by a writer). The default keeps all.
  virtual int32_t ExcludeUnwrittenTail(int32_t count) { return count; }

  // --- storage ---
  void OpenStorage();
  void CloseStorage();
  // Writes the header back when dirty and waits until the file's contents are on the disk.
  void SyncStorage();
  bool ModeCreatesFile() const;
  // Raises EDbfError "Exclusive access is required for this operation." outside modes 1-3.
  void RequireExclusive() const;
  bool IsStorageOpen() const { return Stream_ != nullptr; }

  // --- making a file under another name (see Staging above) ---
  void SetStageNewFile(bool on) { StageNewFile_ = on; }
  bool StageNewFile() const { return StageNewFile_; }
  // Whether the file is being made under its staging name.
  bool Staged() const { return Staged_; }
  // The name the file's contents are under now: the staging name while staged.
  std::string StorageFileName() const {
    return Staged_ ? StagingFileName(FileName_) : StorageName_.empty() ? FileName_ : StorageName_;
  }
  // Writes the header back, syncs the file and gives it its name; the folder is not synced.
  // Nothing when the file is not staged.
  void PublishStaged();

  // --- geometry ---
  void SetPageLength(int32_t length);
  int64_t OffsetOfPage(int32_t n) const;
  void PositionAtPage(int32_t n);

  // --- header ---
  void LoadHeader();
  void WriteBackHeader();
  // Forgets changes of the header copy that were not written: the next LoadHeader reads the
  // file's header (after a change that failed half way).
  void DiscardHeaderChanges() { HeaderDirty_ = false; }
  // Copies the memory image into `other`'s stream (amMemory only).
  void CopyMemoryImageTo(TPagedFile& other);

  // --- records ---
  int32_t CountRecords();
  void ResizeToRecords(int32_t count);
  // Reads record n into `buffer` (RecordLength bytes). Past the end of the file the buffer is
  // zero-filled; a short read keeps the bytes read and zero-fills the rest. Returns the number
  // of bytes that came from the file.
  int32_t FetchPage(int32_t n, uint8_t* buffer);
  void StorePage(int32_t n, const uint8_t* buffer);
  void PutByte(uint8_t b);
  uint8_t GetByte();
  int32_t ReadAt(void* buffer, int32_t count, int64_t offset);
  int32_t WriteAt(const void* buffer, int32_t count, int64_t offset);
  // Takes the disk space for writes up to byte `end` (TStream::Preallocate): a full disk is
  // reported here, before a change begins, rather than half way through it.
  void Preallocate(int64_t end);

  // --- locks ---
  // True when the lock is held; false when another holder has it (and, with `wait`, never).
  // A lock that fails for any other reason raises EStreamError, as does a failing unlock.
  // With `wait`, another holder is waited for up to LockWaitLimit(); then EDbfError
  // (DbfStr::LockWaitTimedOut) names the file and the lock.
  bool AcquirePageLock(int32_t n, bool wait);
  bool ReleasePageLock(int32_t n);
  // Takes the lock on a byte range, polling every `pollMilliseconds` while another holder has
  // it, up to LockWaitLimit(); then raises EDbfError naming `lockName` and the file. Answers
  // lrLocked, or lrFailed when locking fails for another reason (or no stream is open).
  TLockResult WaitForRangeLock(uint64_t offset, uint64_t length, int pollMilliseconds, const std::string& lockName);
  // What AcquirePageLock(n) locks, in words: "header lock", "lock of record n" or "lock of page n".
  std::string LockName(int32_t n) const;
  // How long (milliseconds) a waiting lock or a read of a locked range waits for another
  // holder before it gives up; one setting for the process, 30000 unless set.
  static int32_t LockWaitLimit();
  static void SetLockWaitLimit(int32_t milliseconds);
  // A file opened in amExclusive while its owner is switched to exclusive access takes part in
  // that switch: LeaveExclusive brings it back to `savedMode` along with its owner.
  void JoinExclusiveSwitch(uint8_t savedMode);

  // --- fields ---
  TStream* Stream() const { return Stream_.get(); }
  int32_t HeaderStart() const { return HeaderStart_; }
  int32_t HeaderLength() const { return HeaderLength_; }
  int32_t RecordLength() const { return RecordLength_; }
  int32_t PageLength() const { return PageLength_; }
  int32_t RecordPages() const { return RecordPages_; }
  uint8_t* HeaderBuffer() { return HeaderBuffer_.data(); }
  const uint8_t* HeaderBuffer() const { return HeaderBuffer_.data(); }
  bool RecordAddressing() const { return RecordAddressing_; }
  TAccessMode Mode() const { return Mode_; }
  void SetMode(TAccessMode mode) { Mode_ = mode; }
  uint8_t SavedMode() const { return SavedMode_; }
  bool CreateIfMissing() const { return CreateIfMissing_; }
  void SetCreateIfMissing(bool on) { CreateIfMissing_ = on; }
  bool UsesLocks() const { return UsesLocks_; }
  bool SymbolicLocks() const { return SymbolicLocks_; }
  void SetSymbolicLocks(bool on) { SymbolicLocks_ = on; }
  // A file of one-byte records cannot tell a trailing end marker from a record by its size: with
  // an end marker set (0-255; -1 for none), a last byte equal to it is not counted as a record.
  void SetEndMarker(int marker) { EndMarker_ = marker; }
  const std::string& FileName() const { return FileName_; }
  // The file system this file works through (shared with its owner and the files it makes).
  TFileSystem& FileSystem() const { return *FileSystem_; }
  const std::shared_ptr<TFileSystem>& SharedFileSystem() const { return FileSystem_; }
  void SetFileSystem(std::shared_ptr<TFileSystem> fileSystem);
  // The file the stream is opened on, when it is not FileName() (empty: FileName()): a table
  // read from the new file of a rewrite that has not yet taken the table's name.
  void SetStorageName(std::string name) { StorageName_ = std::move(name); }

  // Lock byte of record n with symbolic locks.
  static uint64_t SymbolicLockOffset(int32_t n) { return static_cast<uint32_t>(0xEFFFFFFEu - static_cast<uint32_t>(n)); }

 private:
  void LockRegion(int32_t n, uint64_t& offset, uint64_t& length) const;

  std::shared_ptr<TFileSystem> FileSystem_;
  std::unique_ptr<TStream> Stream_;
  int32_t HeaderStart_ = 0;
  int32_t HeaderLength_ = 0;
  int32_t RecordLength_ = 0;
  int32_t PageLength_ = 0;
  int32_t CachedRecordCount_ = 0;
  int32_t RecordPages_ = 0;
  int64_t CachedSize_ = 0;
  std::vector<uint8_t> HeaderBuffer_;
  bool CountStale_ = false;
  bool HeaderDirty_ = false;
  bool RecordAddressing_ = true;
  TAccessMode Mode_ = amReadOnly;
  uint8_t SavedMode_ = 0;
  bool CreateIfMissing_ = false;
  bool UsesLocks_ = false;
  bool SymbolicLocks_ = true;
  int EndMarker_ = -1;
  std::string FileName_;
  std::string StorageName_;
  bool StageNewFile_ = false;
  bool Staged_ = false;
  std::unique_ptr<TStream> Replaced_;  // the file a staged one is to replace, held while staged
};

// Releases a page lock when it goes out of scope (for the error paths); Release() lets it go
// earlier and reports a failure, which the destructor, unable to report, swallows.
class TPageLockHold {
 public:
  TPageLockHold(TPagedFile& file, int32_t n, bool held) : File_(file), N_(n), Held_(held) {}
  TPageLockHold(const TPageLockHold&) = delete;
  TPageLockHold& operator=(const TPageLockHold&) = delete;
  ~TPageLockHold();

  // Takes over the lock of page `n` (held, or not when `held` is false).
  void Hold(int32_t n, bool held) {
    N_ = n;
    Held_ = held;
  }
  bool Release();
  // Keeps the lock past the end of the scope.
  void Keep() { Held_ = false; }

 private:
  TPagedFile& File_;
  int32_t N_;
  bool Held_;
};
