/*
 * Keeps a file as a header region followed by fixed-length pages, over a stream from a pluggable
 * file system. The header is held in a buffer that reaches the file only when marked dirty.
 * OpenStorage turns the access mode into a create, an open or a staged open; a staged new file is
 * written under a staging name, and PublishStaged renames it over the real one. Page offsets, the
 * cached record count and byte-range locks all follow the header and page lengths set after
 * opening. Every lock wait shares one process-wide time limit, and the exclusive switch closes and
 * reopens the stream.
 */
#include "dbf/dbf_pgfile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>

#include "dbf/dbf_str.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"
#include "platform/system/stream_factory.h"

namespace {

// How long a lock or a read of a locked range is waited for (TPagedFile::LockWaitLimit).
std::atomic<int32_t> gLockWaitLimit{30000};

using TWaitClock = std::chrono::steady_clock;

// The limit is read on every check, so a change applies to waits already running; with a limit of
// 0 the first check after a failed attempt is already too long.
bool WaitedTooLong(TWaitClock::time_point since) {
  return TWaitClock::now() - since >= std::chrono::milliseconds(gLockWaitLimit.load());
}

// "30 s", or "250 ms" below a second.
std::string WaitText() {
  // 30000 gives "30 s"; 1500 gives "1500 ms", since it is not a whole number of seconds.
  const int32_t limit = gLockWaitLimit.load();
  return limit >= 1000 && limit % 1000 == 0 ? std::to_string(limit / 1000) + " s" : std::to_string(limit) + " ms";
}

bool IsExclusiveFileMode(TAccessMode mode) { return mode == amExclusiveNew || mode == amExclusive; }

// The mode that reopens a file made by `mode` without making it empty again.
TAccessMode ReopenMode(TAccessMode mode) {
  // Reopening in a creating mode would empty the file again, so each creating mode maps to its
  // plain counterpart.
  if (mode == amExclusiveNew) return amExclusive;
  if (mode == amSharedNew) return amShared;
  return mode;
}

}  // namespace

TPagedFile::TPagedFile(std::string fileName) : FileSystem_(NativeFileSystem()), FileName_(std::move(fileName)) {}

void TPagedFile::SetFileSystem(std::shared_ptr<TFileSystem> fileSystem) {
  // A null file system falls back to the native one, so FileSystem() always has one to use.
  FileSystem_ = fileSystem ? std::move(fileSystem) : NativeFileSystem();
}

TPagedFile::~TPagedFile() {
  try {
    CloseStorage();
  } catch (const Exception&) {
    // Destructors cannot report; CloseStorage called by the owner reports instead.
  }
  // Only a staging file that was never published is removed; a published one has already been
  // renamed away.
  if (!Staged_) return;
  // Never published: a file half made goes.
  try {
    FileSystem().RemoveFile(StagingFileName(FileName_));
  } catch (const Exception&) {
    // Left behind, it is taken over by the next making of the file.
  }
}

// --- storage ------------------------------------------------------------------------------

bool TPagedFile::ModeCreatesFile() const {
  return Mode_ == amMemory || Mode_ == amExclusiveNew || Mode_ == amSharedNew;
}

void TPagedFile::RequireExclusive() const {
  // Read-only and shared modes, including amSharedNew, fail here.
  if (Mode_ != amMemory && Mode_ != amExclusiveNew && Mode_ != amExclusive)
    throw EDbfError(DbfStr::NeedExclusiveAccess);
}

