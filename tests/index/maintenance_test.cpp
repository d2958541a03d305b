// Keys kept in line as records change: uniqueness and the key violation, what an unchanged key
// costs, numeric keys that move, deletions, recalls, rebuilds, and ranges kept across changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "dbf/dbf_str.h"
#include "index_test_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "test_util.h"

namespace {

std::vector<std::string> NamesInOrder(TPeople& people, const std::string& tag) {
  std::vector<std::string> names;
  std::vector<uint8_t> record(static_cast<size_t>(people.Table->RecordLength()));
  char text[16];
  for (int32_t recNo : WalkTag(*people.Index(tag), tag)) {
    people.Table->FetchPage(recNo, record.data());
    people.Table->ReadFieldValue(0, ftString, text, record.data());
    names.push_back(text);
  }
  return names;
}

// Closes the table and opens it again in `mode`, with its production index and the .ndx file.
void Reopen(TPeople& people, TAccessMode mode, const std::string& ndx) {
  const std::string name = people.Table->FileName();
  people.Table->CommitHeader();
  people.Table.reset();
  people.Table = std::make_unique<TDbfFile>(name, WithIndexEngine());
  people.Table->SetMode(mode);
  people.Table->OpenDataFile();
  people.Table->AttachIndex(ndx, "", 0, false);
}

}  // namespace

TEST(IndexMaintenance, UniqueTagsSkipAndDistinctTagsRefuseARepeatedKey) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  people.Table->AttachIndex("UNIQ", "NAME", ixUnique, true);
  people.Table->AttachIndex("DIST", "QTY", ixPrimary, true);
  people.Append({"ann", 1, 0, 0});
  people.Append({"ann", 2, 0, 0});  // a unique tag leaves it out, quietly
  EXPECT_EQ(WalkTag(*people.Index("UNIQ"), "UNIQ"), std::vector<int32_t>{1});
  EXPECT_EQ(WalkTag(*people.Index("NAME"), "NAME"), (std::vector<int32_t>{1, 2}));
  try {
    people.Append({"bob", 1, 0, 0});  // QTY 1 is held by record 1
    FAIL() << "a repeated distinct key was taken";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), ::Format(DbfStr::KeyViolation, "DIST", 1, "1"));
  }
  // The record is not written, and no tag keeps a key of it.
  EXPECT_EQ(people.Table->CountRecords(), 2);
  EXPECT_EQ(WalkTag(*people.Index("NAME"), "NAME"), (std::vector<int32_t>{1, 2}));
  ExpectIndexInLine(*people.Index("NAME"));
  // An edit to a held key is refused the same way and changes no tag.
  EXPECT_THROW(people.Edit(2, {"zed", 1, 0, 0}), EDbfError);
  EXPECT_EQ(NamesInOrder(people, "NAME"), (std::vector<std::string>{"ann", "ann"}));
  ExpectIndexInLine(*people.Index("NAME"));
}

TEST(IndexMaintenance, AKeyRefusedByOneIndexFileLeavesTheOthersAsTheyWere) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  people.Table->AttachIndex("name.ndx", "SUBSTR(NAME,1,3)", ixExpression | ixPrimary, true);
  people.Append({"annie", 0, 0, 0});
  people.Append({"bob", 0, 0, 0});
  EXPECT_THROW(people.Append({"anna", 0, 0, 0}), EDbfError);    // "ann" is held
  EXPECT_THROW(people.Edit(2, {"annabel", 0, 0, 0}), EDbfError);
  EXPECT_EQ(NamesInOrder(people, "NAME"), (std::vector<std::string>{"annie", "bob"}));
  ExpectIndexInLine(*people.Index("NAME"));
  ExpectIndexInLine(*people.Index("name.ndx"));
}

