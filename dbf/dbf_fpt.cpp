#include "dbf/dbf_fpt.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "dbf/dbf_endian.h"
#include "dbf/dbf_str.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {
constexpr int kNextFreeOffset = 0;
constexpr int kBlockSizeOffset = 6;
constexpr int32_t kMemoHeaderSize = 8;  // type and length
constexpr int32_t kReadChunk = 1 << 20;
}  // namespace

uint32_t FoxProMemoType(char letter) {
  if (letter == 'P') return mbPicture;
  if (letter == 'G') return mbObject;
  return mbText;
}

TFptFile::~TFptFile() {
  try {
    CloseMemo();
  } catch (const Exception&) {
  }
}

int32_t TFptFile::NextFreeBlock() const {
  return HeaderLength() >= 4 ? static_cast<int32_t>(std::min<uint32_t>(GetBE32(HeaderBuffer() + kNextFreeOffset),
                                                                         std::numeric_limits<int32_t>::max()))
                             : 0;
}

int32_t TFptFile::FirstBlock() const { return (kHeaderSize + BlockSize() - 1) / BlockSize(); }

void TFptFile::OpenMemo() {
  if (IsOpen_) return;
  OpenStorage();
  SetRecordAddressing(false);
  SetHeaderLength(kHeaderSize);
  SetSymbolicLocks(false);
  if (ModeCreatesFile()) {
    const int32_t size = NewBlockSize >= 1 && NewBlockSize <= 0xFFFF ? NewBlockSize : kDefaultBlockSize;
    PutBE32(HeaderBuffer() + kNextFreeOffset, static_cast<uint32_t>((kHeaderSize + size - 1) / size));
    PutBE16(HeaderBuffer() + kBlockSizeOffset, static_cast<uint16_t>(size));
    CommitHeader();
    WriteBackHeader();  // the file holds its whole header from the start
  }
  int32_t blockSize = GetBE16(HeaderBuffer() + kBlockSizeOffset);
  if (blockSize == 0) blockSize = kDefaultBlockSize;
  SetRecordLength(blockSize);
  if (Mode() == amExclusive) GiveBackReserve(std::max<int64_t>(OffsetOfBlock(NextFreeBlock()), kHeaderSize));
  IsOpen_ = true;
}

void TFptFile::CloseMemo() {
  if (!IsOpen_) return;
  IsOpen_ = false;
  CloseStorage();
}

void TFptFile::LoadMemo(int32_t block, TStream& stream) {
  if (block <= 0 || !IsStorageOpen() || BlockSize() <= 0) return;
  stream.SetSize(0);
  stream.Seek(0);
  const int64_t offset = OffsetOfBlock(block);
  const int64_t fileSize = Stream()->Size();
  uint8_t head[kMemoHeaderSize];
  if (offset <= fileSize - kMemoHeaderSize && ReadAt(head, kMemoHeaderSize, offset) == kMemoHeaderSize) {
    // The stored length, but never past the end of the file.
    int64_t remaining = std::min<int64_t>(GetBE32(head + 4), fileSize - offset - kMemoHeaderSize);
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(remaining, 0), kReadChunk)));
    int64_t at = offset + kMemoHeaderSize;
    while (remaining > 0) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(remaining, kReadChunk));
      const int32_t got = ReadAt(chunk.data(), n, at);
      if (got <= 0) break;
      stream.Write(chunk.data(), got);
      remaining -= got;
      at += got;
    }
  }
  stream.Seek(0);
}

uint32_t TFptFile::MemoType(int32_t block) {
  uint8_t type[4];
  if (block <= 0 || ReadAt(type, 4, OffsetOfBlock(block)) != 4) return mbText;
  return GetBE32(type);
}

void TFptFile::StoreMemo(int32_t& block, int32_t oldLength, TStream& stream) {
  StoreTypedMemo(block, oldLength, stream, mbText);
}

void TFptFile::StoreTypedMemo(int32_t& block, int32_t oldLength, TStream& stream, uint32_t type) {
  const int64_t size = stream.Size();
  if (size <= 0) {
    block = 0;
    return;
  }
  const int64_t blockSize = BlockSize();
  // The whole memo goes out in one write of whole blocks.
  if (size + kMemoHeaderSize + blockSize > std::numeric_limits<int32_t>::max())
    throw EStreamError(Format(DbfStr::MemoTooLarge, FileName().c_str()));
  const int64_t needed = (size + kMemoHeaderSize + blockSize - 1) / blockSize;
  const int64_t held = oldLength > 0 ? (oldLength + kMemoHeaderSize + blockSize - 1) / blockSize : 0;
  // New blocks when the memo outgrows its old ones (or had none, or its number points into the
  // header); otherwise in place.
  const bool fresh = needed > held || block < FirstBlock();
  std::vector<uint8_t> bytes(static_cast<size_t>(needed * blockSize), 0);
  PutBE32(bytes.data(), type);
  PutBE32(bytes.data() + 4, static_cast<uint32_t>(size));
  stream.Seek(0);
  if (stream.Read(bytes.data() + kMemoHeaderSize, static_cast<int32_t>(size)) != size)
    throw EStreamError(Format(DbfStr::MemoNotReadable, FileName().c_str()));

  TPageLockHold lock(*this, 0, false);
  if (fresh) {
    lock.Hold(0, AcquirePageLock(0, true));
    if (UsesLocks()) ReadAt(HeaderBuffer(), kMemoHeaderSize, 0);  // another process may have allocated
    // New memos go to the first block after the end of the file (and after the header), not to
    // the header's next free number: a damaged number could point into existing memos, and
    // blocks a killed writer had reserved lie past the end as well.
    const int64_t next = std::max<int64_t>(FirstBlock(), (Stream()->Size() + blockSize - 1) / blockSize);
    if (next + needed > std::numeric_limits<int32_t>::max())
      throw EStreamError(Format(DbfStr::MemoFileFull, FileName().c_str()));
    block = static_cast<int32_t>(next);
  }
  WriteAt(bytes.data(), static_cast<int32_t>(bytes.size()), OffsetOfBlock(block));
  if (fresh) {
    // Other programs allocate from the header's number: it reaches the file at once, in every
    // mode, after the memo itself.
    uint8_t next[4];
    PutBE32(next, static_cast<uint32_t>(block + needed));
    std::memcpy(HeaderBuffer() + kNextFreeOffset, next, 4);
    WriteAt(next, 4, kNextFreeOffset);
    lock.Release();
  }
}
