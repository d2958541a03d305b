#include "dbf/dbf_memo.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbf/dbf_endian.h"
#include "dbf/dbf_str.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {
constexpr int32_t kDBase3BlockSize = 512;
constexpr int kNextFreeOffset = 0;
constexpr int kStyleOffset = 16;
constexpr int kBlockSizeOffset = 20;
constexpr uint8_t kDBase4Mark[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr uint8_t kEof = 0x1A;

// Whether a dBase III memo reads back as `data`: it ends at the first 1A 1A, so the data may
// hold no 1A 1A and may not end in 1A (which would join the terminator); and it may not begin
// with the mark of a dBase IV memo, which readers go by.
bool FitsDBase3Memo(const uint8_t* data, size_t size) {
  if (size >= sizeof kDBase4Mark && std::memcmp(data, kDBase4Mark, sizeof kDBase4Mark) == 0) return false;
  if (size > 0 && data[size - 1] == kEof) return false;
  for (size_t i = 0; i + 1 < size; ++i)
    if (data[i] == kEof && data[i + 1] == kEof) return false;
  return true;
}
}  // namespace

TDbtFile::~TDbtFile() {
  try {
    CloseMemo();
  } catch (const Exception&) {
  }
}

int32_t TDbtFile::NextFreeBlock() const {
  return HeaderLength() >= 4 ? static_cast<int32_t>(GetLE32(HeaderBuffer() + kNextFreeOffset)) : 0;
}

void TDbtFile::OpenMemo() {
  if (IsOpen_) return;
  OpenStorage();
  SetHeaderLength(kDBase3BlockSize);
  FileStyle_ = HeaderBuffer()[kStyleOffset] == 3 ? msDBase3 : msDBase4;
  SetSymbolicLocks(false);
  if (ModeCreatesFile()) {
    PutLE32(HeaderBuffer() + kNextFreeOffset, 1);
    PutLE16(HeaderBuffer() + kBlockSizeOffset, static_cast<uint16_t>(NewBlockSize));
    if (NewMemoStyle == msDBase3) {
      // dBase III memo files have 512-byte blocks, whatever block size was asked for.
      PutLE16(HeaderBuffer() + kBlockSizeOffset, kDBase3BlockSize);
      HeaderBuffer()[kStyleOffset] = 3;
      FileStyle_ = msDBase3;
    }
    CommitHeader();
  }
  int32_t blockSize = FileStyle_ == msDBase3 ? kDBase3BlockSize : GetLE16(HeaderBuffer() + kBlockSizeOffset);
  if (blockSize == 0 || blockSize % 128 != 0) {
    PutLE16(HeaderBuffer() + kBlockSizeOffset, kDBase3BlockSize);
    blockSize = kDBase3BlockSize;
  }
  MemoStyle_ = FileStyle_;
  if (AnnouncedStyle && *AnnouncedStyle != msFoxPro && (*AnnouncedStyle == msDBase4 || blockSize == kDBase3BlockSize))
    MemoStyle_ = *AnnouncedStyle;
  SetRecordLength(blockSize);
  BlockBuffer_.assign(static_cast<size_t>(blockSize) + 16, 0);
  if (blockSize != kDBase3BlockSize) {
    // A header block longer than the file would read back as zeros and lose the next free
    // number and the block size: keep the first 512 bytes across the change.
    std::vector<uint8_t> first(HeaderBuffer(), HeaderBuffer() + kDBase3BlockSize);
    bool dirty = ModeCreatesFile();
    SetHeaderLength(blockSize);
    if (Stream()->Size() < blockSize) {
      std::memcpy(HeaderBuffer(), first.data(), first.size());
      if (dirty) CommitHeader();
    }
  }
  if (Mode() == amExclusive) GiveBackReserve(static_cast<int64_t>(static_cast<uint32_t>(NextFreeBlock())) * blockSize);
  IsOpen_ = true;
}

void TDbtFile::CloseMemo() {
  if (!IsOpen_) return;
  IsOpen_ = false;
  BlockBuffer_.clear();
  CloseStorage();
}

