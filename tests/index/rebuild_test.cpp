// Making and rebuilding tags: a new tree is built beside the old one and takes its place whole,
// so a rebuild or a tag made again that fails or is killed at any of its file operations leaves
// every tag whole (old or new, never fewer entries); deleted records and records no append
// completed hold no distinct key; and dbftool reindex succeeds only with every index in line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dbf/dbf_endian.h"
#include "dbf/dbf_format.h"
#include "index/dbf_idxfile_format.h"
#include "index_test_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/paths.h"
#include "test_util.h"

namespace {

// 150 people, every fifth deleted.
const TPeopleFiles& Files() {
  static const TPeopleFiles files = MakePeopleFiles(150);
  return files;
}

// The production index and the .ndx file of the table in `dir` are whole and in line, every
// tag holds the entries it held in the files made (`live` records in the distinct tag), and a
// duplicate of a distinct key is still refused.
void ExpectWholeIndexes(const TTempDir& dir, int rows, int live) {
  auto table = OpenWithIndex(dir / "t.dbf");
  table->AttachIndex(dir / "score.ndx", std::string(), 0, false);
  TIndexFile* mdx = ProductionOf(*table);
  TIndexFile* ndx = dynamic_cast<TIndexFile*>(table->IndexFileByName(dir / "score.ndx"));
  ASSERT_NE(mdx, nullptr);
  ASSERT_NE(ndx, nullptr);
  const std::vector<std::string> tags = mdx->TagNames();
  EXPECT_EQ(tags, (std::vector<std::string>{"NAME", "QTY", "NAMED"}));
  ExpectIndexInLine(*mdx);
  ExpectIndexInLine(*ndx);
  EXPECT_EQ(WalkTag(*mdx, "NAME").size(), static_cast<size_t>(rows));
  EXPECT_EQ(WalkTag(*mdx, "QTY").size(), static_cast<size_t>(live));
  EXPECT_EQ(WalkTag(*ndx, "").size(), static_cast<size_t>(rows));
  EXPECT_THROW(AppendPerson(*table, {"dup", 3, 1, 0}), EDbfError);
}

// Zero bytes over record n: a number taken by an append that never completed.
void Unwrite(TDbfFile& table, int32_t n) {
  std::vector<uint8_t> zeros(static_cast<size_t>(table.RecordLength()), 0);
  table.WriteAt(zeros.data(), table.RecordLength(), table.OffsetOfPage(n));
}

}  // namespace

// A deleted record and a live one share a distinct key, and two records that no append
// completed share the blank key: the rebuild takes the live records only, in every order.
TEST(TagRebuild, DeletedAndUnwrittenRecordsHoldNoDistinctKey) {
  TTempDir dir;
  TPeople people(dir / "t.dbf", amExclusiveNew, flDBase4);
  people.Table->AttachIndex("QTY", "QTY", ixPrimary, true);
  people.Table->AttachIndex(dir / "qty.ndx", "QTY", ixPrimary, true);
  people.Append({"a", 1, 0, 0});
  people.Delete(1);
  for (int i = 0; i < 4; ++i) people.Append({"b", double(i + 1), 0, 0});  // records 2-5: QTY 1 to 4
  Unwrite(*people.Table, 3);
  Unwrite(*people.Table, 4);
  for (TIndexFile* index : {people.Index("QTY"), people.Index(dir / "qty.ndx")}) {
    people.Table->RebuildIndex(index, "");
    EXPECT_EQ(WalkTag(*index, "QTY"), (std::vector<int32_t>{2, 5}));
    ExpectIndexInLine(*index);
  }
}

