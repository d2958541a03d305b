#include "platform/system/file_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {

// While caching, the file is extended ahead of appends by an eighth of the size reached (at
// least 64 KiB, at most 8 MiB), so filling a table costs a handful of resizes.
constexpr int64_t kMinReserve = int64_t{64} * 1024;
constexpr int64_t kMaxReserve = int64_t{8} * 1024 * 1024;
constexpr int64_t kPageSize = 4096;
// Pages of the mapping are made writable this many bytes at a time.
constexpr int64_t kWriteWindow = int64_t{256} * 1024;
// Reads and writes of at least this many bytes go through pread/pwrite: the kernel copies
// between the page cache and the caller's buffer without mapping each page of the range into
// the process, which for a large range costs more than the copy (a bulk build reads a table and
// writes a tree this way).
constexpr int32_t kCopyThroughKernel = 64 * 1024;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL and pages fault one by one
#endif

// Failures that mean the file cannot grow: a full disk or quota, or the size limit.
bool IsSpaceError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool SetOfdLock(int fd, short type, int64_t offset, int64_t length, int* error) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  *error = errno;
  return false;
}

}  // namespace

TFileStream::TFileStream(const std::string& name, TFileMode mode, TShareMode share) : Name_(name) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT; break;
  }
  Fd_ = ::open(name.c_str(), flags, 0644);
  if (Fd_ < 0) {
    int error = errno;
    throw EFOpenError(Format("Cannot open file %s. %s", name.c_str(), std::strerror(error)));
  }
  if (mode != TFileMode::fmOpenRead) {
    short type = share == TShareMode::shDenyWrite ? F_WRLCK : F_RDLCK;
    int error = 0;
    if (!SetOfdLock(Fd_, type, kShareMarkerOffset, 1, &error)) {
      ::close(Fd_);
      Fd_ = -1;
      throw EFileInUse(Format("Cannot open file %s", name.c_str()));
    }
  }
}

TFileStream::~TFileStream() {
  if (Fd_ < 0) return;
  try {
    Flush();
  } catch (const Exception&) {
    // A destructor cannot report; owners call Flush first so that errors surface there. A
    // reserve left behind is zero bytes at the end of the file, which the next open gives back.
  }
  Unmap();
  ::close(Fd_);
}

void TFileStream::RaiseIoError(const char* what, int error) const {
  throw EStreamError(Format("%s error on file %s. %s", what, Name_.c_str(), std::strerror(error)));
}

int64_t TFileStream::Size() {
  if (Caching_) return KnownSize_;
  struct stat st {};
  if (fstat(Fd_, &st) != 0) RaiseIoError("Stat", errno);
  return st.st_size;
}

TFileIdentity TFileStream::Identity() {
  struct stat st {};
  if (fstat(Fd_, &st) != 0) RaiseIoError("Stat", errno);
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

void TFileStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError(Format("Invalid size for file %s", Name_.c_str()));
  if (!Caching_) {
    if (ftruncate(Fd_, size) != 0) RaiseIoError("Resize", errno);
    return;
  }
  TruncateFile(size);
  KnownSize_ = size;
}

void TFileStream::TruncateFile(int64_t size) {
  if (size < MapLength_) {
    // No mapped page may lie past the end of the file.
    if (size == 0) {
      Unmap();
    } else {
      void* map = mremap(Map_, static_cast<size_t>(MapLength_), static_cast<size_t>(size), 0);
      if (map == MAP_FAILED) {
        Unmap();
      } else {
        MapLength_ = size;
      }
    }
    Writable_.clear();
  }
  if (ftruncate(Fd_, size) != 0) RaiseIoError("Resize", errno);
  FileSize_ = size;
}

void TFileStream::Reserve(int64_t end) {
  int64_t size = end + std::clamp(end / 8, kMinReserve, kMaxReserve);
  size = (size + kPageSize - 1) / kPageSize * kPageSize;
  // The reserve is written as zeros: a full disk is an error here rather than a fatal fault
  // later, when a page of the mapping is first written, and the pages it makes are already
  // in the page cache and dirty, so writing them through the mapping costs least. When the
  // disk has too little room for the reserve, what was written goes again and the file grows
  // by what the write itself needs.
  const int64_t oldSize = FileSize_;
  int error = 0;
  if (NoRoomForReserve_) size = end;
  if (!WriteZeros(oldSize, size, error)) {
    const bool gaveBack = ftruncate(Fd_, oldSize) == 0;
    if (!gaveBack || !IsSpaceError(error) || !WriteZeros(oldSize, end, error)) {
      // The first failure is the one reported; zeros left past the end are no records.
      (void)!ftruncate(Fd_, oldSize);
      RaiseIoError("Write", error);
    }
    size = end;
    NoRoomForReserve_ = true;
  }
  FileSize_ = size;
  MapFile();
  // Windows wholly inside the reserve need no populating.
  const size_t first = static_cast<size_t>((oldSize + kWriteWindow - 1) / kWriteWindow);
  const size_t last = static_cast<size_t>(size / kWriteWindow);  // windows before this are whole
  if (Writable_.size() < last) Writable_.resize(last, false);
  for (size_t w = first; w < last; ++w) Writable_[w] = true;
}

