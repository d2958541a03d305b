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
// Durability: a memo's blocks reach the operating system before StoreMemo returns, and the
// header's next free number is written to the file with every allocation (the caller writes
// the block number into its record after that). New memos go past the end of the file, so
// blocks a killed writer reserved (or wrote without recording) are never handed out again.
//
// Invariants: while open, RecordLength() is B (a positive multiple of 128), the header copy is
// the whole block 0 and BlockBuffer holds B + 16 bytes. Memo reads never go past the end of
// the file, whatever lengths the file claims.
#pragma once

#include <vector>

#include "dbf/dbf_pgfile.h"

enum TMemoStyle : uint8_t { msDBase3, msDBase4 };

class TDbtFile : public TPagedFile {
 public:
  explicit TDbtFile(std::string fileName) : TPagedFile(std::move(fileName)) {}
  ~TDbtFile() override;

  void OpenMemo();
  void CloseMemo();
  // Reads the memo at `block` into `stream` (emptied first, rewound at the end). Block 0 leaves
  // the stream untouched.
  void LoadMemo(int32_t block, TStream& stream);
  // Writes the stream's whole content as a memo. `block` is where the memo was (0 for none)
  // and on return where it is (0 for an empty stream); `oldLength` is the memo's byte length as
  // last read (0 when unknown).
  void StoreMemo(int32_t& block, int32_t oldLength, TStream& stream);

  TMemoStyle MemoStyle() const { return MemoStyle_; }
  // Block size and style written into a file this object creates. dBase III tables get
  // dBase III-style memo files (block size 512), which is what their readers expect.
  int32_t NewBlockSize = 512;
  TMemoStyle NewMemoStyle = msDBase4;
  bool IsOpen() const { return IsOpen_; }
  int32_t NextFreeBlock() const;

 private:
  void GiveBackReserve();

  TMemoStyle MemoStyle_ = msDBase4;
  bool IsOpen_ = false;
  std::vector<uint8_t> BlockBuffer_;
};
