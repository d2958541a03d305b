// The FoxPro memo file: header, typed blocks, any block size, in-place rewrites and new blocks,
// and files whose numbers cannot be trusted.
#include <gtest/gtest.h>

#include "dbf/dbf_endian.h"
#include "dbf/dbf_fpt.h"
#include "platform/system/memory_stream.h"
#include "test_util.h"

namespace {

std::unique_ptr<TFptFile> NewFpt(const std::string& name, int32_t blockSize) {
  auto m = std::make_unique<TFptFile>(name);
  m->SetMode(amExclusiveNew);
  m->NewBlockSize = blockSize;
  m->OpenMemo();
  return m;
}

std::unique_ptr<TFptFile> OpenFpt(const std::string& name, TAccessMode mode = amExclusive) {
  auto m = std::make_unique<TFptFile>(name);
  m->SetMode(mode);
  m->OpenMemo();
  return m;
}

int32_t Store(TFptFile& memo, const std::string& text, int32_t block = 0, int32_t oldLength = 0,
              uint32_t type = mbText) {
  TMemoryStream s;
  s.Write(text.data(), static_cast<int32_t>(text.size()));
  memo.StoreTypedMemo(block, oldLength, s, type);
  return block;
}

std::string Load(TFptFile& memo, int32_t block) {
  TMemoryStream s;
  memo.LoadMemo(block, s);
  return std::string(s.Bytes().begin(), s.Bytes().end());
}

std::string Text(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
  return s;
}

}  // namespace

TEST(Fpt, HeaderAndBlocksAreBigEndian) {
  TTempDir dir;
  auto m = NewFpt(dir / "t.fpt", 64);
  const int32_t block = Store(*m, "hello", 0, 0, mbObject);
  EXPECT_EQ(block, 8);  // the first block after the 512-byte header
  m->CloseMemo();
  auto bytes = ReadFileBytes(dir / "t.fpt");
  ASSERT_EQ(bytes.size(), 512u + 64u);
  EXPECT_EQ(GetBE32(bytes.data()), 9u);
  EXPECT_EQ(GetBE16(bytes.data() + 6), 64);
  EXPECT_EQ(GetBE32(bytes.data() + 512), 2u);
  EXPECT_EQ(GetBE32(bytes.data() + 516), 5u);
  EXPECT_EQ(std::string(bytes.begin() + 520, bytes.begin() + 525), "hello");
  m = OpenFpt(dir / "t.fpt", amReadOnly);
  EXPECT_EQ(m->MemoType(8), static_cast<uint32_t>(mbObject));
}

// Memos around the block boundaries, at block sizes that do and do not divide the header.
TEST(Fpt, AnyBlockSizeAndLengthsAroundBlockBoundaries) {
  TTempDir dir;
  for (int32_t blockSize : {1, 33, 64, 512, 1024}) {
    const std::string name = dir / ("b" + std::to_string(blockSize) + ".fpt");
    auto m = NewFpt(name, blockSize);
    std::vector<std::pair<int32_t, std::string>> stored;
    for (size_t n : {size_t{1}, size_t(blockSize - 8 > 0 ? blockSize - 8 : 2), size_t(blockSize - 7 > 0 ? blockSize - 7 : 3),
                     size_t(blockSize), size_t(3 * blockSize + 5), size_t{4000}}) {
      const std::string text = Text(n);
      stored.emplace_back(Store(*m, text), text);
    }
    m->CloseMemo();
    m = OpenFpt(name, amReadOnly);
    EXPECT_EQ(m->BlockSize(), blockSize);
    int64_t end = 0;
    for (const auto& [block, text] : stored) {
      EXPECT_GE(static_cast<int64_t>(block) * blockSize, end) << blockSize;  // never overlapping
      EXPECT_EQ(Load(*m, block), text) << blockSize << " " << text.size();
      end = static_cast<int64_t>(block) * blockSize + 8 + static_cast<int64_t>(text.size());
    }
    EXPECT_EQ(static_cast<int64_t>(m->NextFreeBlock()) * blockSize, static_cast<int64_t>(ReadFileBytes(name).size()));
  }
}