// Two live records share a distinct key (another program wrote them): the rebuild is refused
// with the key violation, and the tag keeps every entry it had.
TEST(TagRebuild, ARefusedRebuildKeepsTheTagAsItWas) {
  TTempDir dir;
  TPeople people(dir / "t.dbf", amExclusiveNew, flDBase4);
  people.Table->AttachIndex("QTY", "QTY", ixPrimary, true);
  for (int i = 1; i <= 200; ++i) people.Append({"p", double(i), 0, 0});
  {
    // Record 150 gets the key of record 100 behind the index's back.
    std::vector<uint8_t> record(static_cast<size_t>(people.Table->RecordLength()));
    people.Table->FetchPage(100, record.data());
    people.Table->StorePage(150, record.data());
  }
  const std::vector<int32_t> before = WalkTag(*people.Index("QTY"), "QTY");
  try {
    people.Table->RebuildIndex(people.Index("QTY"), "QTY");
    ADD_FAILURE() << "the rebuild was not refused";
  } catch (const EDbfError& e) {
    EXPECT_NE(std::string(e.what()).find("Record=100 Key='100'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(WalkTag(*people.Index("QTY"), "QTY"), before);
}

// Rebuilding every index, killed at each file operation: each tag is the old tree or the new
// one, whole and in line, and the next open finds nothing to mend.
TEST(TagRebuild, ARebuildKilledAtAnyStepLeavesEveryTagWhole) {
  int kills = 0;
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at operation " + std::to_string(killAt));
    TTempDir dir;
    Files().Write(dir);
    const bool killed = KilledInChild(killAt, dir / "t.dbf", [&](TDbfFile& table) {
      table.RebuildIndex(table.ProductionIndex(), "");
      table.AttachIndex(dir / "score.ndx", std::string(), 0, false);
      table.RebuildIndex(table.IndexFileByName(dir / "score.ndx"), "");
    });
    ExpectWholeIndexes(dir, 150, 120);
    if (!killed) break;
    ++kills;
    ASSERT_LT(killAt, 3000) << "the rebuild never finished";
  }
  EXPECT_GT(kills, 10);
}

// A pack killed at each write of its .ndx rebuild (the first one is where a rebuild that
// starts by cutting the file used to leave it): the next writable open rebuilds the indexes
// whole and in line with the packed table, and removes the note only then.
TEST(TagRebuild, APackKilledDuringItsNdxRebuildIsRebuiltWholeByTheNextOpen) {
  const TPeopleFiles& files = Files();
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at write " + std::to_string(killAt));
    TTempDir dir;
    files.Write(dir);
    const bool killed = KilledInChild([&](TFaultPlan& plan, const TDbfContext& context) {
      auto table = OpenWithIndex(dir / "t.dbf", amExclusive, WithIndexEngine(context));
      table->AttachIndex(dir / "score.ndx", std::string(), 0, false);
      plan.OnlyFile = "score.ndx";
      plan.Kinds = TFaultPlan::fkWrite;
      plan.FailAt = killAt;
      plan.Kill = true;
      table->RewriteTable(nullptr, true);
      table->CloseDataFile();
    });
    EXPECT_TRUE(!killed || FileExists(dir / "t.rix"));
    ExpectWholeIndexes(dir, 120, 120);
    EXPECT_FALSE(FileExists(dir / "t.rix"));
    if (!killed) break;
    ASSERT_LT(killAt, 200) << "the pack never finished";
  }
}

// Making a tag again (same name, with a new expression) killed at each file operation: the
// tag is the old one or the new one, whole, and the distinct tag beside it still refuses
// duplicates.
TEST(TagRebuild, ATagMadeAgainKilledAtAnyStepIsOldOrNew) {
  int outcomes[2] = {0, 0};
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at operation " + std::to_string(killAt));
    TTempDir dir;
    Files().Write(dir);
    const bool killed = KilledInChild(killAt, dir / "t.dbf", [](TDbfFile& table) {
      table.AttachIndex("NAMED", "SCORE", ixDescending, true);
    });
    {
      auto table = OpenWithIndex(dir / "t.dbf");
      ProductionOf(*table)->SelectTagByName("NAMED");
      const bool remade = ProductionOf(*table)->TagExpression() == "SCORE";
      ++outcomes[remade ? 1 : 0];
      EXPECT_TRUE(killed || remade);
    }
    ExpectWholeIndexes(dir, 150, 120);
    if (!killed) break;
    ASSERT_LT(killAt, 3000) << "making the tag never finished";
  }
  EXPECT_GT(outcomes[0], 5);
  EXPECT_GT(outcomes[1], 0);
}

