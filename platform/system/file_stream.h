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
// only for writable streams) the stream maps the file into memory (a shared mapping: the page
// cache itself) and tracks its size itself. Reads and writes are memory copies (large ones
// copied by the kernel, pread/pwrite, which spares mapping every page); nothing is
// gathered in the process, so every write has reached the operating system when WriteAt
// returns and survives the death of the process. To append without a system call per write,
// the file is extended ahead of the stream's size in chunks (the reserve, zero bytes between
// Size() and the file's end); Flush, SetCaching(false), SetSize and close cut the file back to
// Size(). A process killed while appending leaves its reserve behind as zero bytes at the end
// of the file, which the owners of the format recognise and give back on their next open.
// The reserve is written as zeros (so a full disk is an error, not a fault in the mapping); when
// the disk has room for the write but not for the reserve, the file grows by the write alone.
// Pages that were in the file before are made writable a window at a time (MADV_POPULATE_WRITE
// where the kernel has it), which costs far less than a page fault per page.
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
  void NoteRenamed(const std::string& name) override { Name_ = name; }
  int64_t Size() override;
  void SetSize(int64_t size) override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override;
  TLockResult LockRange(uint64_t offset, uint64_t length) override;
  bool UnlockRange(uint64_t offset, uint64_t length) override;
  void Flush() override;
  void Sync() override;

  void SetCaching(bool on) override;
  // Caching: makes the reserve reach `end`; otherwise the file system sets the blocks aside
  // past the end of the file (fallocate, keeping the size).
  void Preallocate(int64_t end) override;
  bool Caching() const { return Caching_; }
  TFileIdentity Identity() override;

 private:
  int32_t ReadDirect(int64_t offset, void* buffer, int32_t count);
  void WriteDirect(int64_t offset, const void* buffer, size_t count);
  // Writes zero bytes over [from, to); false with `error` set when a write fails.
  bool WriteZeros(int64_t from, int64_t to, int& error);
  // Makes the file at least `end` bytes long, with a reserve beyond it, and maps all of it.
  void Reserve(int64_t end);
  // Cuts the file to `size` bytes, keeping the mapping inside the file.
  void TruncateFile(int64_t size);
  // Maps the whole file (FileSize_ bytes); unmaps when it is empty.
  void MapFile();
  void Unmap();
  // Makes the pages of [offset, end) writable a window at a time (see Caching above).
  void PrepareWrite(int64_t offset, int64_t end);
  [[noreturn]] void RaiseIoError(const char* what, int error) const;

  std::string Name_;
  int Fd_ = -1;
  bool Caching_ = false;
  int64_t KnownSize_ = 0;         // the stream's size while caching
  int64_t FileSize_ = 0;          // the file's size while caching: KnownSize_ plus the reserve
  uint8_t* Map_ = nullptr;        // the file's first MapLength_ bytes, while caching
  int64_t MapLength_ = 0;
  std::vector<bool> Writable_;    // windows of the mapping already made writable
  bool NoRoomForReserve_ = false;  // the reserve failed once: writes go without it
};
