// The tree of one tag and its cursor on their own: pages in memory, keys made here, no table and
// no parser. Small pages make trees deep after a few dozen keys. Last, one check that the tree
// writes the very pages the index engine writes for the same changes of a table.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf_endian.h"
#include "index/dbf_idxtree.h"
#include "index/dbf_idxtreecur.h"
#include "index_test_util.h"
#include "platform/system/exceptions.h"

namespace {

constexpr int32_t kKeyLength = 8;

// Pages in memory, numbered as an index file numbers them (blocks of `step`).
class TMemoryStore : public TTreePageStore {
 public:
  TMemoryStore(int32_t pageSize, int32_t step) : PageSize(pageSize), Step(step) {
    RootPage = TakePage();
    Pages[RootPage].assign(static_cast<size_t>(PageSize), 0);
  }
  bool ReadPage(int32_t n, uint8_t* page) override {
    auto it = Pages.find(n);
    if (it == Pages.end()) return false;
    std::memcpy(page, it->second.data(), static_cast<size_t>(PageSize));
    ++Reads;
    return true;
  }
  void WritePage(int32_t n, const uint8_t* page) override { Pages[n].assign(page, page + PageSize); }
  int32_t TakePage() override {
    const int32_t n = NextPage;
    NextPage += Step;
    return n;
  }
  int32_t Root() override { return RootPage; }
  void SetRoot(int32_t n) override { RootPage = n; }
  int64_t PageBound() override { return static_cast<int64_t>(NextPage) * 64 + 16; }
  [[noreturn]] void RaiseDamaged() override { throw EDbfError("damaged"); }

  int32_t PageSize;
  int32_t Step;
  int32_t NextPage = 1;
  int32_t RootPage = 0;
  int64_t Reads = 0;
  std::map<int32_t, std::vector<uint8_t>> Pages;
};

class TByteOrder : public TTreeKeyOrder {
 public:
  int Compare(const uint8_t* searched, const uint8_t* entry) const override {
    return std::memcmp(searched, entry, kKeyLength);
  }
};

std::string KeyOf(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "k%07d", n);
  return std::string(text, kKeyLength);
}
const uint8_t* Bytes(const std::string& key) { return reinterpret_cast<const uint8_t*>(key.data()); }

struct TShape {
  bool Mdx;
  int32_t Capacity;
};

// A tree of either format whose pages hold `Capacity` entries.
struct TSmallTree {
  explicit TSmallTree(TShape shape)
      : Layout(MakeLayout(shape)), Store(Layout.PageSize, shape.Mdx ? 2 : 1), Tree(Store, Layout, Order) {}
  static TNodeLayout MakeLayout(TShape shape) {
    TNodeLayout layout = TNodeLayout::Of(shape.Mdx, NewKeyGeometry(shape.Mdx ? kMdxGeometry : kNdxGeometry, kKeyLength));
    layout.Capacity = shape.Capacity;
    return layout;
  }
  TNodeLayout Layout;
  TMemoryStore Store;
  TByteOrder Order;
  TIndexTree Tree;
};

using TModel = std::multimap<std::string, int32_t>;

std::vector<std::pair<std::string, int32_t>> Walk(TTreeCursor& cursor, bool forward) {
  std::vector<std::pair<std::string, int32_t>> seen;
  if (forward) cursor.BeforeFirst();
  else cursor.AfterLast();
  while (forward ? cursor.Next() : cursor.Prior())
    seen.emplace_back(std::string(reinterpret_cast<const char*>(cursor.Key()), kKeyLength), cursor.Record());
  return seen;
}

std::vector<std::pair<std::string, int32_t>> ModelEntries(const TModel& model) { return {model.begin(), model.end()}; }

// Walks every page from the root: leaves at one depth, keys in order, the key of each inner entry
// the greatest key below it; after inserts alone also every inner page with two children or more.
// Counts the entries.
struct TTreeCheck {
  const TSmallTree& T;
  bool InsertsOnly = false;
  int LeafDepth = -1;
  int64_t Entries = 0;
  std::string Last;

