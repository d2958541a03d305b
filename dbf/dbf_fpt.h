// TFptFile: the FoxPro memo file (.fpt) that holds the memo, general, picture and blob fields of
// FoxPro-layout tables (dbf_foxpro.h).
//
// The file is a 512-byte header followed by blocks of B bytes; block n starts at n * B, so the
// first block after the header is ceil(512 / B). A memo occupies consecutive blocks from its
// first block. All integers are big-endian.
//
// Header:
//   OFFSET SIZE MEANING
//        0    4 next free block number
//        6    2 block size B (any size from 1; 0 is read as 64)
//    other      zero
//
// Memo, at the start of its first block:
//   OFFSET SIZE MEANING
//        0    4 block type: 0 picture, 1 text (memo), 2 object (general)
//        4    4 length of the data
//        8    .. the data, running on through the following blocks; the rest of the last block
//               zeros
//
// Durability as every memo file keeps it (dbf_memofile.h). A memo is written with one write,
// its block header first; a memo that fits the blocks it had is rewritten in place.
//
// Invariants while open: RecordLength() is B (at least 1), the header copy is the 512-byte
// header, pages are addressed from the start of the file (block n is page n). Reads never go
// past the end of the file, and no memo is ever written into the header.
#pragma once

#include "dbf/dbf_memofile.h"

class TFptFile : public TMemoFile {
 public:
  explicit TFptFile(std::string fileName) : TMemoFile(std::move(fileName)) { NewBlockSize = kDefaultBlockSize; }
  ~TFptFile() override;

  void OpenMemo() override;
  void CloseMemo() override;
  void LoadMemo(int32_t block, TStream& stream) override;
  // Stores the stream as a text memo.
  void StoreMemo(int32_t& block, int32_t oldLength, TStream& stream) override;
  uint32_t MemoType(int32_t block) override;
  void StoreTypedMemo(int32_t& block, int32_t oldLength, TStream& stream, uint32_t type) override;
  TMemoStyle MemoStyle() const override { return msFoxPro; }
  int32_t NextFreeBlock() const override;

  static constexpr int32_t kHeaderSize = 512;
  static constexpr int32_t kDefaultBlockSize = 64;

 private:
  // The first block after the header.
  int32_t FirstBlock() const;
  // The memo's byte offset in the file.
  int64_t OffsetOfBlock(int32_t block) const { return static_cast<int64_t>(block) * BlockSize(); }
};

// The block type FoxPro gives a memo of a field of type `letter` (P picture, G object, others
// text).
uint32_t FoxProMemoType(char letter);
