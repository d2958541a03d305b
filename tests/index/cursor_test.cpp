// The index cursor: the ends of a tag, order numbers and marks, seeks in their three modes,
// key ranges, keys given as text, and the shapes small trees take as keys come and go.
#include <gtest/gtest.h>

#include <cstring>

#include "dbf/dbf_endian.h"
#include "index_test_util.h"
#include "test_util.h"

namespace {

// A table with one name per letter of `letters` (record i holds letter i), indexed on NAME.
struct TLetters {
  explicit TLetters(const std::string& letters, bool descending = false) : People("", amMemory) {
    for (char c : letters) People.Append({std::string(1, c), 0, 0, 0});
    People.Table->AttachIndex("NAME", "NAME", descending ? ixDescending : 0, true);
    Index = People.Index("NAME");
    Index->SelectTagByName("NAME");
    Cursor = std::make_unique<TIndexCursor>(Index);
  }
  std::string Current() {
    const int32_t r = Cursor->RecordAtCursor();
    return r > 0 ? std::string(1, Letters()[static_cast<size_t>(r - 1)]) : "-";
  }
  std::string Letters() {
    std::string s;
    std::vector<uint8_t> record(static_cast<size_t>(People.Table->RecordLength()));
    for (int32_t n = 1; n <= People.Table->CountRecords(); ++n) {
      People.Table->FetchPage(n, record.data());
      s += static_cast<char>(record[1]);
    }
    return s;
  }
  std::vector<char> Key(const char* text) {
    std::vector<char> buffer(16);
    const char* key = Cursor->KeyFromText(text, buffer.data());
    return std::vector<char>(key, key + 10);
  }
  TPeople People;
  TIndexFile* Index;
  std::unique_ptr<TIndexCursor> Cursor;
};

}  // namespace

TEST(IndexCursor, AnEmptyTagHasNoEntries) {
  TLetters t("");
  t.Cursor->ToBeforeFirst();
  EXPECT_FALSE(t.Cursor->StepForward());
  t.Cursor->ToAfterLast();
  EXPECT_FALSE(t.Cursor->StepBack());
  EXPECT_EQ(t.Cursor->OrderCount(), 0);
  EXPECT_EQ(t.Cursor->RecordAtCursor(), -1);
}

TEST(IndexCursor, EndsOrderNumbersAndMarks) {
  TLetters t("dbeac");
  EXPECT_EQ(t.Cursor->OrderCount(), 5);  // a root leaf counts exactly
  t.Cursor->MoveToOrderNumber(1);
  EXPECT_EQ(t.Current(), "a");
  EXPECT_EQ(t.Cursor->OrderNumber(), 1);
  t.Cursor->MoveToOrderNumber(4);
  EXPECT_EQ(t.Current(), "d");
  t.Cursor->MoveToOrderNumber(99);
  EXPECT_EQ(t.Current(), "e");
  t.Cursor->MoveToOrderNumber(0);
  EXPECT_EQ(t.Cursor->PositionMark(), 0);
  t.Cursor->MoveToMark(2147483647);
  EXPECT_EQ(t.Cursor->PositionMark(), 2147483647);
  EXPECT_TRUE(t.Cursor->StepBack());
  EXPECT_EQ(t.Current(), "e");
  EXPECT_FALSE(t.Cursor->StepForward());  // stays on the last entry
  EXPECT_EQ(t.Current(), "e");
  t.Cursor->MoveToMark(0);
  EXPECT_TRUE(t.Cursor->StepForward());
  EXPECT_EQ(t.Current(), "a");
  t.Cursor->MoveToRecord(1);  // record 1 holds "d"
  EXPECT_EQ(t.Current(), "d");
  EXPECT_EQ(t.Cursor->PositionMark(), 1);
  t.Cursor->MoveToMark(3);
  EXPECT_EQ(t.Current(), "e");
}