  std::string Visit(int32_t page, int depth) {
    std::vector<uint8_t> bytes(static_cast<size_t>(T.Layout.PageSize));
    auto it = T.Store.Pages.find(page);
    EXPECT_NE(it, T.Store.Pages.end()) << "page " << page << " not written";
    if (it == T.Store.Pages.end()) return "";
    bytes = it->second;
    const TIndexNode node(bytes.data(), T.Layout);
    const int32_t count = node.Count();
    EXPECT_TRUE(node.CountFits());
    if (!node.IsInner()) {
      if (LeafDepth < 0) LeafDepth = depth;
      EXPECT_EQ(LeafDepth, depth) << "leaves at different depths";
      std::string greatest;
      for (int32_t i = 0; i < count; ++i) {
        std::string key(reinterpret_cast<const char*>(node.Key(i)), kKeyLength);
        EXPECT_LE(Last, key) << "keys out of order on page " << page;
        Last = greatest = key;
        ++Entries;
      }
      if (T.Layout.Mdx && count < T.Layout.Capacity) {
        EXPECT_EQ(GetLE32(node.Entry(count)), 0u);
      }
      return greatest;
    }
    EXPECT_LT(count + 1, T.Layout.Capacity + 1);
    if (InsertsOnly) {
      EXPECT_GE(count, 1) << "inner page " << page << " at depth " << depth << " has one child";
    }
    std::string greatest;
    for (int32_t i = 0; i <= count; ++i) {
      greatest = Visit(node.Child(i), depth + 1);
      if (i < count) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(node.Key(i)), kKeyLength), greatest);
      }
    }
    return greatest;
  }
};

int64_t CheckTree(TSmallTree& t) {
  TTreeCheck check{t, false, -1, 0, {}};
  check.Visit(t.Store.RootPage, 0);
  return check.Entries;
}

// The levels of a tree whose every inner page has two children or more: 1 + log2(entries).
int MaxLevels(int64_t entries) { return std::bit_width(static_cast<uint64_t>(std::max<int64_t>(entries, 1))); }

class TreeAloneTest : public ::testing::TestWithParam<TShape> {};

}  // namespace

TEST_P(TreeAloneTest, RandomInsertsAndDeletesKeepTheOrderOfAMultimap) {
  TSmallTree t(GetParam());
  TTreeCursor cursor(t.Tree);
  std::mt19937 random(GetParam().Capacity * 2 + GetParam().Mdx);
  TModel model;
  std::map<int32_t, std::string> keyOfRecord;
  int32_t nextRecord = 1;
  size_t deepest = 0;
  int64_t inserts = 0;
  for (int round = 0; round < 3000; ++round) {
    // Few distinct keys: runs of equal keys span several leaves.
    const bool insert = keyOfRecord.empty() || random() % 100 < (round < 2000 ? 65u : 30u);
    if (insert) {
      const std::string key = KeyOf(static_cast<int>(random() % 40));
      ASSERT_TRUE(t.Tree.Insert(Bytes(key), nextRecord));
      ASSERT_FALSE(t.Tree.Insert(Bytes(key), nextRecord)) << "a record never gets two entries under one key";
      model.emplace(key, nextRecord);
      keyOfRecord[nextRecord++] = key;
      ++inserts;
    } else {
      auto it = keyOfRecord.begin();
      std::advance(it, static_cast<long>(random() % keyOfRecord.size()));
      ASSERT_FALSE(t.Tree.Delete(Bytes(KeyOf(99)), it->first));
      ASSERT_TRUE(t.Tree.Delete(Bytes(it->second), it->first));
      auto range = model.equal_range(it->second);
      for (auto m = range.first; m != range.second; ++m) {
        if (m->second == it->first) {
          model.erase(m);
          break;
        }
      }
      keyOfRecord.erase(it);
    }
    if (round % 97 == 0 || round > 2990) {
      ASSERT_EQ(CheckTree(t), static_cast<int64_t>(model.size()));
      ASSERT_EQ(Walk(cursor, true), ModelEntries(model));
      auto backward = ModelEntries(model);
      std::reverse(backward.begin(), backward.end());
      ASSERT_EQ(Walk(cursor, false), backward);
    }
    TTreePath path;
    t.Tree.First(path);
    deepest = std::max(deepest, path.size());
  }
  EXPECT_GE(deepest, 4u) << "the run should build a deep tree";
  EXPECT_LE(deepest, static_cast<size_t>(MaxLevels(inserts) + 1));
  // Emptied completely: the root is an empty leaf again.
  for (const auto& [record, key] : keyOfRecord) ASSERT_TRUE(t.Tree.Delete(Bytes(key), record));
  TTreePath path;
  EXPECT_FALSE(t.Tree.First(path));
  EXPECT_EQ(path.size(), 1u);
  EXPECT_EQ(CheckTree(t), 0);
  EXPECT_FALSE(cursor.First());
  EXPECT_EQ(cursor.Record(), -1);
}