void TPagedFile::OpenStorage() {
  if (Stream_) return;
  if (Mode_ == amMemory) {
    // A memory file has no name; the stream is made empty.
    Stream_ = FileSystem().OpenStream(std::string(), TFileMode::fmCreate, TShareMode::shDenyWrite);
  } else {
    TShareMode share = IsExclusiveFileMode(Mode_) ? TShareMode::shDenyWrite : TShareMode::shDenyNone;
    const std::string& given = StorageName_.empty() ? FileName_ : StorageName_;
    // A file already staged is reopened under its staging name and is not looked up again.
    std::string name = Staged_ ? StagingFileName(FileName_) : FileSystem().FindFile(given);
    if (name.empty()) {
      if (CreateIfMissing_) {
        // A missing file with CreateIfMissing_ set switches to the creating mode of the same
        // sharing; amReadOnly becomes amSharedNew, which writes.
        if (Mode_ == amExclusive) Mode_ = amExclusiveNew;
        else if (Mode_ == amShared || Mode_ == amReadOnly) Mode_ = amSharedNew;
      }
      if (!ModeCreatesFile()) throw Exception(Format(DbfStr::FileNotFound, given.c_str()));
      name = given;
    } else if (ModeCreatesFile() && !Staged_) {
      // The file there is replaced only once the new one is made; meanwhile nobody may take it
      // for writing the mode would not share with (EFOpenError names it, as a direct open would).
      if (StageNewFile_) Replaced_ = FileSystem().OpenStream(name, TFileMode::fmOpenReadWrite, share);
      name = given;  // new files get the name as given
    }
    // From here on the stream works on the staging file, and later opens find it through Staged_.
    if (ModeCreatesFile() && StageNewFile_ && !Staged_) {
      name = StagingFileName(FileName_);
      Staged_ = true;
    }
    TFileMode fileMode = TFileMode::fmOpenRead;
    if (Mode_ == amExclusiveNew || Mode_ == amSharedNew) fileMode = TFileMode::fmCreate;
    else if (Mode_ == amExclusive || Mode_ == amShared) fileMode = TFileMode::fmOpenReadWrite;
    Stream_ = FileSystem().OpenStream(name, fileMode, share);
    // A creating mode always starts from an empty file, even when the file system opened an
    // existing one.
    if (ModeCreatesFile()) Stream_->SetSize(0);
    // Caching only in exclusive modes: no other process writes the file there, so cached data
    // cannot go stale.
    if (IsExclusiveFileMode(Mode_)) Stream_->SetCaching(true);
  }
  // The size is cached so CountRecords can tell when another writer has grown or shrunk the file.
  CachedSize_ = Stream_->Size();
  CountStale_ = true;
  // Range locks are taken only in the shared modes; in every other mode the lock calls succeed
  // without locking.
  UsesLocks_ = Mode_ == amSharedNew || Mode_ == amShared;
}

void TPagedFile::PublishStaged() {
  if (!Staged_) return;
  if (Stream_) {
    // The header and the data reach the disk before the rename, so the name never points at a
    // half-written file.
    WriteBackHeader();
    Stream_->Sync();
  }
  // A file that differs from the name only in case is the one replaced: it is this file here.
  const std::string found = FileSystem().FindFile(FileName_);
  const std::string target = found.empty() ? FileName_ : found;
  FileSystem().RenameFile(StagingFileName(FileName_), target);
  Staged_ = false;
  // The old file is let go only after the rename has replaced it.
  Replaced_.reset();
  if (Stream_) Stream_->NoteRenamed(target);
}

void TPagedFile::SyncStorage() {
  if (!Stream_) return;
  WriteBackHeader();
  Stream_->Sync();
}

// The Release guard resets the stream on the way out, whether WriteBackHeader or Flush throws or
// not.
void TPagedFile::CloseStorage() {
  if (!Stream_) return;
  // The stream goes away even when the last writes fail; the failure is passed on.
  struct Release {
    std::unique_ptr<TStream>& stream;
    ~Release() { stream.reset(); }
  } release{Stream_};
  WriteBackHeader();
  Stream_->Flush();
}

// --- geometry -----------------------------------------------------------------------------

void TPagedFile::SetHeaderStart(int32_t offset) {
  if (offset == HeaderStart_) return;
  // A pending header is written at its old offset before the offset moves.
  WriteBackHeader();
  HeaderStart_ = offset;
}

void TPagedFile::SetHeaderLength(int32_t length) {
  // A negative length counts as 0. Any old pending header is written back first; then the buffer
  // is rebuilt at the new length and read from the file.
  length = std::max(length, 0);
  if (length == HeaderLength_) return;
  WriteBackHeader();
  HeaderBuffer_.assign(static_cast<size_t>(length), 0);
  HeaderLength_ = length;
  CountStale_ = true;
  LoadHeader();
}