TEST(IndexMaintenance, ADistinctTagThatCannotBeFilledIsNotMade) {
  TPeople people("", amMemory);
  for (const char* name : {"a", "b", "c", "b", "a"}) people.Append({name, 0, 0, 0});
  try {
    people.Table->AttachIndex("DIST", "NAME", ixPrimary, true);
    FAIL() << "a tag with repeated distinct keys was filled";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), ::Format(DbfStr::KeyViolation, "DIST", 2, "b         "));
  }
  EXPECT_EQ(people.Index("DIST"), nullptr);
  people.Table->AttachIndex("UNIQ", "NAME", ixUnique, true);  // a unique tag keeps the first of each
  EXPECT_EQ(WalkTag(*people.Index("UNIQ"), "UNIQ"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(people.Index("UNIQ")->TagNames(), std::vector<std::string>{"UNIQ"});
}

TEST(IndexMaintenance, RemovingAKeyInAUniqueTagTouchesOnlyTheRecordsOwnEntry) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("UNIQ", "NAME", ixUnique, true);
  people.Append({"ann", 0, 0, 0});
  people.Append({"ann", 0, 0, 0});  // no entry: record 1 holds the key
  people.Edit(2, {"bob", 0, 0, 0});  // removes nothing, then enters bob
  EXPECT_EQ(WalkTag(*people.Index("UNIQ"), "UNIQ"), (std::vector<int32_t>{1, 2}));
  ExpectIndexInLine(*people.Index("UNIQ"));
}

TEST(IndexMaintenance, AnUnchangedKeyTouchesNoPage) {
  TTempDir dir;
  TPeople people(dir / "t.dbf", amExclusiveNew);
  for (int i = 0; i < 300; ++i) people.Append({"n" + std::to_string(i), static_cast<double>(i), 0, 0});
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  const std::vector<uint8_t> before = ReadFileBytes(dir / "t.mdx");
  people.Edit(150, {"n149", 999, 12.5, Day(2001, 2, 3)});  // record 150 holds n149
  const std::vector<uint8_t> after = ReadFileBytes(dir / "t.mdx");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], before[i]) << "byte " << i;
}

TEST(IndexMaintenance, ANumericKeyThatChangesMoves) {
  TTempDir dir;
  TPeople people(dir / "t.dbf", amExclusiveNew);
  people.Table->AttachIndex(dir / "qty.ndx", "QTY", 0, true);
  people.Table->AttachIndex("QTY", "QTY", 0, true);
  people.Append({"a", 1, 0, 0});
  people.Append({"b", 1.5, 0, 0});
  people.Edit(1, {"a", 2, 0, 0});
  for (const std::string& name : {dir / "qty.ndx", std::string("QTY")}) {
    EXPECT_EQ(WalkTag(*people.Index(name), "QTY"), (std::vector<int32_t>{2, 1})) << name;
    ExpectIndexInLine(*people.Index(name));
  }
}

TEST(IndexMaintenance, SmallNumericKeysKeepTheirSign) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("SCORE", "SCORE", 0, true);
  for (double score : {0.0, -0.25, 0.25, -0.05, -1.5, 0.5}) people.Append({"x", 0, score, 0});
  EXPECT_EQ(WalkTag(*people.Index("SCORE"), "SCORE"), (std::vector<int32_t>{5, 2, 4, 1, 3, 6}));
  TIndexFile* index = people.Index("SCORE");
  TIndexCursor cursor(index);
  std::string text;
  double number = 0;
  const void* key = cursor.KeyFromValue(-0.25, number, text);
  ASSERT_TRUE(cursor.SeekKey(key, 0));
  EXPECT_EQ(cursor.RecordAtCursor(), 2);
  ExpectIndexInLine(*index);
}

TEST(IndexMaintenance, DeletingARecordRemovesItsKeyFromDistinctTagsOnly) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  people.Table->AttachIndex("DIST", "QTY", ixPrimary, true);
  people.Append({"a", 1, 0, 0});
  people.Append({"b", 2, 0, 0});
  people.Delete(1);
  EXPECT_EQ(WalkTag(*people.Index("NAME"), "NAME"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(WalkTag(*people.Index("DIST"), "DIST"), std::vector<int32_t>{2});
  people.Append({"c", 1, 0, 0});  // the deleted record's key is free again
  people.Delete(3);
  people.Delete(1, false);  // recalled: takes its key back
  EXPECT_EQ(WalkTag(*people.Index("DIST"), "DIST"), (std::vector<int32_t>{1, 2}));
  ExpectIndexInLine(*people.Index("NAME"));
}

TEST(IndexMaintenance, RebuildingIncludesDeletedRecords) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  for (const char* name : {"c", "a", "b"}) people.Append({name, 0, 0, 0});
  people.Delete(2);
  people.Table->RebuildIndex(people.Index("NAME"), "NAME");
  EXPECT_EQ(WalkTag(*people.Index("NAME"), "NAME"), (std::vector<int32_t>{2, 3, 1}));
}

