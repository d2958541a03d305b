// Index files that are rewritten whole: a compaction (deleting a tag) that fails or is killed
// at any of its file operations leaves the index file old or new, never missing or mixed, and
// a packed table gets every index rebuilt for its new record numbers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "index_test_util.h"
#include "kill_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/fault_stream.h"
#include "platform/system/paths.h"
#include "platform/system/stream_factory.h"
#include "test_util.h"

namespace {

const std::vector<std::string> kAllTags = {"FIRST", "SECOND", "THIRD"};
const std::vector<std::string> kLaterTags = {"SECOND", "THIRD"};

// A dBase IV table of 300 people with three tags of a few pages each.
struct TCompactionFiles {
  std::vector<uint8_t> Table, Index;
  std::vector<int32_t> SecondOrder, ThirdOrder;
};

const TCompactionFiles& CompactionFiles() {
  static const TCompactionFiles files = [] {
    TTempDir dir;
    TCompactionFiles made;
    {
      TPeople people(dir / "t.dbf", amExclusiveNew, flDBase4);
      for (int i = 0; i < 300; ++i) people.Append({"p" + std::to_string(i * 37 % 300), double(i % 40), i * 0.25, 0});
      people.Table->AttachIndex("FIRST", "NAME", 0, true);
      people.Table->AttachIndex("SECOND", "QTY", 0, true);
      people.Table->AttachIndex("THIRD", "SCORE", ixDescending, true);
      made.SecondOrder = WalkTag(*people.Index("FIRST"), "SECOND");
      made.ThirdOrder = WalkTag(*people.Index("FIRST"), "THIRD");
      people.Table->CommitHeader();
    }
    made.Table = ReadFileBytes(dir / "t.dbf");
    made.Index = ReadFileBytes(dir / "t.mdx");
    return made;
  }();
  return files;
}

// The index of the table is whole: its tags are the old ones or the ones left after deleting
// FIRST, each in line with the table and in its order, and an append reaches every tag.
// Returns whether FIRST is gone.
bool ExpectOldOrNewIndex(TDbfFile& table) {
  auto* index = dynamic_cast<TIndexFile*>(table.ProductionIndex());
  if (index == nullptr) {
    ADD_FAILURE() << "the production index did not open";
    return false;
  }
  const std::vector<std::string> tags = index->TagNames();
  EXPECT_TRUE(tags == kAllTags || tags == kLaterTags) << tags.size() << " tags";
  ExpectIndexInLine(*index);
  // The records of the fixture in their order (records appended by an earlier check aside).
  auto walk = [&](const std::string& tag) {
    std::vector<int32_t> records = WalkTag(*index, tag);
    std::erase_if(records, [](int32_t r) { return r > 300; });
    return records;
  };
  EXPECT_EQ(walk("SECOND"), CompactionFiles().SecondOrder);
  EXPECT_EQ(walk("THIRD"), CompactionFiles().ThirdOrder);
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordLength()));
  table.FillBlankRecord(record.data());
  table.AppendRecord(record.data());
  ExpectIndexInLine(*index);
  return tags == kLaterTags;
}

void WriteCompactionFiles(const TTempDir& dir) {
  WriteFileBytes(dir / "t.dbf", CompactionFiles().Table);
  WriteFileBytes(dir / "t.mdx", CompactionFiles().Index);
}

}  // namespace

// Every file operation of deleting a tag fails in turn: the failure is raised, and the index,
// as the open table sees it and as it is opened again, is whole (old, or with the tag gone).
TEST(IndexCompaction, AFailureAtAnyStepLeavesAWholeIndex) {
  auto plan = std::make_shared<TFaultPlan>();
  TDbfContext context = WithIndexEngine();
  context.FileSystem = std::make_shared<TFaultFileSystem>(plan);
  int failures = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failure at operation " + std::to_string(n));
    TTempDir dir;
    WriteCompactionFiles(dir);
    *plan = TFaultPlan{};
    auto table = OpenWithIndex(dir / "t.dbf", amExclusive, context);
    plan->FailAt = n;
    plan->Count = 0;
    bool failed = false;
    try {
      table->ProductionIndex()->DeleteTag("FIRST");
    } catch (const Exception&) {
      failed = true;
    }
    EXPECT_EQ(failed, plan->Fired) << "a failure was not reported";
    plan->FailAt = 0;
    // A file that could not be opened again after the replacement stays closed; the files on
    // disk are whole all the same.
    const bool open = dynamic_cast<TIndexFile*>(table->ProductionIndex())->IsStorageOpen();
    EXPECT_TRUE(open || failed);
    const bool gone = open && ExpectOldOrNewIndex(*table);
    table->CloseDataFile();
    const bool goneOnDisk = ExpectOldOrNewIndex(*OpenWithIndex(dir / "t.dbf"));
    if (open) {
      EXPECT_EQ(goneOnDisk, gone);
    }
    if (!failed) {
      EXPECT_TRUE(goneOnDisk);
      break;
    }
    ++failures;
    ASSERT_LT(n, 1000) << "the compaction never finished";
  }
  EXPECT_GT(failures, 5);
}