// Keys that arrive in order split the pages at one edge of the tree again and again; each split
// must leave both halves of an inner page two children, or the tree grows a level every few keys
// and sinks entries below the deepest level a search goes.
TEST_P(TreeAloneTest, KeysInOrderKeepTheTreeShallow) {
  constexpr int kKeys = 300;
  enum TRun { kAscending, kDescending, kAscendingBeforeATail };
  for (const TRun run : {kAscending, kDescending, kAscendingBeforeATail}) {
    SCOPED_TRACE(run);
    const bool ascending = run != kDescending;
    TSmallTree t(GetParam());
    TModel model;
    // A few greater keys first: the new keys go in at the left of the last pages, not at the end.
    for (int32_t record = 1000; run == kAscendingBeforeATail && record < 1012; ++record) {
      ASSERT_TRUE(t.Tree.Insert(Bytes(KeyOf(record)), record));
      model.emplace(KeyOf(record), record);
    }
    for (int i = 0; i < kKeys; ++i) {
      const int k = ascending ? i : kKeys - i;
      for (const int32_t record : {2 * k + 1, 2 * k + 2}) {  // two records a key
        ASSERT_TRUE(t.Tree.Insert(Bytes(KeyOf(k)), record));
        model.emplace(KeyOf(k), record);
      }
    }
    TTreeCheck check{t, true, -1, 0, {}};
    check.Visit(t.Store.RootPage, 0);
    EXPECT_EQ(check.Entries, static_cast<int64_t>(model.size()));
    EXPECT_LE(check.LeafDepth + 1, MaxLevels(static_cast<int64_t>(model.size())));
    TTreeCursor cursor(t.Tree);
    ASSERT_EQ(Walk(cursor, true), ModelEntries(model));
    for (const auto& [key, record] : model) ASSERT_EQ(cursor.Seek(Bytes(key), record), 0) << key << "/" << record;
    // Removed in the order they came, the rest stays in order.
    for (int i = 0; i < kKeys / 2; ++i) {
      const int k = ascending ? i : kKeys - i;
      for (const int32_t record : {2 * k + 1, 2 * k + 2}) ASSERT_TRUE(t.Tree.Delete(Bytes(KeyOf(k)), record));
      model.erase(KeyOf(k));
    }
    EXPECT_EQ(Walk(cursor, true), ModelEntries(model));
    EXPECT_EQ(CheckTree(t), static_cast<int64_t>(model.size()));
  }
}

TEST_P(TreeAloneTest, ACursorKeepsItsPlaceWhilePagesSplitAndEmptyUnderIt) {
  TSmallTree t(GetParam());
  TModel model;
  for (int32_t r = 1; r <= 60; ++r) {
    t.Tree.Insert(Bytes(KeyOf(r * 10)), r);
    model.emplace(KeyOf(r * 10), r);
  }
  TTreeCursor cursor(t.Tree);
  ASSERT_EQ(cursor.Seek(Bytes(KeyOf(300)), TIndexTree::kAnyRecord), 0);
  ASSERT_EQ(cursor.Record(), 30);
  // Many keys in front of and behind the place split pages; deleting whole stretches empties
  // and unlinks them.
  for (int32_t r = 61; r <= 200; ++r) t.Tree.Insert(Bytes(KeyOf(295 + (r % 10))), r);
  EXPECT_TRUE(cursor.RequiresSeek());
  EXPECT_EQ(cursor.Record(), 30);
  EXPECT_FALSE(cursor.RequiresSeek());
  for (int32_t r = 1; r <= 29; ++r) t.Tree.Delete(Bytes(KeyOf(r * 10)), r);
  for (int32_t r = 61; r <= 200; ++r) t.Tree.Delete(Bytes(KeyOf(295 + (r % 10))), r);
  EXPECT_EQ(cursor.Record(), 30);
  EXPECT_FALSE(cursor.Prior()) << "30 is now the first entry";
  EXPECT_EQ(cursor.Record(), 30);
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.Record(), 31);
  CheckTree(t);
}