TEST(IndexMaintenance, AFileOpenedButNeverSelectedIsMaintained) {
  TTempDir dir;
  {
    TPeople people(dir / "t.dbf", amExclusiveNew);
    people.Table->AttachIndex("NAME", "NAME", 0, true);
    people.Table->AttachIndex("QTY", "QTY", 0, true);
    people.Table->CommitHeader();
  }
  {
    auto table = std::make_unique<TDbfFile>(dir / "t.dbf", WithIndexEngine());
    table->SetMode(amExclusive);
    table->OpenDataFile();
    std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
    table->FillBlankRecord(record.data());
    table->WriteFieldValue(0, ftString, record.data(), "new");
    table->AppendRecord(record.data());
    table->CommitHeader();
  }
  auto table = std::make_unique<TDbfFile>(dir / "t.dbf", WithIndexEngine());
  table->SetMode(amReadOnly);
  table->OpenDataFile();
  auto* index = dynamic_cast<TIndexFile*>(table->ProductionIndex());
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(WalkTag(*index, "NAME"), std::vector<int32_t>{1});
  EXPECT_EQ(WalkTag(*index, "QTY"), std::vector<int32_t>{1});
}

TEST(IndexMaintenance, ATreeEmptiedEntryByEntryStaysUsable) {
  // Deleting every key empties leaves, then inner pages down to an inner root without children:
  // the tree becomes an empty leaf and takes keys again.
  for (const char* name : {"NAME", "name.ndx"}) {
    SCOPED_TRACE(name);
    TPeople people("", amMemory);
    for (int i = 0; i < 2000; ++i) people.Append({"k" + std::to_string((i * 7) % 2000), 0, 0, 0});
    people.Table->AttachIndex(name, "NAME", 0, true);
    TIndexFile* index = people.Index(name);
    TTreePath path;
    index->Tree().First(path);
    ASSERT_GE(path.size(), 2u);
    std::vector<uint8_t> record(static_cast<size_t>(people.Table->RecordLength()));
    for (int i = 0; i < 2000; ++i) {
      const int32_t recNo = 1 + (i * 13) % 2000;
      people.Table->FetchPage(recNo, record.data());
      index->DeleteRecordKeys(recNo, record.data());
    }
    EXPECT_TRUE(WalkTag(*index, "NAME").empty());
    index->Tree().First(path);
    EXPECT_EQ(path.size(), 1u);
    for (int32_t recNo = 1; recNo <= 2000; ++recNo) {
      people.Table->FetchPage(recNo, record.data());
      index->InsertRecordKeys(recNo, record.data());
    }
    EXPECT_EQ(WalkTag(*index, "NAME").size(), 2000u);
    ExpectIndexInLine(*index);
  }
}

TEST(IndexMaintenance, AKeyRangeStaysInPlaceWhileRecordsChange) {
  TPeople people("", amMemory);
  for (int i = 0; i < 600; ++i) people.Append({std::string(1, static_cast<char>('a' + i % 6)) + std::to_string(i), 0, 0, 0});
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  TIndexFile* index = people.Index("NAME");
  index->SelectTagByName("NAME");
  TIndexCursor cursor(index);
  char low[16], high[16];
  ASSERT_TRUE(cursor.SeekKey(cursor.KeyFromText("b", low), 1));
  cursor.MarkRangeStart();
  if (cursor.SeekKey(cursor.KeyFromText("c99999", high), 2)) {
    cursor.StepBack();
  } else {
    cursor.ToAfterLast();
    cursor.StepBack();
  }
  cursor.MarkRangeEnd();
  // Changes before, inside and after the range.
  people.Append({"a-new", 0, 0, 0});
  people.Append({"c-new", 0, 0, 0});
  people.Append({"z-new", 0, 0, 0});
  people.Edit(2, {"b-moved", 0, 0, 0});  // still at or after "b"
  people.Edit(3, {"e-moved", 0, 0, 0});  // a "c" record leaves the range
  std::vector<std::string> names;
  std::vector<uint8_t> record(static_cast<size_t>(people.Table->RecordLength()));
  char text[16];
  cursor.ToBeforeFirst();
  while (cursor.StepForward()) {
    people.Table->FetchPage(cursor.RecordAtCursor(), record.data());
    people.Table->ReadFieldValue(0, ftString, text, record.data());
    names.push_back(text);
  }
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.size(), 200u);  // the b's and c's: one c came, one went
  for (const std::string& n : names) EXPECT_TRUE(n[0] == 'b' || n[0] == 'c') << n;
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  cursor.DropRange();
  ExpectIndexInLine(*index);
}