TEST(IndexCursor, TwoCursorsOnOneTagKeepTheirOwnPlaces) {
  TLetters t("dbeac");  // records 1-5: d b e a c
  TIndexCursor other(t.Index);
  t.Cursor->ToBeforeFirst();
  ASSERT_TRUE(t.Cursor->StepForward());
  ASSERT_TRUE(t.Cursor->StepForward());
  other.ToAfterLast();
  ASSERT_TRUE(other.StepBack());
  EXPECT_EQ(t.Cursor->RecordAtCursor(), 2);  // b
  EXPECT_EQ(other.RecordAtCursor(), 3);      // e
  // Entries added before, between and after them split nothing of their places.
  for (const char* name : {"a", "bb", "cc", "f"}) t.People.Append({name, 0, 0, 0});
  EXPECT_EQ(t.Cursor->RecordAtCursor(), 2);
  EXPECT_EQ(other.RecordAtCursor(), 3);
  ASSERT_TRUE(t.Cursor->StepForward());
  EXPECT_EQ(t.Cursor->RecordAtCursor(), 7);  // bb
  ASSERT_TRUE(other.StepBack());
  EXPECT_EQ(other.RecordAtCursor(), 1);  // d
  ASSERT_TRUE(other.StepForward());
  ASSERT_TRUE(other.StepForward());
  EXPECT_EQ(other.RecordAtCursor(), 9);  // f
}

TEST(IndexCursor, SeeksInTheirThreeModes) {
  TLetters t("bdbfd");
  struct Row {
    const char* key;
    int mode;
    bool found;
    const char* at;  // where the cursor stands afterwards (unchanged when not found)
  };
  const Row rows[] = {
      {"d", 0, true, "d"}, {"c", 0, false, "b"}, {"c", 1, true, "d"}, {"a", 1, true, "b"},
      {"g", 1, false, "b"}, {"b", 2, true, "d"}, {"d", 2, true, "f"}, {"f", 2, false, "b"},
  };
  for (const Row& r : rows) {
    t.Cursor->MoveToRecord(1);  // the first "b"
    std::vector<char> key = t.Key(r.key);
    EXPECT_EQ(t.Cursor->SeekKey(key.data(), r.mode), r.found) << r.key << " mode " << r.mode;
    EXPECT_EQ(t.Current(), r.at) << r.key << " mode " << r.mode;
  }
  // Mode 1 on a run of equal keys stops on its first entry.
  std::vector<char> d = t.Key("d");
  ASSERT_TRUE(t.Cursor->SeekKey(d.data(), 1));
  EXPECT_EQ(t.Cursor->RecordAtCursor(), 2);
}

TEST(IndexCursor, ARangeLimitsTheWalk) {
  TLetters t("eabdcfbd");
  std::vector<char> low = t.Key("b"), high = t.Key("d");
  t.Cursor->DropRange();
  ASSERT_TRUE(t.Cursor->SeekKey(low.data(), 1));
  t.Cursor->MarkRangeStart();
  ASSERT_TRUE(t.Cursor->SeekKey(high.data(), 2));
  t.Cursor->StepBack();
  t.Cursor->MarkRangeEnd();
  std::string walked;
  t.Cursor->ToBeforeFirst();
  EXPECT_EQ(t.Cursor->RecordAtCursor(), -1);
  while (t.Cursor->StepForward()) walked += t.Current();
  EXPECT_EQ(walked, "bbcdd");
  t.Cursor->ToAfterLast();
  EXPECT_EQ(t.Cursor->RecordAtCursor(), -1);
  EXPECT_TRUE(t.Cursor->StepBack());
  EXPECT_EQ(t.Current(), "d");
  t.Cursor->DropRange();
  walked.clear();
  t.Cursor->ToBeforeFirst();
  while (t.Cursor->StepForward()) walked += t.Current();
  EXPECT_EQ(walked, "abbcddef");
}

TEST(IndexCursor, TextKeysArePaddedToTheKeyLength) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("SHORT", "SUBSTR(NAME,1,5)", ixExpression, true);
  TIndexFile* index = people.Index("SHORT");
  TIndexCursor cursor(index);
  char buffer[16];
  EXPECT_EQ(std::string(cursor.KeyFromText("AB", buffer)), "AB   ");
  EXPECT_EQ(std::string(cursor.KeyFromText("ABCDEFG", buffer)), "ABCDEFG");  // long enough: as given
  std::string text;
  double number = 0;
  EXPECT_EQ(std::string(static_cast<const char*>(cursor.KeyFromValue(std::string("XY"), number, text))), "XY   ");
}

