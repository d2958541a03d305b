// A full disk and failing writes: an append, making a tag or rebuilding the indexes that runs
// out of space fails with the disk's own error and leaves the table and every index as they
// were; a write that fails half way through an index change for another reason leaves the
// indexes as they were or marked for rebuild, and the next writable open rebuilds them.
#include <gtest/gtest.h>

#include <string>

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

// What the table and its indexes hold: the records (flag and name) and each tag's order.
struct TState {
  std::vector<std::string> Records;
  std::vector<std::vector<int32_t>> Orders;
  bool operator==(const TState&) const = default;
};

TState StateOf(TDbfFile& table, TIndexFile& ndx) {
  TState state;
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordLength()));
  char name[16] = {};
  for (int32_t n = 1; n <= table.CountRecords(); ++n) {
    table.FetchPage(n, record.data());
    table.ReadFieldValue(0, ftString, name, record.data());
    state.Records.push_back(std::string(1, static_cast<char>(record[0])) + name);
  }
  TIndexFile& mdx = *ProductionOf(table);
  const std::string current = mdx.TagName();
  for (const std::string& tag : mdx.TagNames()) state.Orders.push_back(WalkTag(mdx, tag));
  mdx.SelectTagByName(current);
  state.Orders.push_back(WalkTag(ndx, ""));
  return state;
}

bool IsNoSpace(const Exception& e) { return std::string(e.what()).find("No space left on device") != std::string::npos; }

class FullDisk : public TFaultPlanTest {
 protected:
  void SetUp() override {
    TFaultPlanTest::SetUp();
    Context = WithIndexEngine(Context);
  }
};

}  // namespace

// Appends and key edits on a table with three tags and an .ndx file, in an exclusive and a
// shared mode, with less and less room on the disk: each either completes or fails with "No
// space left on device" leaving the records and every tag exactly as they were, in line.
TEST_F(FullDisk, AChangeThatFindsNoSpaceLeavesTableAndIndexesAsTheyWere) {
  for (TAccessMode mode : {amExclusive, amShared}) {
    int refusals = 0;
    for (int64_t space = 0;; space += 211) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", space " + std::to_string(space));
      TTempDir dir;
      Files().Write(dir);
      *Plan = TFaultPlan{};
      auto table = OpenWithIndex(dir / "t.dbf", mode, Context);
      table->AttachIndex(dir / "score.ndx", std::string(), 0, false);
      TIndexFile& ndx = *dynamic_cast<TIndexFile*>(table->IndexFileByName(dir / "score.ndx"));
      Plan->SpaceLeft = space;
      bool refused = false;
      for (int i = 0; i < 40 && !refused; ++i) {
        const TState before = StateOf(*table, ndx);
        try {
          const TPerson person{"new" + std::to_string(i), 2000.0 + i, 3000.0 + i, 0};
          if (i % 2 == 0) {
            AppendPerson(*table, person);
          } else {
            std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
            table->BeginRecordEdit(i, record.data());
            FillPerson(*table, person, record.data());
            try {
              table->CommitRecordEdit(i, record.data());
            } catch (...) {
              table->ReleasePageLock(i);
              throw;
            }
          }
        } catch (const Exception& e) {
          refused = true;
          EXPECT_TRUE(IsNoSpace(e)) << e.what();
          const int64_t left = Plan->SpaceLeft;
          Plan->SpaceLeft = -1;
          EXPECT_EQ(StateOf(*table, ndx), before);
          ExpectIndexInLine(*ProductionOf(*table));
          ExpectIndexInLine(ndx);
          Plan->SpaceLeft = left;
        }
      }
      Plan->SpaceLeft = -1;
      table->CloseDataFile();
      if (!refused) break;
      ++refusals;
    }
    EXPECT_GT(refusals, 10);
  }
}