// Random appends, key edits, deletions and recalls over unique and distinct tags of an .mdx and
// an .ndx, in an exclusive and a shared mode: after every step the engine's check finds every
// tag in line and a seek of each live record's key finds a record holding that key; a refusal
// happens exactly when a live record holds the distinct key; and rebuilding changes no tag.
TEST(IndexMaintenance, UniqueAndDistinctTagsKeepAHolderForEveryKeyThroughAnySequence) {
  struct TRow {
    std::string Name;
    double Qty = 0;
    bool Deleted = false;
  };
  for (const TAccessMode mode : {amExclusive, amShared}) {
    SCOPED_TRACE(mode == amShared ? "shared" : "exclusive");
    TTempDir dir;
    const std::string name = dir / "t.dbf", ndx = dir / "uname.ndx";
    TPeople people(name, amExclusiveNew, flDBase4);
    people.Table->AttachIndex("UNIQ", "NAME", ixUnique, true);
    people.Table->AttachIndex("DIST", "QTY", ixPrimary, true);
    people.Table->AttachIndex("NAME", "NAME", 0, true);
    people.Table->AttachIndex(ndx, "NAME", ixUnique, true);
    Reopen(people, mode, ndx);
    TDbfFile& table = *people.Table;
    TIndexFile& mdx = *dynamic_cast<TIndexFile*>(table.ProductionIndex());
    TIndexFile& single = *people.Index(ndx);

    std::vector<TRow> rows(1);  // rows[recNo]
    auto heldByLive = [&](double qty, int32_t except) {
      for (size_t r = 1; r < rows.size(); ++r)
        if (static_cast<int32_t>(r) != except && !rows[r].Deleted && rows[r].Qty == qty) return true;
      return false;
    };
    auto seekFinds = [&](TIndexFile& file, const std::string& tag, const TKeyVariant& key, int32_t recNo) {
      file.SelectTagByName(tag);
      TIndexCursor cursor(&file);
      double number = 0;
      std::string text;
      if (!cursor.SeekKey(cursor.KeyFromValue(key, number, text), 0)) return false;
      const int32_t found = cursor.RecordAtCursor();
      if (tag == "DIST") return found == recNo;
      return found >= 1 && found < static_cast<int32_t>(rows.size()) && rows[found].Name == rows[recNo].Name;
    };
    std::mt19937 random(11);
    std::vector<uint8_t> record(static_cast<size_t>(table.RecordLength()));
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(step);
      const int32_t count = static_cast<int32_t>(rows.size()) - 1;
      const unsigned op = count == 0 ? 0 : random() % 5;
      const int32_t recNo = count == 0 ? 0 : 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(count));
      const TRow row{names[random() % 5], static_cast<double>(random() % 16), false};
      TRow next = op <= 1 ? row : rows[static_cast<size_t>(recNo)];
      if (op == 2) next.Name = row.Name;  // a new name, and at times a new quantity
      if (op == 2 && random() % 2 == 0) next.Qty = row.Qty;
      if (op == 3) next.Deleted = !next.Deleted;  // delete or recall
      if (op == 4) next.Qty = row.Qty;
      const int32_t target = op <= 1 ? count + 1 : recNo;
      try {
        people.Fill({next.Name, next.Qty, 0, 0}, record.data());
        if (op <= 1) {
          table.AppendRecord(record.data());
          rows.push_back(next);
        } else {
          std::vector<uint8_t> before(record.size());
          table.BeginRecordEdit(recNo, before.data());
          record[0] = next.Deleted ? '*' : ' ';
          if (next.Deleted && before[0] != '*') table.NotifyRecordDeleted(recNo, record.data());
          try {
            table.CommitRecordEdit(recNo, record.data());
          } catch (const EDbfError&) {
            table.ReleasePageLock(recNo);
            throw;
          }
          rows[static_cast<size_t>(recNo)] = next;
        }
        EXPECT_TRUE(next.Deleted || !heldByLive(next.Qty, target)) << "a repeated distinct key was taken";
      } catch (const EDbfError& e) {
        EXPECT_NE(std::string(e.what()).find("Key violation"), std::string::npos) << e.what();
        EXPECT_TRUE(!next.Deleted && heldByLive(next.Qty, target)) << "refused without cause: " << e.what();
      }
      ExpectIndexInLine(mdx);
      ExpectIndexInLine(single);
      for (size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].Deleted) continue;
        const int32_t n = static_cast<int32_t>(r);
        EXPECT_TRUE(seekFinds(mdx, "UNIQ", rows[r].Name, n)) << "record " << r << " " << rows[r].Name;
        EXPECT_TRUE(seekFinds(single, "", rows[r].Name, n)) << "record " << r << " " << rows[r].Name;
        EXPECT_TRUE(seekFinds(mdx, "DIST", rows[r].Qty, n)) << "record " << r << " " << rows[r].Qty;
      }
      if (HasFailure()) break;
    }
    // A unique tag kept by maintenance is the one a rebuild makes.
    const std::vector<int32_t> uniq = WalkTag(mdx, "UNIQ"), un = WalkTag(single, "");
    table.RebuildIndex(&mdx, "UNIQ");
    table.RebuildIndex(&single, "");
    EXPECT_EQ(WalkTag(mdx, "UNIQ"), uniq);
    EXPECT_EQ(WalkTag(single, ""), un);
  }
}