// The same with the process killed at each step: the files it leaves open as a whole index.
TEST(IndexCompaction, AKillAtAnyStepLeavesAWholeIndex) {
  int outcomes[2] = {0, 0};
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at operation " + std::to_string(killAt));
    TTempDir dir;
    WriteCompactionFiles(dir);
    const bool killed =
        KilledInChild(killAt, dir / "t.dbf", [](TDbfFile& table) { table.ProductionIndex()->DeleteTag("FIRST"); });
    const bool gone = ExpectOldOrNewIndex(*OpenWithIndex(dir / "t.dbf"));
    ++outcomes[gone ? 1 : 0];
    if (!killed) {
      EXPECT_TRUE(gone);
      break;
    }
    ASSERT_LT(killAt, 1000) << "the compaction never finished";
  }
  EXPECT_GT(outcomes[0], 1);
  EXPECT_GT(outcomes[1], 1);
}

// The compacted file takes the old one's place as that file was: with its permission bits,
// and behind a symbolic link that stays a link.
TEST(IndexCompaction, TheCompactedFileKeepsItsPermissionsAndItsLink) {
  TTempDir dir, elsewhere;
  WriteCompactionFiles(dir);
  std::filesystem::rename(dir / "t.mdx", elsewhere / "kept.mdx");
  std::filesystem::create_symlink(elsewhere / "kept.mdx", dir / "t.mdx");
  ASSERT_EQ(::chmod((elsewhere / "kept.mdx").c_str(), 0640), 0);
  OpenWithIndex(dir / "t.dbf")->ProductionIndex()->DeleteTag("FIRST");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "t.mdx"));
  EXPECT_EQ(std::filesystem::status(elsewhere / "kept.mdx").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
  EXPECT_TRUE(ExpectOldOrNewIndex(*OpenWithIndex(dir / "t.dbf")));
}

// A pack renumbers the records: the tags of the production index and a separate .ndx file are
// rebuilt for the new numbers, a unique tag takes a key from the first record left that has
// it, and the files on disk say the same when the table is opened again.
TEST(IndexCompaction, APackedTableHasEveryIndexInLine) {
  TTempDir dir;
  std::vector<std::string> names;
  {
    TPeople people(dir / "t.dbf", amExclusiveNew, flDBase4);
    people.Table->AttachIndex("NAME", "NAME", 0, true);
    people.Table->AttachIndex("QTY", "QTY", ixUnique, true);
    people.Table->AttachIndex(dir / "score.ndx", "SCORE", 0, true);
    for (int i = 0; i < 400; ++i) people.Append({"n" + std::to_string(i * 7 % 400), double(i % 30), 400.0 - i, 0});
    // Deleted: the first holders of the QTY keys, and every third record, which takes the
    // keys that are multiples of 3 away altogether.
    for (int32_t r = 1; r <= 400; ++r)
      if (r <= 30 || r % 3 == 1) people.Delete(r);
    people.Table->RewriteTable(nullptr, true);
    const int32_t left = 400 - 30 - 124;
    ASSERT_EQ(people.Table->CountRecords(), left);
    EXPECT_EQ(WalkTag(*people.Index("NAME"), "NAME").size(), static_cast<size_t>(left));
    EXPECT_EQ(WalkTag(*people.Index("NAME"), "QTY").size(), 20u);
    ExpectIndexInLine(*people.Index("NAME"));
    ExpectIndexInLine(*people.Index(dir / "score.ndx"));
    // Descending scores are ascending record numbers in the packed table.
    std::vector<int32_t> byScore = WalkTag(*people.Index(dir / "score.ndx"), "");
    std::reverse(byScore.begin(), byScore.end());
    std::vector<int32_t> all(static_cast<size_t>(left));
    for (int32_t i = 0; i < left; ++i) all[static_cast<size_t>(i)] = i + 1;
    EXPECT_EQ(byScore, all);
    people.Table->CommitHeader();
  }
  auto table = OpenWithIndex(dir / "t.dbf");
  table->AttachIndex(dir / "score.ndx", std::string(), 0, false);
  ExpectIndexInLine(*dynamic_cast<TIndexFile*>(table->ProductionIndex()));
  ExpectIndexInLine(*dynamic_cast<TIndexFile*>(table->IndexFileByName(dir / "score.ndx")));
}