TEST_P(TreeAloneTest, ACursorWhoseEntryIsRemovedStandsWhereItWas) {
  TSmallTree t(GetParam());
  for (int32_t r = 1; r <= 40; ++r) t.Tree.Insert(Bytes(KeyOf(r / 4)), r);  // four records a key
  TTreeCursor cursor(t.Tree);
  ASSERT_EQ(cursor.Seek(Bytes(KeyOf(5)), 22), 0);
  ASSERT_TRUE(t.Tree.Delete(Bytes(KeyOf(5)), 22));
  // Next answers the entry that followed, without stepping past it; the entries of the key that
  // were before the removed one stay behind.
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.Record(), 23);
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.Record(), 24);
  // Prior goes to the entry before that place.
  ASSERT_EQ(cursor.Seek(Bytes(KeyOf(5)), 21), 0);
  ASSERT_TRUE(t.Tree.Delete(Bytes(KeyOf(5)), 21));
  ASSERT_TRUE(cursor.Prior());
  EXPECT_EQ(cursor.Record(), 20);
  // The last entry removed under the cursor: after the last.
  ASSERT_TRUE(cursor.Last());
  ASSERT_EQ(cursor.Record(), 40);
  ASSERT_TRUE(t.Tree.Delete(Bytes(KeyOf(10)), 40));
  EXPECT_FALSE(cursor.Next());
  EXPECT_TRUE(cursor.AfterLastEntry());
  ASSERT_TRUE(cursor.Prior());
  EXPECT_EQ(cursor.Record(), 39);
}