TEST(IndexCursor, ADescendingTagRunsFromTheGreatestKey) {
  TLetters t("cadb", true);
  std::string walked;
  t.Cursor->ToBeforeFirst();
  while (t.Cursor->StepForward()) walked += t.Current();
  EXPECT_EQ(walked, "dcba");
  std::vector<char> b = t.Key("b");
  ASSERT_TRUE(t.Cursor->SeekKey(b.data(), 1));
  EXPECT_EQ(t.Current(), "b");
}

TEST(IndexTreeShape, AscendingNumericKeysSplitTheRootAtThe31stKey) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("qty.ndx", "QTY", 0, true);
  TIndexFile* index = people.Index("qty.ndx");
  for (int i = 1; i <= 30; ++i) people.Append({"x", static_cast<double>(i), 0, 0});
  TIndexTree& tree = index->Tree();
  TTreePath path;
  ASSERT_TRUE(tree.First(path));
  EXPECT_EQ(path.size(), 1u);
  people.Append({"x", 31, 0, 0});
  ASSERT_TRUE(tree.First(path));
  ASSERT_EQ(path.size(), 2u);
  auto count = [&](TTreeLevel& level) { return TIndexNode(level.Bytes.data(), tree.Layout()).Count(); };
  EXPECT_EQ(count(path[0]), 1);  // one key, two pointers
  EXPECT_EQ(count(path[1]), 15);
  ASSERT_TRUE(tree.Last(path));
  EXPECT_EQ(count(path[1]), 16);
  EXPECT_EQ(WalkTag(*index, "").size(), 31u);
}

TEST(IndexTreeShape, KeysOfNearlyAHundredBytesKeepTheTreeShallow) {
  // An .ndx page holds four entries of a 100-byte key: every split must still leave both halves
  // a keyed entry, or ascending keys build a chain one child wide that grows past the level
  // limit and loses entries.
  auto table = CreateTableFile("", amMemory, flDBase3, {{"LONG", 'C', 100}}, WithIndexEngine());
  table->AttachIndex("long.ndx", "LONG", 0, true);
  auto* index = dynamic_cast<TIndexFile*>(table->IndexFileByName("long.ndx"));
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->Key().Capacity, 4);
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
  auto append = [&](int key) {
    std::string text = std::to_string(100000 + key);
    std::memset(record.data(), ' ', record.size());
    std::memcpy(record.data() + 1, text.data(), text.size());
    table->AppendRecord(record.data());
  };
  for (int i = 0; i < 300; ++i) append(i);        // ascending
  for (int i = 600; i > 300; --i) append(i);      // descending
  const std::vector<int32_t> walked = WalkTag(*index, "");
  ASSERT_EQ(walked.size(), 600u);
  for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(walked[static_cast<size_t>(i)], i + 1);
  TTreePath path;
  index->Tree().First(path);
  EXPECT_LE(path.size(), 12u);  // log2(600) levels and some
  ExpectIndexInLine(*index);
}

TEST(IndexTreeShape, DeletingTheLastKeyOfALeafUpdatesItsParent) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("qty.ndx", "QTY", 0, true);
  TIndexFile* index = people.Index("qty.ndx");
  for (int i = 1; i <= 31; ++i) people.Append({"x", static_cast<double>(i), 0, 0});
  std::vector<uint8_t> record(static_cast<size_t>(people.Table->RecordLength()));
  auto remove = [&](int32_t recNo) {
    people.Table->FetchPage(recNo, record.data());
    index->DeleteRecordKeys(recNo, record.data());
  };
  remove(15);  // the last key of the left leaf
  TIndexTree& tree = index->Tree();
  TTreePath path;
  ASSERT_TRUE(tree.First(path));
  ASSERT_EQ(path.size(), 2u);
  TIndexNode root(path[0].Bytes.data(), tree.Layout());
  EXPECT_EQ(GetLEDouble(root.Key(0)), 14.0);
  for (int32_t recNo = 1; recNo <= 14; ++recNo) remove(recNo);  // the left leaf empties
  ASSERT_TRUE(tree.First(path));
  EXPECT_EQ(TIndexNode(path[0].Bytes.data(), tree.Layout()).Count(), 0);  // and is unlinked
  std::vector<int32_t> rest;
  for (int32_t recNo = 16; recNo <= 31; ++recNo) rest.push_back(recNo);
  EXPECT_EQ(WalkTag(*index, ""), rest);
}