void TPagedFile::SetRecordLength(int32_t length) {
  if (length == RecordLength_) return;
  RecordLength_ = length;
  // Page length follows record length, so RecordPages_ comes out 1.
  SetPageLength(length);
}

void TPagedFile::SetPageLength(int32_t length) {
  PageLength_ = length;
  CountStale_ = true;
  RecordPages_ = PageLength_ > 0 ? RecordLength_ / PageLength_ : 0;
}

void TPagedFile::SetRecordAddressing(bool on) {
  if (on == RecordAddressing_) return;
  RecordAddressing_ = on;
  CountStale_ = true;
}

int64_t TPagedFile::OffsetOfPage(int32_t n) const {
  // Without record addressing, page n starts at n * PageLength_, so page 0 covers the header. With
  // it, pages follow the header: header start 0, header length 65 and page length 20 put page 3 at
  // 65 + 2 * 20 = 105.
  if (!RecordAddressing_) return static_cast<int64_t>(n) * PageLength_;
  if (n == 0) return 0;
  return static_cast<int64_t>(HeaderStart_) + HeaderLength_ + (static_cast<int64_t>(n) - 1) * PageLength_;
}

void TPagedFile::PositionAtPage(int32_t n) {
  if (Stream_) Stream_->Seek(OffsetOfPage(n));
}

// --- header -------------------------------------------------------------------------------

void TPagedFile::LoadHeader() {
  WriteBackHeader();
  // The pending write comes first, so local changes are not overwritten by the reload.
  if (HeaderLength_ == 0) return;
  std::fill(HeaderBuffer_.begin(), HeaderBuffer_.end(), 0);
  // A file too short to hold the whole header leaves the buffer zero-filled.
  if (!Stream_ || Stream_->Size() < static_cast<int64_t>(HeaderStart_) + HeaderLength_) return;
  Stream_->ReadAt(HeaderStart_, HeaderBuffer_.data(), HeaderLength_);
}

void TPagedFile::WriteBackHeader() {
  if (!HeaderDirty_) return;
  if (Stream_ && HeaderLength_ > 0) Stream_->WriteAt(HeaderStart_, HeaderBuffer_.data(), HeaderLength_);
  HeaderDirty_ = false;
}

void TPagedFile::CommitHeader() {
  HeaderDirty_ = true;
  // In shared modes another process may read the header at any time, so it is written at once;
  // otherwise it waits for a sync, a close or a geometry change.
  if (UsesLocks_) WriteBackHeader();
}

void TPagedFile::CopyMemoryImageTo(TPagedFile& other) {
  // Only a memory file is copied, with its header written back first so the copy carries it.
  if (Mode_ != amMemory || !Stream_ || !other.Stream_) return;
  WriteBackHeader();
  other.Stream_->CopyAllFrom(*Stream_);
  other.CountStale_ = true;
}

// --- records ------------------------------------------------------------------------------

int32_t TPagedFile::CountRecords() {
  if (!Stream_) return 0;
  int64_t size = Stream_->Size();
  // A size change made by anyone, including another process, forces a recount.
  if (size != CachedSize_) {
    CachedSize_ = size;
    CountStale_ = true;
  }
  if (CountStale_) {
    int64_t count = 0;
    if (PageLength_ > 0) {
      int64_t body = RecordAddressing_ ? size - HeaderLength_ - HeaderStart_ : size;
      uint8_t last = 0;
      // With one-byte pages, a last byte equal to EndMarker_ is not a record. A partial page at
      // the end is dropped: a body of 105 bytes with 20-byte pages counts 5.
      if (PageLength_ == 1 && EndMarker_ >= 0 && body > 0 && Stream_->ReadAt(size - 1, &last, 1) == 1 &&
          last == EndMarker_)
        --body;
      count = std::max<int64_t>(body, 0) / PageLength_;
    }
    // Sizes beyond the int32 range count as the largest int32.
    CachedRecordCount_ = static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
    CountStale_ = false;
    CachedRecordCount_ = ExcludeUnwrittenTail(CachedRecordCount_);
  }
  return CachedRecordCount_;
}

