/*
 * Shrinks a file back to a given end when only zero bytes lie past that end.
 */
#include "dbf/dbf_memofile.h"

#include <algorithm>
#include <vector>

void TMemoFile::GiveBackReserve(int64_t end) {
  const int64_t size = Stream()->Size();
  // An end inside block 0, or one not short of the file's size, changes nothing.
  if (end < BlockSize() || end >= size) return;
  std::vector<uint8_t> chunk(static_cast<size_t>(1 << 16));
  for (int64_t at = end; at < size; at += static_cast<int64_t>(chunk.size())) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), size - at));
    if (ReadAt(chunk.data(), n, at) != n) return;
    for (int32_t i = 0; i < n; ++i)
      if (chunk[static_cast<size_t>(i)] != 0) return;
  }
  Stream()->SetSize(end);
}