void TDbtFile::LoadMemo(int32_t block, TStream& stream) {
  const int32_t blockSize = RecordLength();
  if (block <= 0 || blockSize <= 0 || !IsStorageOpen()) return;
  stream.SetSize(0);
  stream.Seek(0);
  const int64_t fileSize = Stream()->Size();
  int64_t offset = OffsetOfPage(block);
  uint8_t* buffer = BlockBuffer_.data();
  int32_t got = FetchPage(block, buffer);
  if (got > 0 && std::memcmp(buffer, kDBase4Mark, 4) == 0) {
    // dBase IV layout: the stored length counts the 8 header bytes; never read past the file.
    int64_t remaining = static_cast<int64_t>(GetLE32(buffer + 4)) - 8;
    remaining = std::min(remaining, fileSize - offset - 8);
    int32_t at = 8;
    while (remaining > 0) {
      int32_t n = static_cast<int32_t>(std::min<int64_t>(remaining, blockSize - at));
      stream.Write(buffer + at, n);
      remaining -= n;
      if (remaining > 0) {
        if (block == std::numeric_limits<int32_t>::max()) break;
        FetchPage(++block, buffer);
        at = 0;
      }
    }
  } else {
    // dBase III layout: up to the first 1A 1A, which may straddle two blocks; a memo without
    // terminator ends at the end of the file. In a dBase IV-style file it also ends where the
    // mark of another memo begins, wherever that lies: a memo whose own mark was lost (or whose
    // blocks were shifted) is read to its own extent, not through every memo after it.
    const bool bounded = FileStyle_ == msDBase4;
    std::vector<uint8_t> text;
    while (got > 0) {
      const size_t from = text.size();
      text.insert(text.end(), buffer, buffer + got);
      size_t end = text.size();
      for (size_t i = from > 0 ? from - 1 : 0; i + 1 < text.size(); ++i)
        if (text[i] == kEof && text[i + 1] == kEof) {
          end = i;
          break;
        }
      if (bounded)
        for (size_t i = from >= 3 ? from - 3 : 1; i + sizeof kDBase4Mark <= end; ++i)
          if (std::memcmp(text.data() + i, kDBase4Mark, sizeof kDBase4Mark) == 0) {
            end = i;
            break;
          }
      if (end < text.size()) {
        text.resize(end);
        break;
      }
      if (got < blockSize) break;  // the file ends inside this block
      if (block == std::numeric_limits<int32_t>::max()) break;
      got = FetchPage(++block, buffer);
    }
    for (size_t at = 0; at < text.size();) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size() - at, size_t{1} << 30));
      stream.Write(text.data() + at, n);
      at += static_cast<size_t>(n);
    }
  }
  stream.Seek(0);
}

void TDbtFile::StoreMemo(int32_t& block, int32_t oldLength, TStream& stream) {
  const int64_t size = stream.Size();
  if (size <= 0) {
    block = 0;
    return;
  }
  const int32_t blockSize = RecordLength();
  // Room for either layout around the data: [dBase IV block header] data [dBase III terminator].
  constexpr int32_t kRoom = 8 + 2;
  if (size + kRoom > std::numeric_limits<int32_t>::max())
    throw EStreamError(Format(DbfStr::MemoTooLarge, FileName().c_str()));
  std::vector<uint8_t> room(static_cast<size_t>(size + kRoom), kEof);
  uint8_t* data = room.data() + 8;
  stream.Seek(0);
  if (stream.Read(data, static_cast<int32_t>(size)) != size)
    throw EStreamError(Format(DbfStr::MemoNotReadable, FileName().c_str()));
  // Data that a dBase III memo cannot hold is refused before anything is written (or, where
  // allowed, written in the dBase IV style).
  TMemoStyle style = MemoStyle_;
  if (style == msDBase3 && !FitsDBase3Memo(data, static_cast<size_t>(size))) {
    if (!UnfitMemosAsDBase4) throw EDbfError(Format(DbfStr::MemoNotStorable, FileName().c_str()));
    style = msDBase4;
  }
  const int32_t head = style == msDBase4 ? 8 : 0;
  const int32_t tail = style == msDBase3 ? 2 : 0;
  const uint8_t* bytes = data - head;
  const size_t length = static_cast<size_t>(head + size + tail);
  if (head) {
    std::memcpy(data - 8, kDBase4Mark, 4);
    PutLE32(data - 4, static_cast<uint32_t>(size + 8));
  }
  const int64_t needed = (static_cast<int64_t>(length) + blockSize - 1) / blockSize;
  const int64_t held = (std::max(oldLength, 0) + static_cast<int64_t>(blockSize) - 1) / blockSize;
  // New blocks when the memo outgrows its old ones (or had none); otherwise in place.
  const bool fresh = needed > held || block <= 0;
  TPageLockHold lock(*this, 0, false);
  if (fresh) {
    lock.Hold(0, AcquirePageLock(0, true));
    if (UsesLocks()) ReadAt(HeaderBuffer(), 4, HeaderStart());  // another process may have allocated
    // New memos go to the first block after the end of the file. In a sound file the header's
    // next free number says just that (it is kept up to date below); a damaged one pointing into
    // existing memos (which it would overwrite) or far past the end (which would grow the file
    // without bound) is not followed. Blocks a killed writer had reserved past its last memo are
    // past the end as well, so no block is ever handed out twice.
    const int64_t next = std::max<int64_t>(1, (Stream()->Size() + blockSize - 1) / blockSize);
    if (next + needed > std::numeric_limits<int32_t>::max())
      throw EStreamError(Format(DbfStr::MemoFileFull, FileName().c_str()));
    block = static_cast<int32_t>(next);
  }

  uint8_t* buffer = BlockBuffer_.data();
  for (int64_t k = 0; k < needed; ++k) {
    size_t from = static_cast<size_t>(k * blockSize);
    size_t n = std::min(length - from, static_cast<size_t>(blockSize));
    std::memset(buffer, ' ', static_cast<size_t>(blockSize));
    std::memcpy(buffer, bytes + from, n);
    StorePage(block + static_cast<int32_t>(k), buffer);
  }

  if (fresh) {
    // Other programs allocate from the header's number: it reaches the file at once, in every
    // mode, after the memo itself.
    uint8_t next[4];
    PutLE32(next, static_cast<uint32_t>(block + needed));
    std::memcpy(HeaderBuffer() + kNextFreeOffset, next, 4);
    WriteAt(next, 4, HeaderStart() + kNextFreeOffset);
    lock.Release();
  }
}