TEST(Fpt, RewriteInPlaceWhenItFitsElseNewBlocks) {
  TTempDir dir;
  auto m = NewFpt(dir / "t.fpt", 64);
  int32_t first = Store(*m, Text(50));
  const int32_t second = Store(*m, "x");
  // 50 + 8 bytes held one block: 56 bytes still fit, 57 do not.
  int32_t block = Store(*m, Text(56), first, 50);
  EXPECT_EQ(block, first);
  block = Store(*m, Text(57), first, 56);
  EXPECT_GT(block, second);
  EXPECT_EQ(Load(*m, block), Text(57));
  EXPECT_EQ(Load(*m, second), "x");
  // An empty memo is no memo.
  EXPECT_EQ(Store(*m, "", block, 57), 0);
}

// New memos go past the physical end even when the header's number says otherwise, and a
// writer's reserve of zeros past its last memo is given back on an exclusive open.
TEST(Fpt, NewBlocksGoPastTheEndWhateverTheHeaderSays) {
  TTempDir dir;
  int32_t a = 0;
  {
    auto m = NewFpt(dir / "t.fpt", 64);
    a = Store(*m, Text(100));
  }
  auto bytes = ReadFileBytes(dir / "t.fpt");
  PutBE32(bytes.data(), 8);  // pointing into the memo
  WriteFileBytes(dir / "t.fpt", bytes);
  auto m = OpenFpt(dir / "t.fpt");
  const int32_t b = Store(*m, "new");
  EXPECT_EQ(b, 10);
  EXPECT_EQ(Load(*m, a), Text(100));
  m->CloseMemo();

  bytes = ReadFileBytes(dir / "t.fpt");
  const size_t size = bytes.size();
  bytes.resize(size + 640, 0);
  WriteFileBytes(dir / "t.fpt", bytes);
  OpenFpt(dir / "t.fpt")->CloseMemo();
  EXPECT_EQ(ReadFileBytes(dir / "t.fpt").size(), size);
}

TEST(Fpt, HostileFilesReadSafely) {
  TTempDir dir;
  {
    auto m = NewFpt(dir / "t.fpt", 64);
    Store(*m, Text(100));
  }
  const auto good = ReadFileBytes(dir / "t.fpt");
  struct Case {
    const char* What;
    size_t Offset;
    uint32_t Value;
    int32_t Block;
    std::string Expected;
  } cases[] = {
      {"length past the end", 512 + 4, 0x7FFFFFF0u, 8, Text(100) + std::string(20, '\0')},
      {"length of all ones", 512 + 4, 0xFFFFFFFFu, 8, Text(100) + std::string(20, '\0')},
      {"type out of range", 512, 0xDEADBEEFu, 8, Text(100)},
      {"block past the end", 0, 9, 1000, ""},
      {"block number beyond int range", 0, 9, 0x7FFFFFFF, ""},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    PutBE32(bytes.data() + c.Offset, c.Value);
    WriteFileBytes(dir / "t.fpt", bytes);
    auto m = OpenFpt(dir / "t.fpt", amReadOnly);
    EXPECT_EQ(Load(*m, c.Block), c.Expected) << c.What;
  }
  // Block size 0 is read as FoxPro's default of 64.
  auto bytes = good;
  PutBE16(bytes.data() + 6, 0);
  WriteFileBytes(dir / "t.fpt", bytes);
  auto m = OpenFpt(dir / "t.fpt", amReadOnly);
  EXPECT_EQ(m->BlockSize(), 64);
  EXPECT_EQ(Load(*m, 8), Text(100));
  // A file shorter than its header.
  WriteFileBytes(dir / "t.fpt", std::vector<uint8_t>(good.begin(), good.begin() + 10));
  m = OpenFpt(dir / "t.fpt", amReadOnly);
  EXPECT_EQ(Load(*m, 8), "");
}