bool TFileStream::WriteZeros(int64_t from, int64_t to, int& error) {
  static const uint8_t kZeros[1 << 16] = {};
  for (int64_t at = from; at < to;) {
    const ssize_t n = ::pwrite(Fd_, kZeros, static_cast<size_t>(std::min<int64_t>(sizeof kZeros, to - at)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    at += n;
  }
  return true;
}

void TFileStream::Preallocate(int64_t end) {
  if (Caching_) {
    if (end > FileSize_) Reserve(end);
    return;
  }
  const int64_t size = Size();
  if (end <= size) return;
  if (fallocate(Fd_, FALLOC_FL_KEEP_SIZE, size, end - size) == 0) return;
  const int error = errno;
  // A file system without the call leaves the writes themselves to report a full disk.
  if (IsSpaceError(error)) RaiseIoError("Write", error);
}

void TFileStream::MapFile() {
  if (FileSize_ == MapLength_) return;
  if (FileSize_ <= 0) {
    Unmap();
    return;
  }
  void* map = Map_ ? mremap(Map_, static_cast<size_t>(MapLength_), static_cast<size_t>(FileSize_), MREMAP_MAYMOVE)
                   : mmap(nullptr, static_cast<size_t>(FileSize_), PROT_READ | PROT_WRITE, MAP_SHARED, Fd_, 0);
  if (map == MAP_FAILED) {
    int error = errno;
    Unmap();
    RaiseIoError("Map", error);
  }
  // The window that held the old end was made writable only up to it.
  size_t partial = static_cast<size_t>(MapLength_ / kWriteWindow);
  if (MapLength_ % kWriteWindow != 0 && partial < Writable_.size()) Writable_[partial] = false;
  Map_ = static_cast<uint8_t*>(map);
  MapLength_ = FileSize_;
}

void TFileStream::Unmap() {
  if (Map_) munmap(Map_, static_cast<size_t>(MapLength_));
  Map_ = nullptr;
  MapLength_ = 0;
  Writable_.clear();
}

void TFileStream::PrepareWrite(int64_t offset, int64_t end) {
  const size_t first = static_cast<size_t>(offset / kWriteWindow);
  const size_t last = static_cast<size_t>((end - 1) / kWriteWindow);
  if (Writable_.size() <= last) Writable_.resize(last + 1, false);
  for (size_t w = first; w <= last; ++w) {
    if (Writable_[w]) continue;
    const int64_t start = static_cast<int64_t>(w) * kWriteWindow;
    const int64_t length = std::min(kWriteWindow, MapLength_ - start);
    if (madvise(Map_ + start, static_cast<size_t>(length), MADV_POPULATE_WRITE) != 0) {
      int error = errno;
      // EINVAL: the kernel cannot populate; the pages fault in one by one instead. EFAULT: a
      // page could not be made writable, which the write itself would take as a fatal signal.
      if (error == EFAULT) RaiseIoError("Write", ENOSPC);
      if (error != EINVAL && error != EINTR && error != EAGAIN) RaiseIoError("Write", error);
    }
    Writable_[w] = true;
  }
}

int32_t TFileStream::ReadDirect(int64_t offset, void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(Fd_, out + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIoError("Read", errno);
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

void TFileStream::WriteDirect(int64_t offset, const void* buffer, size_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(Fd_, in + done, count - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIoError("Write", errno);
    }
    done += static_cast<size_t>(n);
  }
}

int32_t TFileStream::ReadAt(int64_t offset, void* buffer, int32_t count) {
  if (offset < 0 || count <= 0) return 0;
  if (!Caching_) return ReadDirect(offset, buffer, count);
  int64_t end = std::min(offset + count, KnownSize_);
  if (offset >= end) return 0;
  if (end - offset >= kCopyThroughKernel) return ReadDirect(offset, buffer, static_cast<int32_t>(end - offset));
  if (end > MapLength_) MapFile();
  std::memcpy(buffer, Map_ + offset, static_cast<size_t>(end - offset));
  return static_cast<int32_t>(end - offset);
}

int32_t TFileStream::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (offset < 0) throw EStreamError(Format("Write before the start of file %s", Name_.c_str()));
  if (count <= 0) return 0;
  if (!Caching_) {
    WriteDirect(offset, buffer, static_cast<size_t>(count));
    return count;
  }
  const int64_t end = offset + count;
  if (end > FileSize_) Reserve(end);
  if (count >= kCopyThroughKernel) {
    // Within the file (the reserve covers it): the kernel copies into the page cache itself.
    WriteDirect(offset, buffer, static_cast<size_t>(count));
    KnownSize_ = std::max(KnownSize_, end);
    return count;
  }
  if (end > MapLength_) MapFile();
  PrepareWrite(offset, end);
  std::memcpy(Map_ + offset, buffer, static_cast<size_t>(count));
  KnownSize_ = std::max(KnownSize_, end);
  return count;
}

void TFileStream::Flush() {
  if (Caching_ && FileSize_ > KnownSize_) TruncateFile(KnownSize_);
}

void TFileStream::Sync() {
  Flush();
  if (fdatasync(Fd_) != 0) RaiseIoError("Sync", errno);
}

void TFileStream::SetCaching(bool on) {
  if (on == Caching_) return;
  if (on) {
    Caching_ = false;
    KnownSize_ = Size();
    FileSize_ = KnownSize_;
    Caching_ = true;
  } else {
    Flush();
    Unmap();
    Caching_ = false;
    NoRoomForReserve_ = false;
  }
}

TLockResult TFileStream::LockRange(uint64_t offset, uint64_t length) {
  int error = 0;
  if (SetOfdLock(Fd_, F_WRLCK, static_cast<int64_t>(offset), static_cast<int64_t>(length), &error))
    return TLockResult::lrLocked;
  return error == EAGAIN || error == EACCES ? TLockResult::lrViolation : TLockResult::lrFailed;
}

bool TFileStream::UnlockRange(uint64_t offset, uint64_t length) {
  int error = 0;
  return SetOfdLock(Fd_, F_UNLCK, static_cast<int64_t>(offset), static_cast<int64_t>(length), &error);
}