// One long run of a key whose records came in no order, between two other keys. Entries are
// removed under a cursor at the places that matter (the ends of the run, the ends of leaves, with
// a neighbour); stepping on from the cursor visits exactly the entries on that side that remain,
// once each, then new entries of the key, while a second cursor in the run keeps its entry.
TEST_P(TreeAloneTest, StepsFromARemovedEntryOfALongRunVisitEachRemainingEntryOnce) {
  constexpr int kRun = 60;
  const std::string before = KeyOf(1), key = KeyOf(2), after = KeyOf(3);
  std::vector<int32_t> run;  // the run's records in insertion order
  for (int i = 0; i < kRun; ++i) run.push_back(100 + (i * 37) % kRun);
  auto build = [&](TSmallTree& t) {
    for (int32_t r = 1; r <= 3; ++r) t.Tree.Insert(Bytes(before), r);
    for (int32_t r = 901; r <= 903; ++r) t.Tree.Insert(Bytes(after), r);
    for (const int32_t r : run) t.Tree.Insert(Bytes(key), r);
  };
  // The positions in the run whose entries begin or end a leaf.
  std::vector<int> places = {0, 1, kRun / 2, kRun - 2, kRun - 1};
  {
    TSmallTree t(GetParam());
    build(t);
    TTreeCursor cursor(t.Tree);
    for (int i = 0; i < kRun; ++i) {
      cursor.Seek(Bytes(key), run[static_cast<size_t>(i)]);
      const TTreeLevel& leaf = cursor.Path().back();
      if (leaf.Index == 0 || leaf.Index + 1 == TIndexNode(const_cast<uint8_t*>(leaf.Bytes.data()), t.Layout).Count())
        places.push_back(i);
    }
  }
  for (const int at : places) {
    // Removed: the entry alone, with the one after it, with the one before it.
    for (const int with : {0, 1, -1}) {
      if (at + with < 0 || at + with >= kRun) continue;
      SCOPED_TRACE("entry " + std::to_string(at) + " with " + std::to_string(with));
      TSmallTree t(GetParam());
      build(t);
      TTreeCursor forward(t.Tree), backward(t.Tree), other(t.Tree);
      const int32_t mine = run[static_cast<size_t>(at)];
      ASSERT_EQ(forward.Seek(Bytes(key), mine), 0);
      ASSERT_EQ(backward.Seek(Bytes(key), mine), 0);
      const int32_t kept = run[static_cast<size_t>((at + kRun / 2) % kRun)];
      ASSERT_EQ(other.Seek(Bytes(key), kept), 0);
      std::vector<int32_t> rest = run;
      for (const int i : {at, at + with}) {
        if (t.Tree.Delete(Bytes(key), run[static_cast<size_t>(i)])) rest.erase(std::find(rest.begin(), rest.end(), run[static_cast<size_t>(i)]));
      }
      t.Tree.Insert(Bytes(key), 500);  // new: after the whole run
      const int first = std::min(at, at + with), last = std::max(at, at + with);
      // When the cursor's entry ended the run and the one before it went too, nothing tells the
      // entries that were before it from new ones: the cursor stands past the run, with the new
      // entry behind it (only new entries can land on the other side).
      const bool newBehind = at == kRun - 1 && with == -1;
      std::vector<int32_t> expectForward(run.begin() + last + 1, run.end());
      if (!newBehind) expectForward.push_back(500);
      expectForward.insert(expectForward.end(), {901, 902, 903});
      std::vector<int32_t> expectBackward(run.begin(), run.begin() + first);
      if (newBehind) expectBackward.push_back(500);
      std::reverse(expectBackward.begin(), expectBackward.end());
      expectBackward.insert(expectBackward.end(), {3, 2, 1});
      std::vector<int32_t> seen;
      while (forward.Next()) seen.push_back(forward.Record());
      EXPECT_EQ(seen, expectForward);
      seen.clear();
      while (backward.Prior()) seen.push_back(backward.Record());
      EXPECT_EQ(seen, expectBackward);
      if (kept != mine && std::find(rest.begin(), rest.end(), kept) != rest.end()) {
        EXPECT_EQ(other.Record(), kept);
      }
    }
  }
}

TEST_P(TreeAloneTest, SeeksWithAndWithoutARecord) {
  TSmallTree t(GetParam());
  // Keys 10, 20, ..., 300, three records each (record = key / 10 * 3 + 0..2), inserted so that
  // the records of one key do not come in record order.
  for (int k = 1; k <= 30; ++k)
    for (int32_t j : {2, 0, 1}) t.Tree.Insert(Bytes(KeyOf(k * 10)), k * 3 + j);
  EXPECT_EQ(CheckTree(t), 90);
  TTreeCursor cursor(t.Tree);
  struct TCase {
    int Key;
    int32_t Record;
    int Sign;        // of the comparison Seek answers
    int32_t Lands;   // record of the entry it stands on; -1 after the last
  };
  const TCase cases[] = {
      {150, TIndexTree::kAnyRecord, 0, 47},  // the first entry of the key, in insertion order
      {150, 45, 0, 45},
      {150, 46, 0, 46},
      {150, 44, -1, 50},  // not under this key: after the run
      {155, TIndexTree::kAnyRecord, -1, 50},
      {5, TIndexTree::kAnyRecord, -1, 5},
      {10, 3, 0, 3},
      {300, 91, 0, 91},
      {300, 7, 1, -1},    // past the run at the very end
      {301, TIndexTree::kAnyRecord, 1, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Key) + "/" + std::to_string(c.Record));
    const int sign = cursor.Seek(Bytes(KeyOf(c.Key)), c.Record);
    EXPECT_EQ((sign > 0) - (sign < 0), c.Sign);
    EXPECT_EQ(cursor.Record(), c.Lands);
  }
  cursor.SeekPast(Bytes(KeyOf(150)));
  EXPECT_EQ(cursor.Record(), 50);
  cursor.SeekPast(Bytes(KeyOf(300)));
  EXPECT_TRUE(cursor.AfterLastEntry());
  ASSERT_TRUE(cursor.Prior());
  EXPECT_EQ(cursor.Record(), 91);
}

