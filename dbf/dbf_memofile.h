// TMemoFile: what the table file and the users of its memos need of a memo file, whatever its
// format: the dBase .dbt (TDbtFile, dbf_memo.h) or the FoxPro .fpt (TFptFile, dbf_fpt.h).
//
// A memo is addressed by the number of its first block; 0 is "no memo". Every format keeps the
// same crash-safety rules: a memo's blocks reach the operating system before StoreMemo returns
// (the caller writes the block number into its record after that), new memos go past the end
// of the file so that no block is ever handed out twice, and the header's next free number is
// written to the file with every allocation. Reads never go past the end of the file, whatever
// lengths it claims.
//
// The table file sets Mode, CreateIfMissing and NewBlockSize before OpenMemo.
#pragma once

#include <cstdint>

#include "dbf/dbf_pgfile.h"

enum TMemoStyle : uint8_t { msDBase3, msDBase4, msFoxPro };

// The block types of FoxPro memos; the other formats keep none (their memos count as text).
enum TMemoBlockType : uint32_t { mbPicture = 0, mbText = 1, mbObject = 2 };

class TMemoFile : public TPagedFile {
 public:
  explicit TMemoFile(std::string fileName) : TPagedFile(std::move(fileName)) {}

  virtual void OpenMemo() = 0;
  virtual void CloseMemo() = 0;
  // Reads the memo at `block` into `stream` (emptied first, rewound at the end). Block 0 leaves
  // the stream untouched.
  virtual void LoadMemo(int32_t block, TStream& stream) = 0;
  // Writes the stream's whole content as a memo. `block` is where the memo was (0 for none)
  // and on return where it is (0 for an empty stream); `oldLength` is the memo's byte length as
  // last read (0 when unknown, which always takes new blocks).
  virtual void StoreMemo(int32_t& block, int32_t oldLength, TStream& stream) = 0;
  // The block type of the memo at `block`, and StoreMemo with one (formats without block types
  // answer mbText and ignore it).
  virtual uint32_t MemoType(int32_t block) {
    (void)block;
    return mbText;
  }
  virtual void StoreTypedMemo(int32_t& block, int32_t oldLength, TStream& stream, uint32_t type) {
    (void)type;
    StoreMemo(block, oldLength, stream);
  }
  virtual TMemoStyle MemoStyle() const = 0;
  virtual int32_t NextFreeBlock() const = 0;

  int32_t BlockSize() const { return RecordLength(); }
  bool IsOpen() const { return IsOpen_; }
  // Block size written into a file this object creates.
  int32_t NewBlockSize = 512;

 protected:
  // A writer killed while it appended memos leaves the space it had reserved as zero bytes at
  // the end of the file, past `end` (where its last memo ended): in an exclusive mode they are
  // given back, unless something other than zeros follows `end`.
  void GiveBackReserve(int64_t end);

  bool IsOpen_ = false;
};
