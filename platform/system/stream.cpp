/*
 * Read and Write call ReadAt/WriteAt at the current position and advance it only by a positive
 * count, so kReadLocked leaves the position where it was.
 */
#include "platform/system/stream.h"

#include <vector>

int32_t TStream::Read(void* buffer, int32_t count) {
  int32_t n = ReadAt(Position_, buffer, count);
  if (n > 0) Position_ += n;
  return n;
}

int32_t TStream::Write(const void* buffer, int32_t count) {
  int32_t n = WriteAt(Position_, buffer, count);
  if (n > 0) Position_ += n;
  return n;
}

void TStream::CopyAllFrom(TStream& source) {
  SetSize(0);
  // Copies in 65536-byte chunks and stops at the first read that returns 0 or kReadLocked.
  std::vector<uint8_t> chunk(1 << 16);
  int64_t offset = 0;
  for (;;) {
    int32_t n = source.ReadAt(offset, chunk.data(), static_cast<int32_t>(chunk.size()));
    if (n <= 0) break;
    WriteAt(offset, chunk.data(), n);
    offset += n;
  }
  Seek(0);
}
