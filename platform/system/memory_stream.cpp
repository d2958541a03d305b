/*
 * Keeps a TMemoryStream's bytes in one vector: reads copy out only what lies before the end, and
 * writes grow the vector to fit.
 */
#include "platform/system/memory_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/system/exceptions.h"

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Stream size cannot be negative");
  Bytes_.resize(static_cast<size_t>(size));
}

int32_t TMemoryStream::ReadAt(int64_t offset, void* buffer, int32_t count) {
  if (offset < 0 || count <= 0 || offset >= Size()) return 0;
  // A read at the end comes back short: size 10, offset 8 and count 5 copy 2 bytes.
  int64_t n = std::min<int64_t>(count, Size() - offset);
  std::memcpy(buffer, Bytes_.data() + offset, static_cast<size_t>(n));
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (offset < 0) throw EStreamError("Stream write before its start");
  if (count <= 0) return 0;
  size_t end = static_cast<size_t>(offset) + static_cast<size_t>(count);
  // A write past the end grows the vector first, and resize fills any gap before the offset with
  // zeros.
  if (end > Bytes_.size()) Bytes_.resize(end);
  std::memcpy(Bytes_.data() + offset, buffer, static_cast<size_t>(count));
  return count;
}