void TPagedFile::ResizeToRecords(int32_t count) {
  if (!Stream_) return;
  if (count == CountRecords()) return;
  count = std::max(count, 0);
  // The new size is computed just as CountRecords reverses it; caching size and count before
  // SetSize keeps the next CountRecords from recounting.
  int64_t size = static_cast<int64_t>(count) * PageLength_;
  if (RecordAddressing_) size += static_cast<int64_t>(HeaderLength_) + HeaderStart_;
  CachedSize_ = size;
  CachedRecordCount_ = count;
  Stream_->SetSize(size);
}

int32_t TPagedFile::FetchPage(int32_t n, uint8_t* buffer) {
  if (RecordLength_ <= 0) return 0;
  int32_t got = 0;
  if (Stream_) {
    Stream_->Seek(OffsetOfPage(n));
    // Exactly RecordLength_ bytes are read at the page's offset.
    got = Stream_->Read(buffer, RecordLength_);
    // The clock is read only once a wait begins: most reads find no lock.
    const TWaitClock::time_point since = got == TStream::kReadLocked ? TWaitClock::now() : TWaitClock::time_point{};
    // A locked range is retried every millisecond until the shared wait limit passes, and then the
    // read throws.
    while (got == TStream::kReadLocked) {
      if (WaitedTooLong(since))
        throw EStreamError(Format("Read error on file %s. The range stays locked", FileName_.c_str()));
      SleepMilliseconds(1);
      got = Stream_->Read(buffer, RecordLength_);
    }
  }
  got = std::max(got, 0);
  // A short read is zero-filled: 300 bytes read of a 512-byte page return 300, with bytes 300 to
  // 511 set to 0.
  if (got < RecordLength_) std::memset(buffer + got, 0, static_cast<size_t>(RecordLength_ - got));
  return got;
}

void TPagedFile::StorePage(int32_t n, const uint8_t* buffer) {
  if (!Stream_) throw EStreamError(Format("File %s is not open", FileName_.c_str()));
  Stream_->Seek(OffsetOfPage(n));
  Stream_->Write(buffer, RecordLength_);
  // The cached count is raised to n when a page is written at or past it.
  if (n >= CachedRecordCount_) CachedRecordCount_ = n;
}

void TPagedFile::PutByte(uint8_t b) {
  if (!Stream_) throw EStreamError(Format("File %s is not open", FileName_.c_str()));
  Stream_->Write(&b, 1);
}

uint8_t TPagedFile::GetByte() {
  uint8_t b = 0;
  // A closed file or a failed read gives 0.
  if (Stream_ && Stream_->Read(&b, 1) != 1) b = 0;
  return b;
}

int32_t TPagedFile::ReadAt(void* buffer, int32_t count, int64_t offset) {
  if (!Stream_) return 0;
  Stream_->Seek(offset);
  // Negative stream results come back as 0 bytes, so callers compare the result against the count
  // they asked for.
  return std::max(Stream_->Read(buffer, count), 0);
}

int32_t TPagedFile::WriteAt(const void* buffer, int32_t count, int64_t offset) {
  // Unlike ReadAt, writing to a closed file throws.
  if (!Stream_) throw EStreamError(Format("File %s is not open", FileName_.c_str()));
  Stream_->Seek(offset);
  return Stream_->Write(buffer, count);
}

void TPagedFile::Preallocate(int64_t end) {
  if (Stream_) Stream_->Preallocate(end);
}

// --- locks --------------------------------------------------------------------------------

void TPagedFile::LockRegion(int32_t n, uint64_t& offset, uint64_t& length) const {
  // A symbolic lock is one byte at the offset SymbolicLockOffset gives for n; otherwise the page's
  // own bytes are locked, with a length of at least 1 and an offset of at least 0.
  if (SymbolicLocks_) {
    offset = SymbolicLockOffset(n);
    length = 1;
  } else {
    offset = static_cast<uint64_t>(std::max<int64_t>(OffsetOfPage(n), 0));
    length = static_cast<uint64_t>(std::max(RecordLength_, 1));
  }
}