// Making a tag (a new one, or one of a name in use) when any one file operation fails: the
// failure is raised and the index is as it was, in memory and on disk (or, when the failure
// came after the new tag was complete in the file, with the new tag); a failure of the
// compaction that follows a tag made again is no failure of making the tag.
TEST(TagRebuild, MakingATagThatFailsAtAnyStepLeavesTheIndexAsItWas) {
  auto plan = std::make_shared<TFaultPlan>();
  TDbfContext context = WithIndexEngine();
  context.FileSystem = std::make_shared<TFaultFileSystem>(plan);
  for (const char* name : {"EXTRA", "QTY"}) {
    int failures = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(name) + ", failure at operation " + std::to_string(n));
      TTempDir dir;
      Files().Write(dir);
      *plan = TFaultPlan{};
      bool failed = false, made = false;
      {
        auto table = OpenWithIndex(dir / "t.dbf", amExclusive, context);
        plan->FailAt = n;
        try {
          table->AttachIndex(name, "SCORE", ixPrimary, true);
        } catch (const Exception&) {
          failed = true;
        }
        EXPECT_TRUE(!failed || plan->Fired);
        plan->FailAt = 0;
        TIndexFile* index = ProductionOf(*table);
        ExpectIndexInLine(*index);
        const std::vector<std::string> tags = index->TagNames();
        made = std::find(tags.begin(), tags.end(), name) != tags.end() && (index->SelectTagByName(name), index->TagExpression() == "SCORE");
        EXPECT_TRUE(made || failed);
        std::vector<std::string> expected{"NAME", "QTY", "NAMED"};
        if (made && std::string(name) == "EXTRA") expected.push_back("EXTRA");
        EXPECT_EQ(tags, expected);
        table->CloseDataFile();
      }
      if (!made) ExpectWholeIndexes(dir, 150, 120);
      failures += failed && !made ? 1 : 0;
      if (!plan->Fired) break;
      ASSERT_LT(n, 3000) << "making the tag never finished";
    }
    EXPECT_GT(failures, 5);
  }
}

// An .ndx file made on an empty table is a whole, empty index; a record appended later gets
// its entry.
TEST(TagRebuild, AnNdxFileMadeOnAnEmptyTableIsWhole) {
  TTempDir dir;
  TPeople people(dir / "t.dbf", amExclusiveNew, flDBase4);
  people.Table->AttachIndex(dir / "e.ndx", "NAME", 0, true);
  ExpectIndexInLine(*people.Index(dir / "e.ndx"));
  people.Append({"a", 1, 0, 0});
  ExpectIndexInLine(*people.Index(dir / "e.ndx"));
  EXPECT_EQ(WalkTag(*people.Index(dir / "e.ndx"), "").size(), 1u);
}

// dbftool reindex exits with 0 only when every index is whole and in line afterwards: a tag
// whose header gives its key no bytes cannot be rebuilt, and both reindex and check say so.
TEST(TagRebuild, ReindexSucceedsOnlyWhenEveryIndexIsInLineAfterwards) {
  TTempDir dir;
  Files().Write(dir);
  const std::string table = dir / "t.dbf";
  std::string report;
  ASSERT_EQ(RunTool("reindex " + table + " " + dir / "score.ndx", &report), 0) << report;
  {
    std::vector<uint8_t> mdx = ReadFileBytes(dir / "t.mdx");
    const uint32_t headerPage = GetLE32(mdx.data() + MdxHeader::kTagTableBase + MdxTagEntry::kSize + MdxTagEntry::kHeaderPage);
    PutLE16(mdx.data() + static_cast<size_t>(headerPage) * IdxFormat::kBlockSize + TagHeader::kKeyLength, 0);
    WriteFileBytes(dir / "t.mdx", mdx);
  }
  EXPECT_EQ(RunTool("reindex " + table, &report), 1) << report;
  EXPECT_EQ(RunTool("check " + table, &report), 1) << report;
  EXPECT_NE(report.find("tag NAME: the tag header is damaged (key length)"), std::string::npos) << report;
}

