/*
 * Exercises the memo file class TDbtFile on real temporary files. Small helpers create or reopen a
 * memo file in a chosen access mode, store a string through a memory stream and load it back, and
 * the tests then inspect the raw bytes on disk. A store reports the memo's first block through its
 * block argument, and NextFreeBlock is the block the next new memo would take. Both layouts are
 * covered: the dBase IV layout that new files get, and a dBase III layout made by patching header
 * byte 16. The tests also cover block sizes, in-place rewrites, refused data and damaged lengths,
 * next-free numbers and block marks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dbf/dbf_endian.h"
#include "dbf/dbf_memo.h"
#include "platform/system/exceptions.h"
#include "platform/system/memory_stream.h"
#include "test_util.h"

namespace {

// SetMode must come before OpenMemo. NewBlockSize is set before the file is created, and the
// default is 512.
std::unique_ptr<TDbtFile> NewMemo(const std::string& name, int32_t blockSize = 512) {
  auto m = std::make_unique<TDbtFile>(name);
  m->SetMode(amExclusiveNew);
  m->NewBlockSize = blockSize;
  m->OpenMemo();
  return m;
}

std::unique_ptr<TDbtFile> OpenMemo(const std::string& name, TAccessMode mode = amExclusive) {
  auto m = std::make_unique<TDbtFile>(name);
  m->SetMode(mode);
  m->OpenMemo();
  return m;
}

// StoreMemo takes block by reference and sets it to where the memo went, which is 0 for an empty
// stream. A nonzero block together with oldLength asks for a rewrite of that existing memo. The
// helper returns the updated block.
int32_t Store(TDbtFile& memo, const std::string& text, int32_t block = 0, int32_t oldLength = 0) {
  TMemoryStream s;
  s.Write(text.data(), static_cast<int32_t>(text.size()));
  memo.StoreMemo(block, oldLength, s);
  return block;
}

// Loads into a fresh, empty stream. Since loading block 0 leaves a stream as it was, block 0 gives
// an empty string.
std::string Load(TDbtFile& memo, int32_t block) {
  TMemoryStream s;
  memo.LoadMemo(block, s);
  return std::string(s.Bytes().begin(), s.Bytes().end());
}

// Deterministic text that cycles through 26 letters from seed, so Text(3) is "abc". A memo read
// from a wrong offset then shows up as a mismatch.
std::string Text(size_t n, char seed = 'a') {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 26);
  return s;
}

// Marks a new memo file as dBase III style (header byte 16 = 3) and reopens it.
std::unique_ptr<TDbtFile> NewDBase3Memo(const std::string& name) {
  // The new file is closed first so that its header is on disk before byte 16 is changed.
  NewMemo(name)->CloseMemo();
  auto bytes = ReadFileBytes(name);
  bytes[16] = 3;
  WriteFileBytes(name, bytes);
  return OpenMemo(name);
}

}  // namespace

TEST(MemoFile, NewFileHeaderAndFirstMemo) {
  TTempDir dir;
  auto m = NewMemo(dir / "t.dbt");
  EXPECT_EQ(m->MemoStyle(), msDBase4);
  // A memo file's record length is its block size. Block 0 holds the header, so the first memo
  // lands in block 1 and the next free block becomes 2.
  EXPECT_EQ(m->RecordLength(), 512);
  EXPECT_EQ(Store(*m, "0123456789"), 1);
  EXPECT_EQ(m->NextFreeBlock(), 2);
  m->CloseMemo();
  auto bytes = ReadFileBytes(dir / "t.dbt");
  // Two whole blocks: the header, and block 1 padded to full size.
  ASSERT_EQ(bytes.size(), 1024u);
  // Header bytes 0-3 hold the next free block (2), and bytes 20-21 hold the block size.
  EXPECT_EQ(GetLE32(bytes.data()), 2u);
  EXPECT_EQ(GetLE16(bytes.data() + 20), 512);
  // Bytes 4-7 of the block head hold 0x12 = 18, which is the 10 text bytes plus the 8-byte head.
  const uint8_t head[] = {0xFF, 0xFF, 0x08, 0x00, 0x12, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(bytes.data() + 512, head, 8), 0);
  EXPECT_EQ(std::string(bytes.begin() + 520, bytes.begin() + 530), "0123456789");
  // The rest of block 1 is filled with spaces: 512 - 8 - 10 = 494.
  EXPECT_EQ(std::count(bytes.begin() + 530, bytes.end(), ' '), 494);
}

TEST(MemoFile, DBase4BlocksNeededAndRoundTrips) {
  TTempDir dir;
  auto m = NewMemo(dir / "t.dbt");
  // With the 8-byte head, 504 bytes fill one 512-byte block exactly, so b follows at a + 1. The
  // 505 bytes spill into a second block, so the next free block moves two past b.
  int32_t a = Store(*m, Text(504));
  int32_t b = Store(*m, Text(505, 'b'));
  EXPECT_EQ(b, a + 1);  // 504 bytes fill one block
  EXPECT_EQ(m->NextFreeBlock(), b + 2);
  // 1300 + 8 bytes need three blocks.
  int32_t c = Store(*m, Text(1300, 'c'));
  EXPECT_EQ(Load(*m, a), Text(504));
  EXPECT_EQ(Load(*m, b), Text(505, 'b'));
  EXPECT_EQ(Load(*m, c), Text(1300, 'c'));
}

TEST(MemoFile, RewritesInPlaceWhileTheOldBlocksSuffice) {
  TTempDir dir;
  auto m = NewMemo(dir / "t.dbt");
  // 300 + 8 bytes take one block. A 400-byte rewrite (408 bytes) still fits there and stays at
  // block, taking no new block. 600 + 8 bytes need two blocks, so that rewrite moves to the old
  // next free block.
  int32_t block = Store(*m, Text(300));
  int32_t next = m->NextFreeBlock();
  EXPECT_EQ(Store(*m, Text(400, 'x'), block, 300), block);
  EXPECT_EQ(m->NextFreeBlock(), next);
  EXPECT_EQ(Load(*m, block), Text(400, 'x'));
  EXPECT_EQ(Store(*m, Text(600, 'y'), block, 400), next);
  EXPECT_EQ(Load(*m, next), Text(600, 'y'));
}

TEST(MemoFile, DBase3TerminatorsAcrossBlockBoundaries) {
  TTempDir dir;
  auto m = NewDBase3Memo(dir / "t.dbt");
  ASSERT_EQ(m->MemoStyle(), msDBase3);
  struct Case {
    size_t Length;
    int32_t Blocks;
  } cases[] = {{510, 1}, {511, 2}, {512, 2}, {1, 1}, {1022, 2}};
  for (const Case& c : cases) {
    int32_t before = m->NextFreeBlock();
    int32_t block = Store(*m, Text(c.Length));
    EXPECT_EQ(m->NextFreeBlock() - before, c.Blocks) << c.Length;
    EXPECT_EQ(Load(*m, block), Text(c.Length)) << c.Length;
  }
  m->CloseMemo();
  auto bytes = ReadFileBytes(dir / "t.dbt");
  EXPECT_EQ(bytes[512 + 510], 0x1A);  // 510 bytes: 1A 1A closes block 1
  EXPECT_EQ(bytes[512 + 511], 0x1A);
  EXPECT_EQ(bytes[1024 + 511], 0x1A);  // 511 bytes: split across blocks 2 and 3
  // The 511-byte memo starts at block 2 (offset 1024). Its first 1A is that block's last byte, and
  // its second 1A is the first byte of block 3 at offset 1536.
  EXPECT_EQ(bytes[1536], 0x1A);
}

// A dBase III memo ends at the first 1A 1A: data it cannot hold is refused with an error and
// nothing is written; a lone 1A inside the data is fine. A dBase IV memo holds anything.
TEST(MemoFile, DataADBase3MemoCannotHoldIsRefused) {
  TTempDir dir;
  auto m = NewDBase3Memo(dir / "t.dbt");
  // These inputs could not be read back as stored: an embedded 1A 1A, data ending in 1A (which
  // would join the terminator), data that begins like a dBase IV block head, and a 1A 1A pair
  // after the first block.
  const std::string refused[] = {std::string("13 bytes\x1A\x1Atext", 14), "ends in \x1A",
                                 std::string("\xFF\xFF\x08\x00", 4) + " like dBase IV",
                                 Text(511) + "\x1A\x1A" + Text(20)};
  for (const std::string& data : refused) {
    const int32_t before = m->NextFreeBlock();
    const int64_t size = m->Stream()->Size();
    // block starts at 7 so the test can show that a refused store leaves block, the next free
    // block and the file size as they were.
    int32_t block = 7;
    TMemoryStream s;
    s.Write(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_THROW(m->StoreMemo(block, 0, s), EDbfError) << data;
    EXPECT_EQ(block, 7);
    EXPECT_EQ(m->NextFreeBlock(), before);
    EXPECT_EQ(m->Stream()->Size(), size);
  }
  // Lone 1A bytes, each followed by something other than 1A, are stored and read back unchanged.
  const std::string kept = std::string("a\x1A" "b\x1A", 4) + "c";
  EXPECT_EQ(Load(*m, Store(*m, kept)), kept);
  auto four = NewMemo(dir / "four.dbt");
  // The same data that dBase III refuses stores and loads unchanged in a dBase IV file.
  for (const std::string& data : refused) EXPECT_EQ(Load(*four, Store(*four, data)), data);
}

TEST(MemoFile, EmptyStreamsAndBlockZero) {
  TTempDir dir;
  auto m = NewMemo(dir / "t.dbt");
  // An empty stream stores nothing. The block comes back as 0 although 5 was passed, and no block
  // is used.
  EXPECT_EQ(Store(*m, "", 5), 0);
  EXPECT_EQ(m->NextFreeBlock(), 1);
  TMemoryStream s;
  s.Write("keep", 4);
  // Loading block 0 leaves the stream untouched, here still holding its 4 bytes.
  m->LoadMemo(0, s);
  EXPECT_EQ(s.Size(), 4);
}

TEST(MemoFile, OddBlockSizesAreReplacedAndOthersKept) {
  TTempDir dir;
  // A file asked for with 100-byte blocks reads back with 512-byte blocks.
  NewMemo(dir / "odd.dbt", 100)->CloseMemo();
  auto odd = OpenMemo(dir / "odd.dbt");
  EXPECT_EQ(odd->RecordLength(), 512);

  // With 1024-byte blocks the header fills block 0. The 2000 + 8 bytes take blocks 1 and 2, so the
  // reopened file reports 3 as the next free block.
  auto big = NewMemo(dir / "big.dbt", 1024);
  EXPECT_EQ(big->RecordLength(), 1024);
  EXPECT_EQ(big->NextFreeBlock(), 1);
  int32_t block = Store(*big, Text(2000));
  big->CloseMemo();
  auto again = OpenMemo(dir / "big.dbt");
  EXPECT_EQ(again->RecordLength(), 1024);
  EXPECT_EQ(again->NextFreeBlock(), 3);
  EXPECT_EQ(Load(*again, block), Text(2000));
}

TEST(MemoFile, ClaimsBeyondTheFileAreNotBelieved) {
  TTempDir dir;
  auto m = NewMemo(dir / "t.dbt");
  int32_t block = Store(*m, "short");
  m->CloseMemo();
  auto bytes = ReadFileBytes(dir / "t.dbt");
  // Offset 4 of block 1 is the length field of the memo's head.
  PutLE32(bytes.data() + 512 + 4, 0x7FFFFFF0);  // a length far past the end
  WriteFileBytes(dir / "t.dbt", bytes);
  auto r = OpenMemo(dir / "t.dbt", amReadOnly);
  std::string loaded = Load(*r, block);
  // The load stops at the end of the file: the 512 bytes of block 1 minus the 8-byte head.
  EXPECT_EQ(loaded.size(), 512u - 8);  // what the file holds
  EXPECT_EQ(loaded.substr(0, 5), "short");
  EXPECT_EQ(Load(*r, 99999), "");  // a block past the end
  // A dBase III memo without terminator ends at the end of the file.
  bytes.resize(512 + 300);
  std::fill(bytes.begin() + 512, bytes.end(), 'q');
  WriteFileBytes(dir / "u.dbt", bytes);
  EXPECT_EQ(Load(*OpenMemo(dir / "u.dbt", amReadOnly), 1), std::string(300, 'q'));
}

TEST(MemoFile, DamagedNextFreeNumbersNeitherOverwriteNorGrowTheFile) {
  TTempDir dir;
  auto m = NewMemo(dir / "t.dbt");
  int32_t first = Store(*m, Text(700));  // blocks 1-2
  m->CloseMemo();
  // Two damaged next-free values: 1 points into a memo in use, and 0x7FFFFFF0 is far past the end.
  // In both cases the file is cut to the header plus blocks 1-2. The next store must still go to
  // block 3 and grow the file by exactly one block.
  for (uint32_t claim : {1u, 0x7FFFFFF0u}) {
    auto bytes = ReadFileBytes(dir / "t.dbt");
    bytes.resize(3 * 512);
    PutLE32(bytes.data(), claim);
    WriteFileBytes(dir / "t.dbt", bytes);
    auto again = OpenMemo(dir / "t.dbt");
    EXPECT_EQ(Store(*again, "new"), 3) << claim;
    EXPECT_EQ(again->NextFreeBlock(), 4);
    EXPECT_EQ(Load(*again, first), Text(700));
    again->CloseMemo();
    EXPECT_EQ(ReadFileBytes(dir / "t.dbt").size(), 4u * 512);
  }
}

// In a dBase IV-style file a memo whose mark is lost is read to its own extent: it ends where
// the mark of another memo begins, also when the bytes after a lost one no longer line up with
// the blocks; memos that kept their marks read as before.
TEST(MemoFile, AMemoWithoutItsMarkEndsWhereAnotherMemoBegins) {
  TTempDir dir;
  std::vector<int32_t> blocks;
  {
    auto m = NewMemo(dir / "t.dbt");
    for (int i = 0; i < 8; ++i) blocks.push_back(Store(*m, Text(700, static_cast<char>('a' + i))));
  }
  const auto bytes = ReadFileBytes(dir / "t.dbt");
  // at(k) is the position of memo k's first block in the undamaged image.
  auto at = [&](int k) { return bytes.begin() + static_cast<std::ptrdiff_t>(blocks[static_cast<size_t>(k)]) * 512; };
  auto markLost = bytes;
  // Overwrites the first byte of memo 3's head.
  markLost[static_cast<size_t>(blocks[3]) * 512] = 'x';
  auto byteLost = bytes;
  // Removes one byte 100 bytes into memo 2. Every later byte moves back by one, so the later heads
  // no longer start on block boundaries.
  byteLost.erase(byteLost.begin() + (at(2) - bytes.begin()) + 100);
  for (const auto* damaged : {&markLost, &byteLost}) {
    SCOPED_TRACE(damaged == &markLost ? "a mark lost" : "a byte lost");
    WriteFileBytes(dir / "d.dbt", *damaged);
    auto m = OpenMemo(dir / "d.dbt", amReadOnly);
    for (int k = 0; k < 8; ++k) {
      const std::string memo = Load(*m, blocks[static_cast<size_t>(k)]);
      // Each memo took 700 + 8 bytes, which is two blocks, so no read may return more than two
      // blocks, damaged or not.
      EXPECT_LE(memo.size(), 2u * 512) << k;  // each memo took two blocks
      // Memos 0 and 1 lie before the removed byte and must read exactly. With only a mark lost,
      // every memo except memo 3 must read exactly.
      if (k < 2 || (damaged == &markLost && k != 3)) {
        EXPECT_EQ(memo, Text(700, static_cast<char>('a' + k))) << k;
      }
    }
  }
}
