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
// text; the rest of the last block blanks. On reading, each memo's first block decides; in a
// dBase IV-style file a memo without the mark also ends where another memo's mark begins, so
// that a memo whose mark was lost never runs on through the memos after it.
//
// Other programs take the layout of a table's memos from the table's version byte (0x83
// dBase III, 0x8B dBase IV), not from byte 16 of this file: the table passes that announcement
// in (AnnouncedStyle), and memos are written in it.
//
// Durability as every memo file keeps it (dbf_memofile.h).
//
// Invariants: while open, RecordLength() is B (a positive multiple of 128), the header copy is
// the whole block 0 and BlockBuffer holds B + 16 bytes. Memo reads never go past the end of
// the file, whatever lengths the file claims.
#pragma once

#include <optional>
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

  // The style memos are written in.
  TMemoStyle MemoStyle() const override { return MemoStyle_; }
  // Style written into a file this object creates. dBase III tables get dBase III-style memo
  // files (block size 512), which is what their readers expect.
  TMemoStyle NewMemoStyle = msDBase4;
  // The style the table's version byte announces to other programs, when it announces one:
  // memos are written in it whatever byte 16 says (dBase III memos only where the blocks are
  // the 512 bytes that layout has).
  std::optional<TMemoStyle> AnnouncedStyle;
  // A memo that the dBase III style cannot hold (it holds 1A 1A, ends in 1A or begins like a
  // dBase IV memo) is written in the dBase IV style, which its mark tells readers, instead of
  // being refused: set for the new memo file of a rewrite, which must take every memo the
  // table holds.
  bool UnfitMemosAsDBase4 = false;
  int32_t NextFreeBlock() const override;

 private:
  TMemoStyle MemoStyle_ = msDBase4;
  TMemoStyle FileStyle_ = msDBase4;  // as byte 16 says
  std::vector<uint8_t> BlockBuffer_;
};