namespace {

// The tags NAME, NAMED (descending) and NAMEU (unique) built over 6000 people of a table of
// `level`, checked entry by entry against the keys of their records.
void ExpectLargeBuildInOrder(TFileLevel level) {
  TTempDir dir;
  TPeople people(dir / "t.dbf", amExclusiveNew, level);
  const char* kFirst[] = {"anna", "Anna", "ANNA", "anne", "bo", "Bo", "carl"};
  constexpr int kRows = 6000;
  std::vector<uint8_t> record(static_cast<size_t>(people.Table->RecordLength()));
  for (int i = 0; i < kRows; ++i) {
    const std::string tail = i % 5 == 0 ? "" : std::to_string(i % 700);  // every fifth: the name alone
    people.Append({std::string(kFirst[i % 7]) + " " + tail, double(i), 0, 0});
  }
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  people.Table->AttachIndex("NAMED", "NAME", ixDescending, true);
  people.Table->AttachIndex("NAMEU", "NAME", ixUnique, true);
  TIndexFile& index = *people.Index("NAME");
  ExpectIndexInLine(index);
  auto keyOf = [&](int32_t recNo) {
    people.Table->FetchPage(recNo, record.data());
    const uint8_t* key = index.ExtractKey(record.data());
    return std::vector<uint8_t>(key, key + index.Key().KeyLength);
  };
  for (const std::string tag : {"NAME", "NAMED", "NAMEU"}) {
    SCOPED_TRACE(tag);
    const std::vector<int32_t> records = WalkTag(index, tag);
    std::vector<std::vector<uint8_t>> keys;
    for (int32_t r : records) keys.push_back(keyOf(r));
    size_t distinct = keys.empty() ? 0 : 1;
    for (size_t i = 1; i < records.size(); ++i) {
      const int c = index.CompareKeys(keys[i - 1].data(), keys[i].data());  // in the selected tag's order
      ASSERT_TRUE(c < 0 || (c == 0 && records[i - 1] < records[i]))
          << "entry " << i << ": record " << records[i - 1] << " before " << records[i];
      if (c != 0) ++distinct;
    }
    if (tag == "NAMEU") {
      // One entry for each key: the first record that holds it.
      EXPECT_EQ(records.size(), distinct);
      for (size_t i = 0; i < records.size(); ++i)
        for (int32_t r = 1; r < records[i]; ++r) ASSERT_NE(index.CompareKeys(keyOf(r).data(), keys[i].data()), 0);
    } else {
      EXPECT_EQ(records.size(), static_cast<size_t>(kRows));
    }
  }
}

}  // namespace

// A tag built over thousands of records: names that share long beginnings, names equal but for
// their case (the locale's later levels decide) and names held by several records. Built
// ascending, descending and unique, each tag holds its keys in order, equal keys in record
// order, with as many pages as such a tag needs (far more than one change takes at a time);
// by a locale's order and by bytes (a dBase III table without a language driver).
TEST(TagRebuild, ALargeBuildHoldsEveryKeyInOrder) {
  for (TFileLevel level : {flDBase4, flDBase3}) {
    SCOPED_TRACE(level == flDBase4 ? "locale" : "bytes");
    ExpectLargeBuildInOrder(level);
  }
}
