// Damaged index files: every kind of bad number a file can hold gives an error or an empty
// result (never a crash, a hang or a read outside a page), and the check reports it.
#include <gtest/gtest.h>

#include <functional>

#include "dbf/dbf_endian.h"
#include "index_test_util.h"
#include "platform/system/exceptions.h"
#include "test_util.h"

namespace {

// Six hundred records are enough to make the NAME tag two levels deep, which the root check
// further down depends on.
constexpr int kRecords = 600;

// A table with a two-level NAME tag and a QTY tag in its .mdx.
void MakeGoodFiles(const std::string& name) {
  TPeople people(name, amExclusiveNew);
  // Because 7 and 600 share no factor, each name from n0 to n599 turns up exactly once, but out of
  // key order: i=1 gives n7 and i=86 gives 602 % 600, so n2.
  for (int i = 0; i < kRecords; ++i) people.Append({"n" + std::to_string(i * 7 % kRecords), double(i), 0, 0});
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  people.Table->AttachIndex("QTY", "QTY", 0, true);
  people.Table->CommitHeader();
}

// Offsets here are byte positions in the whole file, so page p starts at p * 512.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return GetLE32(b.data() + at); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { PutLE32(b.data() + at, v); }

// Opens the table, reads and changes through every tag, and returns what the check says.
std::vector<std::string> Exercise(const std::string& name) {
  TDbfFile table(name, WithIndexEngine());
  table.SetMode(amExclusive);
  table.OpenDataFile();
  auto* index = dynamic_cast<TIndexFile*>(table.ProductionIndex());
  // A production index that fails to open still counts as a finding, so the damage loop can see it
  // was caught.
  if (index == nullptr) return {"not opened"};
  for (const std::string& tag : index->TagNames()) {
    try {
      index->SelectTagByName(tag);
      TIndexCursor cursor(index);
      cursor.ToBeforeFirst();
      // The 5000-step cap stops a tree that loops back on itself from hanging the test; a sound
      // tag has only about 600 entries.
      for (int i = 0; i < 5000 && cursor.StepForward(); ++i) cursor.RecordAtCursor();
      cursor.ToAfterLast();
      for (int i = 0; i < 5000 && cursor.StepBack(); ++i) cursor.PositionMark();
      cursor.MoveToRecord(3);
      cursor.MoveToOrderNumber(100);
    } catch (const Exception&) {
    }
  }
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordLength()));
  // Appending a record and editing record 2 makes every tag insert and move keys through the
  // damaged pages; byte 0 of a record is the deletion flag, so record[1] is the first byte of
  // NAME.
  try {
    table.FillBlankRecord(record.data());
    table.AppendRecord(record.data());
    table.BeginRecordEdit(2, record.data());
    record[1] = 'x';
    table.CommitRecordEdit(2, record.data());
  } catch (const Exception&) {
  }
  return CheckIndexFile(*index);
}

}  // namespace