// A pack killed at any of its file operations: the table opened for writing afterwards is the
// old one or the packed one, and its production index and a separate .ndx file are in line
// with its records (the rebuild a kill interrupted is done by that open).
TEST(IndexCompaction, AKilledPackLeavesEveryIndexInLine) {
  TTempDir made;
  {
    TPeople people(made / "t.dbf", amExclusiveNew, flDBase4);
    people.Table->AttachIndex("NAME", "NAME", 0, true);
    people.Table->AttachIndex(made / "score.ndx", "SCORE", 0, true);
    for (int i = 0; i < 120; ++i) people.Append({"n" + std::to_string(i * 7 % 120), double(i), 120.0 - i, 0});
    for (int32_t r = 1; r <= 120; r += 2) people.Delete(r);
    people.Table->CommitHeader();
  }
  const TPeopleFiles files = TPeopleFiles::Read(made);
  int outcomes[2] = {0, 0};
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at operation " + std::to_string(killAt));
    TTempDir dir;
    files.Write(dir);
    const bool killed = KilledInChild(killAt, dir / "t.dbf", [&](TDbfFile& table) {
      table.AttachIndex(dir / "score.ndx", std::string(), 0, false);
      table.RewriteTable(nullptr, true);
    });
    auto reopened = OpenWithIndex(dir / "t.dbf");
    const int32_t count = reopened->CountRecords();
    EXPECT_TRUE(count == 120 || count == 60) << count;
    ++outcomes[count == 60 ? 1 : 0];
    reopened->AttachIndex(dir / "score.ndx", std::string(), 0, false);
    ExpectIndexInLine(*dynamic_cast<TIndexFile*>(reopened->ProductionIndex()));
    ExpectIndexInLine(*dynamic_cast<TIndexFile*>(reopened->IndexFileByName(dir / "score.ndx")));
    EXPECT_EQ(WalkTag(*dynamic_cast<TIndexFile*>(reopened->ProductionIndex()), "NAME").size(),
              static_cast<size_t>(count == 60 ? 60 : 120));
    if (!killed) {
      EXPECT_EQ(count, 60);
      break;
    }
    ASSERT_LT(killAt, 2000) << "the pack never finished";
  }
  EXPECT_GT(outcomes[0], 1);
  EXPECT_GT(outcomes[1], 1);
}

// The note a killed pack leaves is read as names of .ndx files beside the table only: an index
// file elsewhere is left as it is, and neither a missing file nor one that is no index keeps
// the table from opening.
TEST(IndexCompaction, APendingRebuildNoteReachesOnlyIndexFilesBesideTheTable) {
  TTempDir dir, elsewhere;
  {
    TPeople people(dir / "t.dbf", amExclusiveNew, flDBase4);
    people.Append({"a", 1, 1, 0});
    people.Table->CommitHeader();
  }
  {
    TPeople other(elsewhere / "o.dbf", amExclusiveNew, flDBase4);
    other.Table->AttachIndex(elsewhere / "o.ndx", "NAME", 0, true);
    for (int i = 0; i < 5; ++i) other.Append({"o" + std::to_string(i), 0, 0, 0});
    other.Table->CommitHeader();
  }
  WriteFileBytes(dir / "junk.ndx", std::vector<uint8_t>(100, 0x5A));
  const std::vector<uint8_t> otherIndex = ReadFileBytes(elsewhere / "o.ndx");
  const std::string note = elsewhere / "o.ndx\n" + dir / "junk.ndx\n" + dir / "missing.ndx\n";
  WriteFileBytes(dir / "t.rix", std::vector<uint8_t>(note.begin(), note.end()));
  auto table = OpenWithIndex(dir / "t.dbf");
  EXPECT_EQ(table->CountRecords(), 1);
  EXPECT_EQ(ReadFileBytes(elsewhere / "o.ndx"), otherIndex);
  EXPECT_FALSE(FileExists(dir / "t.rix"));
}

// The note a killed pack leaves names the .ndx files by their names in the table's folder: in a
// copy of the folder the next writable open rebuilds the copy's .ndx for the copy's records.
TEST(IndexCompaction, APendingRebuildNoteHoldsInACopiedFolder) {
  TTempDir made;
  {
    TPeople people(made / "t.dbf", amExclusiveNew, flDBase4);
    people.Table->AttachIndex(made / "score.ndx", "SCORE", 0, true);
    for (int i = 0; i < 40; ++i) people.Append({"n" + std::to_string(i), double(i), 40.0 - i, 0});
    for (int32_t r = 1; r <= 40; r += 2) people.Delete(r);
    people.Table->CommitHeader();
  }
  const std::vector<uint8_t> table = ReadFileBytes(made / "t.dbf"), ndx = ReadFileBytes(made / "score.ndx");
  int notes = 0;
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at operation " + std::to_string(killAt));
    TTempDir dir;
    WriteFileBytes(dir / "t.dbf", table);
    WriteFileBytes(dir / "score.ndx", ndx);
    const bool killed = KilledInChild(killAt, dir / "t.dbf", [&](TDbfFile& t) {
      t.AttachIndex(dir / "score.ndx", std::string(), 0, false);
      t.RewriteTable(nullptr, true);
    });
    if (!killed) break;
    ASSERT_LT(killAt, 2000) << "the pack never finished";
    if (!FileExists(dir / "t.rix")) continue;
    ++notes;
    TTempDir copy;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      std::filesystem::copy_file(entry.path(), copy.Path() + "/" + entry.path().filename().string());
    auto reopened = OpenWithIndex(copy / "t.dbf");
    EXPECT_FALSE(FileExists(copy / "t.rix"));
    reopened->AttachIndex(copy / "score.ndx", std::string(), 0, false);
    auto* index = dynamic_cast<TIndexFile*>(reopened->IndexFileByName(copy / "score.ndx"));
    ASSERT_NE(index, nullptr);
    ExpectIndexInLine(*index);
  }
  EXPECT_GT(notes, 1);
}
