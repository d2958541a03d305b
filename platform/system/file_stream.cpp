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

// Appends are gathered up to this many bytes per system call.
constexpr size_t kPendingLimit = 1024 * 1024;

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
      throw EFOpenError(Format("Cannot open file %s", name.c_str()));
    }
  }
}

TFileStream::~TFileStream() {
  if (Fd_ < 0) return;
  try {
    FlushPending();
  } catch (const Exception&) {
    // A destructor cannot report; owners call Flush first so that errors surface there.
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

void TFileStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError(Format("Invalid size for file %s", Name_.c_str()));
  FlushPending();
  if (size < MapLength_) Unmap();  // no mapped page may lie past the end of the file
  if (ftruncate(Fd_, size) != 0) RaiseIoError("Resize", errno);
  KnownSize_ = size;
}

void TFileStream::MapTo(int64_t size) {
  if (size == MapLength_) return;
  if (size <= 0) {
    Unmap();
    return;
  }
  void* map = Map_ ? mremap(Map_, static_cast<size_t>(MapLength_), static_cast<size_t>(size), MREMAP_MAYMOVE)
                   : mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, Fd_, 0);
  if (map == MAP_FAILED) {
    int error = errno;
    Unmap();
    RaiseIoError("Map", error);
  }
  Map_ = static_cast<uint8_t*>(map);
  MapLength_ = size;
}

void TFileStream::Unmap() {
  if (Map_) munmap(Map_, static_cast<size_t>(MapLength_));
  Map_ = nullptr;
  MapLength_ = 0;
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
  if (end > MapLength_) {
    FlushPending();  // the file now holds every byte up to KnownSize_
    MapTo(KnownSize_);
  }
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
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const int32_t total = count;
  KnownSize_ = std::max(KnownSize_, offset + count);
  if (offset < MapLength_) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, MapLength_ - offset));
    std::memcpy(Map_ + offset, bytes, static_cast<size_t>(n));
    offset += n;
    bytes += n;
    count -= n;
    if (count == 0) return total;
  }
  int64_t pendingEnd = PendingOffset_ + static_cast<int64_t>(Pending_.size());
  bool joins = !Pending_.empty() && offset >= PendingOffset_ && offset <= pendingEnd;
  if (!joins) {
    FlushPending();
    PendingOffset_ = offset;
  }
  size_t at = static_cast<size_t>(offset - PendingOffset_);
  if (at + static_cast<size_t>(count) > Pending_.size()) Pending_.resize(at + static_cast<size_t>(count));
  std::memcpy(Pending_.data() + at, bytes, static_cast<size_t>(count));
  if (Pending_.size() >= kPendingLimit) FlushPending();
  return total;
}

void TFileStream::FlushPending() {
  if (Pending_.empty()) return;
  // Clear first: a failed write must not be retried from a destructor with stale bytes.
  std::vector<uint8_t> bytes;
  bytes.swap(Pending_);
  WriteDirect(PendingOffset_, bytes.data(), bytes.size());
  bytes.clear();
  Pending_.swap(bytes);  // keep the capacity for the next batch
}

void TFileStream::Flush() { FlushPending(); }

void TFileStream::SetCaching(bool on) {
  if (on == Caching_) return;
  if (on) {
    Caching_ = false;
    KnownSize_ = Size();
    Caching_ = true;
  } else {
    FlushPending();
    Unmap();
    Caching_ = false;
    Pending_.clear();
    Pending_.shrink_to_fit();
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