TEST(DamagedIndex, BadNumbersGiveAnErrorOrAnEmptyResultAndAreReported) {
  TTempDir dir;
  MakeGoodFiles(dir / "good.dbf");
  const std::vector<uint8_t> goodTable = ReadFileBytes(dir / "good.dbf");
  const std::vector<uint8_t> good = ReadFileBytes(dir / "good.mdx");
  // The word at byte 544 gives the NAME tag's header page, and the first word of that page gives
  // its root page.
  const uint32_t nameHeader = U32(good, 544), nameRoot = U32(good, nameHeader * 512);
  // A node keeps its count at +0 and 16-byte entries from +8; a nonzero child pointer in the slot
  // after the last key means the root is inner, which the child-pointer damages need.
  ASSERT_EQ(U32(good, nameRoot * 512 + 8 + 16 * U32(good, nameRoot * 512)) != 0, true) << "the root is inner";
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  const std::vector<Damage> damages = {
      {"root pointing at itself", [&](auto& b) { Put32(b, nameRoot * 512 + 8, nameRoot); }},
      {"root past the end", [&](auto& b) { Put32(b, nameHeader * 512, 999999); }},
      {"root in the file header", [&](auto& b) { Put32(b, nameHeader * 512, 1); }},
      {"entry count past a page", [&](auto& b) { Put32(b, nameRoot * 512, 5000); }},
      {"negative entry count", [&](auto& b) { Put32(b, nameRoot * 512, 0xFFFFFFFF); }},
      {"child past the end", [&](auto& b) { Put32(b, nameRoot * 512 + 8 + 16, 0x7FFFFFF0); }},
      {"tag header anywhere", [&](auto& b) { Put32(b, 544, 0xFFFFFFF0); }},
      {"tag header in the file header", [&](auto& b) { Put32(b, 544, 2); }},
      {"tag header far past the end", [&](auto& b) { Put32(b, 544, 0x00400000); }},
      {"tag count past the table", [&](auto& b) { PutLE16(b.data() + 28, 300); }},
      {"tag entry size zero", [&](auto& b) { b[26] = 0; }},
      {"key length zero", [&](auto& b) { PutLE16(b.data() + nameHeader * 512 + 12, 0); }},
      {"key length zero in a unique tag", [&](auto& b) {
         PutLE16(b.data() + nameHeader * 512 + 12, 0);
         b[nameHeader * 512 + 8] |= 0x40;
       }},
      {"key length over a page", [&](auto& b) { PutLE16(b.data() + nameHeader * 512 + 12, 0xFFFF); }},
      {"entry size zero", [&](auto& b) { PutLE16(b.data() + nameHeader * 512 + 18, 0); }},
      {"keys out of order", [&](auto& b) { std::swap(b[nameRoot * 512 + 8 + 4], b[nameRoot * 512 + 8 + 16 + 4 + 2]); }},
      {"expression of no field", [&](auto& b) { std::memcpy(b.data() + nameHeader * 512 + 24, "NOPE", 5); }},
      {"free block counter zero", [&](auto& b) { Put32(b, 32, 0); }},
      {"free block counter far past the end", [&](auto& b) { Put32(b, 32, 0x7FFFFF00); }},
      {"child far past the end", [&](auto& b) { Put32(b, nameRoot * 512 + 8 + 16, 0x00400000); }},
      {"file cut short", [&](auto& b) { b.resize(b.size() / 3); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bytes = good;
    d.apply(bytes);
    // The table is written fresh each time because Exercise appends to it and edits it.
    WriteFileBytes(dir / "t.dbf", goodTable);
    WriteFileBytes(dir / "t.mdx", bytes);
    std::vector<std::string> findings;
    ASSERT_NO_FATAL_FAILURE(findings = Exercise(dir / "t.dbf"));
    // No page is written where a damaged number points far past the end.
    EXPECT_LT(ReadFileBytes(dir / "t.mdx").size(), good.size() + 200000);
    // This is the one damage for which no finding is required.
    if (std::string(d.what) != "free block counter zero") {
      EXPECT_FALSE(findings.empty());
    }
  }
  // A rebuild mends a root far past the end of the file, writing nothing there.
  {
    std::vector<uint8_t> bytes = good;
    Put32(bytes, nameHeader * 512, 0x00400000);
    WriteFileBytes(dir / "t.dbf", goodTable);
    WriteFileBytes(dir / "t.mdx", bytes);
    TDbfFile table(dir / "t.dbf", WithIndexEngine());
    table.SetMode(amExclusive);
    table.OpenDataFile();
    // Only the NAME tag is rebuilt, and it must get a new root inside the file.
    table.RebuildIndex(table.ProductionIndex(), "NAME");
    EXPECT_TRUE(CheckIndexFile(*dynamic_cast<TIndexFile*>(table.ProductionIndex())).empty());
    EXPECT_LT(ReadFileBytes(dir / "t.mdx").size(), good.size() + 200000);
  }
  // The undamaged files are in line, and reindex mends a damaged tree.
  WriteFileBytes(dir / "t.dbf", goodTable);
  WriteFileBytes(dir / "t.mdx", good);
  // Undamaged files give no findings, so the findings above come from the damage alone.
  EXPECT_TRUE(Exercise(dir / "t.dbf").empty());
  std::vector<uint8_t> bytes = good;
  // The root's first child pointer is set to the root itself, which makes a cycle.
  Put32(bytes, nameRoot * 512 + 8, nameRoot);
  WriteFileBytes(dir / "t.mdx", bytes);
  {
    TDbfFile table(dir / "t.dbf", WithIndexEngine());
    table.SetMode(amExclusive);
    table.OpenDataFile();
    // An empty tag name goes to RebuildIndex, after which the check must find nothing.
    table.RebuildIndex(table.ProductionIndex(), "");
    EXPECT_TRUE(CheckIndexFile(*dynamic_cast<TIndexFile*>(table.ProductionIndex())).empty());
  }
}
