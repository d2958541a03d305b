// A stream over an operating-system file, with the sharing rules and byte-range locks the
// engine's access modes rely on.
//
// Sharing. POSIX has no share modes, so they are emulated with an open-file-description lock
// (F_OFD_SETLK) on one marker byte far beyond any record lock (kShareMarkerOffset):
//   - a writable open that lets others write (shDenyNone) holds a read lock on the marker;
//   - a writable open that denies others writing (shDenyWrite) holds a write lock on it;
//   - a read-only open takes no marker lock (it lets everybody read and write).
// A conflicting open fails with EFOpenError "Cannot open file <name>". All engine processes
// must use these streams: the locks are advisory.
//
// Record locks are OFD write locks on 64-bit ranges, never waiting. OFD locks belong to the
// open file description, not to the process, so two stream objects on one file conflict even
// inside one process, and closing one stream never drops the locks of another.
//
// Caching. With SetCaching(true) (only sound while no other process can write the file, and
// only for writable streams) the stream maps the file into memory and tracks its size itself:
// reads and writes inside the mapped part are plain memory copies on the shared page cache (so
// other readers see them at once), and writes past it (appends) are gathered into one system
// call per megabyte. Gathered writes are flushed before any read that overlaps them, before the
// mapping grows, before a resize, on Flush, on SetCaching(false) and on close, so the stream's
// own readers always see its writes. The mapping never covers bytes past the end of the file.
#pragma once

#include <vector>

#include "platform/system/stream.h"

enum class TFileMode : uint8_t { fmOpenRead, fmOpenReadWrite, fmCreate };
enum class TShareMode : uint8_t { shDenyWrite, shDenyNone };

class TFileStream : public TStream {
 public:
  static constexpr int64_t kShareMarkerOffset = int64_t{1} << 62;

  // fmCreate creates the file when it is missing (it is not truncated: callers size it).
  TFileStream(const std::string& name, TFileMode mode, TShareMode share);
  ~TFileStream() override;

  const std::string& Name() const override { return Name_; }
  int64_t Size() override;
  void SetSize(int64_t size) override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override;
  TLockResult LockRange(uint64_t offset, uint64_t length) override;
  bool UnlockRange(uint64_t offset, uint64_t length) override;
  void Flush() override;

  void SetCaching(bool on) override;
  bool Caching() const { return Caching_; }

 private:
  int32_t ReadDirect(int64_t offset, void* buffer, int32_t count);
  void WriteDirect(int64_t offset, const void* buffer, size_t count);
  void FlushPending();
  // Maps [0, size) of the file (size must not exceed the file); unmaps for 0.
  void MapTo(int64_t size);
  void Unmap();
  [[noreturn]] void RaiseIoError(const char* what, int error) const;

  std::string Name_;
  int Fd_ = -1;
  bool Caching_ = false;
  int64_t KnownSize_ = 0;           // valid while caching
  uint8_t* Map_ = nullptr;          // the file's first MapLength_ bytes, while caching
  int64_t MapLength_ = 0;
  std::vector<uint8_t> Pending_;    // writes past the mapping not yet made, from PendingOffset_
  int64_t PendingOffset_ = 0;
};