bool TPagedFile::AcquirePageLock(int32_t n, bool wait) {
  if (!UsesLocks_) return true;
  if (!Stream_) return false;
  uint64_t offset = 0, length = 0;
  LockRegion(n, offset, length);
  TLockResult result = Stream_->LockRange(offset, length);
  // A violation means another holder has the range; without wait this returns false. With wait, it
  // polls every 10 ms until the shared limit passes, and then throws.
  if (result == TLockResult::lrViolation) {
    if (!wait) return false;
    result = WaitForRangeLock(offset, length, 10, LockName(n));
  }
  // lrFailed, whether from the first try or the wait, throws; only success reaches true.
  if (result == TLockResult::lrFailed) throw EStreamError(Format(DbfStr::LockFailed, FileName_.c_str()));
  return true;
}

TLockResult TPagedFile::WaitForRangeLock(uint64_t offset, uint64_t length, int pollMilliseconds,
                                         const std::string& lockName) {
  if (!Stream_) return TLockResult::lrFailed;
  // The lock is tried once more right away, before any sleep.
  const TWaitClock::time_point since = TWaitClock::now();
  for (;;) {
    const TLockResult result = Stream_->LockRange(offset, length);
    if (result != TLockResult::lrViolation) return result;
    if (WaitedTooLong(since))
      throw EDbfError(Format(DbfStr::LockWaitTimedOut, lockName.c_str(), FileName_.c_str(), WaitText().c_str()));
    SleepMilliseconds(pollMilliseconds);
  }
}

std::string TPagedFile::LockName(int32_t n) const {
  // Page 0 is always named the header lock.
  if (n == 0) return "header lock";
  return (SymbolicLocks_ ? "lock of record " : "lock of page ") + std::to_string(n);
}

int32_t TPagedFile::LockWaitLimit() { return gLockWaitLimit.load(); }

// Negative limits become 0, which gives up on the first wait check.
void TPagedFile::SetLockWaitLimit(int32_t milliseconds) { gLockWaitLimit.store(std::max(milliseconds, 0)); }

bool TPagedFile::ReleasePageLock(int32_t n) {
  if (!UsesLocks_) return true;
  if (!Stream_) return false;
  uint64_t offset = 0, length = 0;
  LockRegion(n, offset, length);
  // An unlock the stream refuses throws instead of returning false.
  if (!Stream_->UnlockRange(offset, length)) throw EStreamError(Format(DbfStr::UnlockFailed, FileName_.c_str()));
  return true;
}

TPageLockHold::~TPageLockHold() {
  if (!Held_) return;
  try {
    // Release failures are swallowed here, so an error already being thrown is not replaced.
    File_.ReleasePageLock(N_);
  } catch (const Exception&) {
    // Already failing; the first error is the one reported.
  }
}

bool TPageLockHold::Release() {
  if (!Held_) return true;
  // Held_ is cleared before the release, so a release that throws is not retried by the
  // destructor.
  Held_ = false;
  return File_.ReleasePageLock(N_);
}

// --- exclusive switching ------------------------------------------------------------------

void TPagedFile::EnterExclusive() {
  // A memory file is exclusive already, and closing it would lose its contents.
  if (SavedMode_ != 0 || Mode_ == amMemory) return;
  // The reopen mode is saved, so leaving exclusive access reopens the file without emptying it.
  SavedMode_ = ReopenMode(Mode_);
  CloseStorage();
  Mode_ = amExclusive;
  try {
    OpenStorage();
  } catch (const EFOpenError&) {
    LeaveExclusive();
  }
}

void TPagedFile::JoinExclusiveSwitch(uint8_t savedMode) {
  // Adopts a switch made by another object only when this file is exclusive and has made no switch
  // of its own.
  if (SavedMode_ == 0 && savedMode != 0 && Mode_ == amExclusive) SavedMode_ = savedMode;
}

void TPagedFile::LeaveExclusive() {
  if (SavedMode_ == 0) return;
  // Closing writes back the header before the file reopens in its saved mode, and SavedMode_ then
  // goes back to 0.
  CloseStorage();
  Mode_ = static_cast<TAccessMode>(SavedMode_);
  SavedMode_ = 0;
  OpenStorage();
}