// Making a tag and rebuilding every index with less and less room: each completes or fails
// with the disk's error, leaving the index file as it was.
TEST_F(FullDisk, MakingOrRebuildingTagsThatFindsNoSpaceLeavesTheIndexAsItWas) {
  int refusals = 0;
  for (int64_t space = 0;; space += 1500) {
    SCOPED_TRACE("space " + std::to_string(space));
    TTempDir dir;
    Files().Write(dir);
    *Plan = TFaultPlan{};
    auto table = OpenWithIndex(dir / "t.dbf", amExclusive, Context);
    table->AttachIndex(dir / "score.ndx", std::string(), 0, false);
    TIndexFile& ndx = *dynamic_cast<TIndexFile*>(table->IndexFileByName(dir / "score.ndx"));
    const TState before = StateOf(*table, ndx);
    Plan->SpaceLeft = space;
    bool refused = false;
    try {
      table->AttachIndex("EXTRA", "SCORE", ixPrimary, true);
      table->RebuildIndex(table->ProductionIndex(), "");
      table->RebuildIndex(&ndx, "");
    } catch (const Exception& e) {
      refused = true;
      EXPECT_TRUE(IsNoSpace(e)) << e.what();
    }
    Plan->SpaceLeft = -1;
    ExpectIndexInLine(*ProductionOf(*table));
    ExpectIndexInLine(ndx);
    std::vector<std::string> tags = ProductionOf(*table)->TagNames();
    if (tags.size() == 4) {
      EXPECT_EQ(tags.back(), "EXTRA");
      ProductionOf(*table)->SelectTagByName("EXTRA");
      EXPECT_EQ(WalkTag(*ProductionOf(*table), "EXTRA").size(), 120u);
      tags.pop_back();
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"NAME", "QTY", "NAMED"}));
    TState after = StateOf(*table, ndx);
    if (after.Orders.size() == 5) after.Orders.erase(after.Orders.begin() + 3);
    EXPECT_EQ(after, before);
    table->CloseDataFile();
    if (!refused) break;
    ++refusals;
  }
  EXPECT_GT(refusals, 3);
}

// Any one file operation of an append fails: the failure is raised, and the indexes are as
// they were, or marked for rebuild (and refuse further changes), in which case the next
// writable open rebuilds them in line with the table.
TEST_F(FullDisk, AWriteFailingHalfWayLeavesIndexesAsTheyWereOrMarkedForRebuild) {
  for (TAccessMode mode : {amExclusive, amShared}) {
    int marked = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", failure at operation " + std::to_string(n));
      TTempDir dir;
      Files().Write(dir);
      *Plan = TFaultPlan{};
      bool failed = false;
      {
        auto table = OpenWithIndex(dir / "t.dbf", mode, Context);
        table->AttachIndex(dir / "score.ndx", std::string(), 0, false);
        Plan->FailAt = n;
        try {
          AppendPerson(*table, {"new", 2000, 3000, 0});
        } catch (const Exception&) {
          failed = true;
        }
        Plan->FailAt = 0;
        EXPECT_TRUE(!failed || Plan->Fired);
        if (failed && FileExists(dir / "t.rix")) {
          ++marked;
          EXPECT_THROW(AppendPerson(*table, {"later", 2001, 3001, 0}), EDbfError);
        }
        table->CloseDataFile();
      }
      // The next writable open rebuilds what was marked; either way all is in line.
      auto table = OpenWithIndex(dir / "t.dbf", mode, Context);
      table->AttachIndex(dir / "score.ndx", std::string(), 0, false);
      EXPECT_FALSE(FileExists(dir / "t.rix"));
      ExpectIndexInLine(*ProductionOf(*table));
      ExpectIndexInLine(*dynamic_cast<TIndexFile*>(table->IndexFileByName(dir / "score.ndx")));
      if (!Plan->Fired) break;
      ASSERT_LT(n, 1000) << "the append never finished";
    }
    EXPECT_GT(marked, 0);
  }
}