// A key violation on an edit (or a recall) changes no index file: in the tags and files handled
// before the one that refuses, the record keeps its place among equal keys, and every file
// keeps its bytes.
TEST(IndexMaintenance, AKeyViolationOnAnEditLeavesEveryIndexFileByteForByte) {
  for (const TAccessMode mode : {amExclusive, amShared}) {
    SCOPED_TRACE(mode == amShared ? "shared" : "exclusive");
    TTempDir dir;
    const std::string name = dir / "t.dbf", ndx = dir / "qty.ndx";
    TPeople people(name, amExclusiveNew, flDBase4);
    people.Table->AttachIndex("NAME", "NAME", 0, true);
    people.Table->AttachIndex("DIST", "QTY", ixPrimary, true);
    people.Table->AttachIndex(ndx, "QTY", ixPrimary, true);
    for (int i = 1; i <= 300; ++i) people.Append({i <= 3 ? "a" : "n" + std::to_string(i), static_cast<double>(i), 0, 0});
    people.Delete(3);
    Reopen(people, mode, ndx);
    const std::vector<uint8_t> mdxBefore = ReadFileBytes(dir / "t.mdx"), ndxBefore = ReadFileBytes(ndx);
    struct TCase {
      int32_t Record;
      TPerson Person;  // written over the whole record: a deleted record is recalled
    };
    // Record 1 takes a new name and the quantity record 2 holds; record 3, deleted, is recalled
    // with that quantity.
    for (const TCase& c : {TCase{1, {"y", 2, 0, 0}}, TCase{3, {"a", 2, 0, 0}}}) {
      std::vector<uint8_t> record(static_cast<size_t>(people.Table->RecordLength()));
      people.Table->BeginRecordEdit(c.Record, record.data());
      people.Fill(c.Person, record.data());
      EXPECT_THROW(people.Table->CommitRecordEdit(c.Record, record.data()), EDbfError);
      people.Table->ReleasePageLock(c.Record);
      std::vector<int32_t> names = WalkTag(*people.Index("NAME"), "NAME");
      EXPECT_EQ(std::vector<int32_t>(names.begin(), names.begin() + 3), (std::vector<int32_t>{1, 2, 3}));
      EXPECT_TRUE(ReadFileBytes(dir / "t.mdx") == mdxBefore);
      EXPECT_TRUE(ReadFileBytes(ndx) == ndxBefore);
    }
  }
}
