// Byte streams: the one interface through which the engine reads, writes, sizes and locks
// its files.
//
// A stream has a current position for sequential Read/Write and positional ReadAt/WriteAt
// that leave the position alone. Failures of the underlying storage raise EStreamError naming
// the stream; reading past the end is not a failure (fewer bytes come back).
//
// Byte-range locks are exclusive and never wait. They belong to the stream object (an
// open-file description for files), so two stream objects on one file conflict exactly as two
// processes do. Streams without a sharing concept (memory) grant every lock.
#pragma once

#include <cstdint>
#include <string>

// Which file a stream or a name refers to: the device and file number of the file system. A
// stream without a file (memory) has none (all zero).
struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Node = 0;
  bool operator==(const TFileIdentity&) const = default;
};

enum class TLockResult : uint8_t {
  lrLocked,     // the range is now held
  lrViolation,  // another holder has the range (the platform's lock violation)
  lrFailed,     // any other failure
};

class TStream {
 public:
  // ReadAt's answer when the range is held by another process's mandatory lock.
  static constexpr int32_t kReadLocked = -1;

  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  virtual const std::string& Name() const = 0;
  // The file behind the stream was given `name` (renamed while open): errors name it from now on.
  virtual void NoteRenamed(const std::string& name) { (void)name; }

  // Current size in bytes.
  virtual int64_t Size() = 0;
  // Cuts or extends (with zeros) to `size` bytes; the position is not moved.
  virtual void SetSize(int64_t size) = 0;

  // Reads up to `count` bytes at `offset`; returns the number read (0 at or past the end),
  // or kReadLocked.
  virtual int32_t ReadAt(int64_t offset, void* buffer, int32_t count) = 0;
  // Writes `count` bytes at `offset`, extending the stream as needed; returns the number written.
  virtual int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) = 0;

  virtual TLockResult LockRange(uint64_t offset, uint64_t length) {
    (void)offset;
    (void)length;
    return TLockResult::lrLocked;
  }
  virtual bool UnlockRange(uint64_t offset, uint64_t length) {
    (void)offset;
    (void)length;
    return true;
  }

  // Gives back whatever the stream holds beyond its size (space reserved for appends), so
  // that the storage is exactly Size() bytes. Every write has reached the operating system
  // by the time it returns, so a killed process loses nothing that was written; Flush is
  // about the storage's size, not about durability.
  virtual void Flush() {}
  // Flush, then makes the contents survive a power cut (waits until they are on the disk).
  virtual void Sync() { Flush(); }
  // Asks the stream to map its storage into memory; only sound while no other process can
  // write the storage. Streams that cannot map ignore it.
  virtual void SetCaching(bool on) { (void)on; }
  // Takes the disk space that writes up to `end` bytes need, without changing the size, so that
  // a change that must not stop half way can fail for want of space before it writes anything.
  // Raises EStreamError naming the cause when the space cannot be had; storage that cannot set
  // space aside (memory, a file system without the call) does nothing.
  virtual void Preallocate(int64_t end) { (void)end; }
  // The file the stream is open on, whatever names it has been given since.
  virtual TFileIdentity Identity() { return {}; }

  int64_t Position() const { return Position_; }
  void Seek(int64_t position) { Position_ = position; }

  // Sequential forms over ReadAt/WriteAt; they advance the position by what was transferred.
  int32_t Read(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count);

  // Copies the whole of `source` into this stream from its start, replacing the contents.
  void CopyAllFrom(TStream& source);

 private:
  int64_t Position_ = 0;
};