TEST_P(TreeAloneTest, RangesByKeyAndByEntryFollowTheTree) {
  TSmallTree t(GetParam());
  for (int32_t r = 1; r <= 50; ++r) t.Tree.Insert(Bytes(KeyOf(r * 2)), r);  // even keys 2..100
  TTreeCursor cursor(t.Tree);
  cursor.RangeFromKey(Bytes(KeyOf(21)));
  cursor.RangeToKey(Bytes(KeyOf(40)));
  auto records = [&] {
    std::vector<int32_t> seen;
    for (const auto& entry : Walk(cursor, true)) seen.push_back(entry.second);
    return seen;
  };
  EXPECT_EQ(records(), (std::vector<int32_t>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
  ASSERT_TRUE(cursor.Last());
  EXPECT_EQ(cursor.Record(), 20);
  EXPECT_FALSE(cursor.Next()) << "the end of the range is an end";
  EXPECT_EQ(cursor.Record(), 20);
  cursor.Seek(Bytes(KeyOf(60)), TIndexTree::kAnyRecord);
  EXPECT_EQ(cursor.Record(), -1) << "outside the range";
  // Keys that come into the range, at both ends, and leave it.
  t.Tree.Insert(Bytes(KeyOf(21)), 101);
  t.Tree.Insert(Bytes(KeyOf(40)), 102);
  t.Tree.Insert(Bytes(KeyOf(41)), 103);
  t.Tree.Delete(Bytes(KeyOf(30)), 15);
  EXPECT_EQ(records(), (std::vector<int32_t>{101, 11, 12, 13, 14, 16, 17, 18, 19, 20, 102}));
  // Ends marked on entries: from record 12 to record 19.
  cursor.DropRange();
  cursor.Seek(Bytes(KeyOf(24)), 12);
  cursor.MarkRangeStart();
  cursor.Seek(Bytes(KeyOf(38)), 19);
  cursor.MarkRangeEnd();
  EXPECT_EQ(records(), (std::vector<int32_t>{12, 13, 14, 16, 17, 18, 19}));
  t.Tree.Delete(Bytes(KeyOf(38)), 19);  // the end entry goes: the range ends before its place
  EXPECT_EQ(records(), (std::vector<int32_t>{12, 13, 14, 16, 17, 18}));
  // A range no entry falls in.
  cursor.DropRange();
  cursor.RangeFromKey(Bytes(KeyOf(43)));
  cursor.RangeToKey(Bytes(KeyOf(43)));
  EXPECT_FALSE(cursor.First());
  EXPECT_FALSE(cursor.Last());
  EXPECT_TRUE(records().empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, TreeAloneTest,
                         ::testing::Values(TShape{true, 4}, TShape{true, 5}, TShape{true, 8}, TShape{false, 4},
                                           TShape{false, 5}, TShape{false, 6}),
                         [](const auto& info) {
                           return std::string(info.param.Mdx ? "Mdx" : "Ndx") + std::to_string(info.param.Capacity);
                         });

// Damaged pages: a count beyond the page and a child that leads back up are read as empty
// leaves; walks and searches end.
TEST(TreeAloneDamage, DamagedPagesNeitherCrashNorLoop) {
  for (bool mdx : {true, false}) {
    SCOPED_TRACE(mdx ? "mdx" : "ndx");
    TSmallTree t(TShape{mdx, 5});
    for (int32_t r = 1; r <= 60; ++r) t.Tree.Insert(Bytes(KeyOf(r)), r);
    TTreePath path;
    ASSERT_TRUE(t.Tree.First(path));
    ASSERT_GE(path.size(), 3u);
    const int32_t leaf = path.back().Page;
    const int32_t inner = path[path.size() - 2].Page;
    // The first leaf claims more entries than a page holds; the inner page above it names the
    // root as a child.
    PutLE32(t.Store.Pages[leaf].data(), 1000000);
    TIndexNode node(t.Store.Pages[inner].data(), t.Layout);
    const int32_t loopChild = node.Count();  // the rightmost child
    PutLE32(node.Entry(loopChild), static_cast<uint32_t>(t.Store.RootPage));  // child link at 0 in both
    TTreeCursor cursor(t.Tree);
    int steps = 0;
    cursor.BeforeFirst();
    while (cursor.Next() && steps < 1000) ++steps;
    EXPECT_LT(steps, 60);
    steps = 0;
    cursor.AfterLast();
    while (cursor.Prior() && steps < 1000) ++steps;
    EXPECT_LT(steps, 60);
    for (int k = 0; k <= 61; ++k) cursor.Seek(Bytes(KeyOf(k)), k);
    // Changes on the damaged tree stay inside the pages.
    for (int32_t r = 100; r < 160; ++r) t.Tree.Insert(Bytes(KeyOf(r % 7)), r);
    for (int32_t r = 1; r <= 60; ++r) t.Tree.Delete(Bytes(KeyOf(r)), r);
  }
}

// A header that claims pages of one to three entries (no B-tree fits them; new tags get four or
// more): inserts raise the damaged error, and reading or removing entries of the pages (written
// with four) stays inside them and ends.
TEST(TreeAloneDamage, PagesTooSmallForATreeRefuseInserts) {
  for (const bool mdx : {true, false}) {
    for (const int32_t capacity : {1, 2, 3}) {
      SCOPED_TRACE(std::string(mdx ? "mdx " : "ndx ") + std::to_string(capacity));
      TSmallTree t(TShape{mdx, 4});
      for (int32_t r = 1; r <= 40; ++r) t.Tree.Insert(Bytes(KeyOf(r)), r);
      TNodeLayout claimed = t.Layout;
      claimed.Capacity = capacity;
      TIndexTree tree(t.Store, claimed, t.Order);
      EXPECT_THROW(tree.Insert(Bytes(KeyOf(50)), 50), EDbfError);
      TTreeCursor cursor(tree);
      EXPECT_LE(Walk(cursor, true).size(), 40u);
      EXPECT_LE(Walk(cursor, false).size(), 40u);
      for (int32_t r = 1; r <= 40; ++r) tree.Delete(Bytes(KeyOf(r)), r);
      Walk(cursor, true);
    }
  }
}

// An empty store page (never written, as after a crash) is an empty leaf.
TEST(TreeAloneDamage, APageTheStoreDoesNotHoldIsEmpty) {
  TSmallTree t(TShape{true, 5});
  t.Store.RootPage = 999;
  TTreeCursor cursor(t.Tree);
  EXPECT_FALSE(cursor.First());
  EXPECT_EQ(cursor.Seek(Bytes(KeyOf(1)), 1), 1);
  EXPECT_EQ(cursor.Record(), -1);
}

// The engine's .ndx and .mdx files after appends and edits of NAME, and the tree given the same
// keys over a copy of the file as it was before them: the same pages, byte for byte.
TEST(TreeAloneParity, TheTreeWritesThePagesTheIndexEngineWrites) {
  const std::vector<std::string> names = {"Anna", "Bob", "Carl", "Dora", "Eve", "Frank", "Gus", "Hal", "Ida", "Jo",
                                          "Kai", "Lea", "Mia", "Nils", "Otto", "Pia", "Quinn", "Rolf", "Sam", "Tom"};
  for (bool mdx : {false, true}) {
    SCOPED_TRACE(mdx ? "mdx" : "ndx");
    TTempDir dir;
    const std::string table = dir / "people.dbf";
    const std::string indexFile = dir / (mdx ? "people.mdx" : "NAME.ndx");
    auto attach = [&](TDbfFile& file, bool create) {
      file.AttachIndex(mdx ? "NAME" : indexFile, "NAME", 0, create);
    };
    {
      TPeople people(table, amExclusiveNew, flDBase3);
      attach(*people.Table, true);
      people.Table->CloseDataFile();
    }
    const std::vector<uint8_t> before = ReadFileBytes(indexFile);
    std::mt19937 random(mdx ? 5 : 6);
    std::vector<std::string> keyOf;  // by record number - 1
    struct TChange {
      bool Insert;
      std::string Key;
      int32_t Record;
    };
    std::vector<TChange> changes;
    {
      TPeople people(OpenWithIndex(table));
      if (!mdx) attach(*people.Table, false);
      for (int step = 0; step < 700; ++step) {
        const std::string name = names[random() % names.size()];
        std::string key = name;
        key.resize(10, ' ');
        if (keyOf.empty() || random() % 3 != 0) {
          people.Append({name, 0, 0, 0});
          keyOf.push_back(key);
          changes.push_back({true, key, static_cast<int32_t>(keyOf.size())});
          continue;
        }
        const int32_t recNo = static_cast<int32_t>(random() % keyOf.size()) + 1;
        people.Edit(recNo, {name, 0, 0, 0});
        std::string& old = keyOf[static_cast<size_t>(recNo - 1)];
        if (old == key) continue;
        changes.push_back({false, old, recNo});
        changes.push_back({true, key, recNo});
        old = key;
      }
      people.Table->CloseDataFile();
    }
    const std::vector<uint8_t> after = ReadFileBytes(indexFile);

    // The tag's header: the file header of an .ndx file, the first tag's header page of an .mdx.
    const TIndexGeometry& format = mdx ? kMdxGeometry : kNdxGeometry;
    const size_t headerAt = mdx ? static_cast<size_t>(GetLE32(before.data() + MdxHeader::kTagTableBase + MdxTagEntry::kSize)) *
                                      static_cast<size_t>(IdxFormat::kBlockSize)
                                : 0;
    ASSERT_LT(headerAt + TagHeader::kSize, before.size());
    const uint8_t* header = before.data() + headerAt;
    const TKeyGeometry key = LoadedKeyGeometry(format, GetLE16(header + TagHeader::kKeyLength),
                                               GetLE16(header + TagHeader::kEntrySize), GetLE16(header + TagHeader::kCapacity));
    const TNodeLayout layout = TNodeLayout::Of(mdx, key);
    TMemoryStore store(layout.PageSize, format.BlocksPerPage);
    store.Pages.clear();
    const int32_t blocks = static_cast<int32_t>(before.size()) / IdxFormat::kBlockSize;
    for (int32_t n = 0; n < blocks; ++n) {
      std::vector<uint8_t>& page = store.Pages[n];
      page.assign(static_cast<size_t>(layout.PageSize), 0);
      const size_t at = static_cast<size_t>(n) * IdxFormat::kBlockSize;
      std::memcpy(page.data(), before.data() + at, std::min(page.size(), before.size() - at));
    }
    store.RootPage = static_cast<int32_t>(GetLE32(header + TagHeader::kRoot));
    const int32_t counter = static_cast<int32_t>(GetLE32(mdx ? before.data() + MdxHeader::kFreeBlock : header + TagHeader::kCounter));
    const int32_t end = (blocks + format.BlocksPerPage - 1) / format.BlocksPerPage * format.BlocksPerPage;
    store.NextPage = std::max({counter, end, format.FirstFreeBlock});
    const std::map<int32_t, std::vector<uint8_t>> original = store.Pages;

    const TByteOrder order;
    TIndexTree tree(store, layout, order);
    for (const TChange& change : changes) {
      const bool done = change.Insert ? tree.Insert(Bytes(change.Key), change.Record) : tree.Delete(Bytes(change.Key), change.Record);
      ASSERT_TRUE(done);
    }
    const size_t rootAt = mdx ? headerAt : 0;
    EXPECT_EQ(static_cast<int32_t>(GetLE32(after.data() + rootAt + TagHeader::kRoot)), store.RootPage);
    int32_t compared = 0;
    for (const auto& [n, page] : store.Pages) {
      auto was = original.find(n);
      if (was != original.end() && was->second == page) continue;  // not written by the tree
      const size_t at = static_cast<size_t>(n) * IdxFormat::kBlockSize;
      ASSERT_LE(at + page.size(), after.size()) << "page " << n;
      EXPECT_TRUE(std::equal(page.begin(), page.end(), after.begin() + static_cast<long>(at))) << "page " << n;
      ++compared;
    }
    EXPECT_GE(compared, 10);
  }
}
