// TDbtFile: the memo file (.dbt) that holds the contents of memo, binary and graphic fields.
//
// The file is a sequence of blocks of B bytes; block 0 is the header, block n starts at
// n * B and is paged-file record n. A memo occupies consecutive blocks from its first block.
//
// Header (block 0), little-endian:
//   OFFSET SIZE MEANING
//        0    4 next free block number
//       16    1 3 = dBase III-style file; anything else dBase IV-style
//       20    2 block size B (dBase IV style)
//
// dBase III style (B = 512): text followed by 1A 1A, the rest of the last block blanks.
// dBase IV style: the first block starts FF FF 08 00 and a 32-bit length (text + 8), then the
// text; the rest of the last block blanks. On reading, each memo's first block decides.
//
// Durability as every memo file keeps it (dbf_memofile.h).
//
// Invariants: while open, RecordLength() is B (a positive multiple of 128), the header copy is
// the whole block 0 and BlockBuffer holds B + 16 bytes. Memo reads never go past the end of
// the file, whatever lengths the file claims.
#pragma once

#include <vector>

#include "dbf/dbf_memofile.h"

class TDbtFile : public TMemoFile {
 public:
  explicit TDbtFile(std::string fileName) : TMemoFile(std::move(fileName)) {}
  ~TDbtFile() override;

  void OpenMemo() override;
  void CloseMemo() override;
  void LoadMemo(int32_t block, TStream& stream) override;
  void StoreMemo(int32_t& block, int32_t oldLength, TStream& stream) override;

  TMemoStyle MemoStyle() const override { return MemoStyle_; }
  // Style written into a file this object creates. dBase III tables get dBase III-style memo
  // files (block size 512), which is what their readers expect.
  TMemoStyle NewMemoStyle = msDBase4;
  int32_t NextFreeBlock() const override;

 private:
  TMemoStyle MemoStyle_ = msDBase4;
  std::vector<uint8_t> BlockBuffer_;
};
