// Index files and their tags: the bytes of new files, creating and deleting tags, compaction,
// the locale character keys compare in, and what a tag may not be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "dbf/dbf_endian.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_str.h"
#include "index/dbf_idxstr.h"
#include "index_test_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"
#include "test_util.h"

namespace {

// Reads the little-endian 32-bit number that starts `at` bytes into a file image, the byte order
// the index formats store their numbers in.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) { return GetLE32(bytes.data() + at); }

// Builds n people with distinct names up to 1000 (919 and 1000 share no factor, so i*7919 % 1000
// repeats only after 1000 steps): i=1 gives "p919", i=2 gives "p838"; the second field cycles
// 0..49 and the birth day moves on one per person.
std::vector<TPerson> SomePeople(int n) {
  std::vector<TPerson> people;
  for (int i = 0; i < n; ++i)
    people.push_back({"p" + std::to_string((i * 7919) % 1000), static_cast<double>(i % 50), i * 0.5, Day(1990, 1, 1) + i});
  return people;
}

}  // namespace

TEST(IndexTags, NewFilesHaveTheDocumentedLayout) {
  TTempDir dir;
  {
    TPeople people(dir / "t.dbf", amExclusiveNew);
    // A bare tag name puts the tag into the production .mdx named after the table, while a path
    // makes a separate .ndx file, so the .mdx below holds one tag only.
    people.Table->AttachIndex("NAME", "NAME", 0, true);
    people.Table->AttachIndex(dir / "qty.ndx", "QTY", 0, true);
    people.Table->CommitHeader();
    people.Table->CloseDataFile();
  }
  std::vector<uint8_t> mdx = ReadFileBytes(dir / "t.mdx");
  // The 2048-byte file header (four 512-byte blocks) plus the 1024-byte page of the tag header
  // that follows it.
  ASSERT_GE(mdx.size(), 2048u + 1024u);
  EXPECT_EQ(mdx[0], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mdx.data() + 4)), "t");
  EXPECT_EQ(GetLE16(mdx.data() + 28), 1);  // one tag
  // Pages take two blocks: blocks 0-3 are the file header, 4-5 the tag header, 6-7 the root leaf,
  // so the first free block is 8.
  EXPECT_EQ(U32At(mdx, 32), 8u);           // next free block
  EXPECT_EQ(U32At(mdx, 544), 4u);          // tag header at block 4
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mdx.data() + 548)), "NAME");
  EXPECT_EQ(mdx[544 + 15], 0x10);
  EXPECT_EQ(mdx[544 + 21], 'C');
  // The tag header page starts with the block of its root.
  EXPECT_EQ(U32At(mdx, 4 * 512), 6u);      // root at block 6
  EXPECT_EQ(mdx[4 * 512 + 8], 0x10);       // character key
  // NAME keys are 10 bytes long.
  EXPECT_EQ(GetLE16(mdx.data() + 4 * 512 + 12), 10);
  std::vector<uint8_t> ndx = ReadFileBytes(dir / "qty.ndx");
  EXPECT_EQ(U32At(ndx, 0), 1u);  // root page 1
  EXPECT_EQ(U32At(ndx, 4), 2u);  // counter 2
  EXPECT_EQ(ndx[9], 'N');
  EXPECT_EQ(GetLE16(ndx.data() + 10), 22528);
  EXPECT_EQ(GetLE16(ndx.data() + 16), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ndx.data() + 24)), "QTY");
  // The table says it has a production index.
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[DbfHeader::kMdxFlag], 1);
}

TEST(IndexTags, AttachingATagFillsItFromEveryRecord) {
  TPeople people("", amMemory);
  for (const TPerson& p : SomePeople(500)) people.Append(p);
  // Record 3 is only marked deleted; the count below shows the tag is filled from marked records
  // too.
  people.Delete(3);
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  EXPECT_EQ(WalkTag(*people.Index("NAME"), "NAME").size(), 500u);  // deleted records included
  ExpectIndexInLine(*people.Index("NAME"));
}

TEST(IndexTags, FortySevenTagsFitAndAFortyEighthChangesNothing) {
  TTempDir dir;
  TPeople people(dir / "t.dbf", amExclusiveNew);
  for (int i = 0; i < 47; ++i) people.Table->AttachIndex("T" + std::to_string(i), "NAME", 0, true);
  TIndexFile* index = people.Index("T0");
  // A copy of the whole 2048-byte file header, compared after the refused attach to prove not one
  // byte of it changed.
  std::vector<uint8_t> before(index->HeaderBuffer(), index->HeaderBuffer() + 2048);
  const int32_t pages = index->CountRecords();
  try {
    people.Table->AttachIndex("T47", "NAME", 0, true);
    FAIL() << "a 48th tag was made";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), DbfStr::TooManyIndexes);
  }
  EXPECT_EQ(std::vector<uint8_t>(index->HeaderBuffer(), index->HeaderBuffer() + 2048), before);
  EXPECT_EQ(index->CountRecords(), pages);
  EXPECT_EQ(index->TagNames().size(), 47u);
}

TEST(IndexTags, DeletingATagCompactsTheFileAndKeepsTheOthers) {
  TTempDir dir;
  TPeople people(dir / "t.dbf", amExclusiveNew);
  for (const TPerson& p : SomePeople(2000)) people.Append(p);
  people.Table->AttachIndex("first", "NAME", 0, true);
  people.Table->AttachIndex("second", "QTY", 0, true);
  people.Table->AttachIndex("third_tag_long_name", "SCORE", ixDescending, true);
  TIndexFile* index = people.Index("FIRST");
  // Tag names are kept in upper case and cut to ten characters, so "third_tag_long_name" is stored
  // as "THIRD_TAG_"; the walk on the next line still finds it by the long name.
  EXPECT_EQ(index->TagNames(), (std::vector<std::string>{"FIRST", "SECOND", "THIRD_TAG_"}));
  const std::vector<int32_t> second = WalkTag(*index, "SECOND"), third = WalkTag(*index, "third_tag_long_name");
  ASSERT_EQ(third.size(), 2000u);
  // Deleting the first tag moves the pages of the later ones down, yet their walks must come out
  // the same as before.
  index->DeleteTag("FIRST");
  EXPECT_EQ(index->TagNames(), (std::vector<std::string>{"SECOND", "THIRD_TAG_"}));
  EXPECT_EQ(WalkTag(*index, "SECOND"), second);
  EXPECT_EQ(WalkTag(*index, "THIRD_TAG_"), third);
  ExpectIndexInLine(*index);
  // Every page the file still holds is a tag header or a tree page, from block 4 on.
  int32_t treePages = 0;
  for (const std::string& tag : index->TagNames()) {
    index->SelectTagByName(tag);
    treePages += 1;  // the tag header
    // Count the pages of the tree by walking every leaf once.
    TIndexCursor cursor(index);
    cursor.ToBeforeFirst();
    std::set<int32_t> seen;
    // Each step gives the path from root to leaf, so the set collects every inner page and leaf
    // once, however many entries share a page.
    while (cursor.StepForward())
      for (const TTreeLevel& level : cursor.PathAtCursor()) seen.insert(level.Page);
    treePages += static_cast<int32_t>(seen.size());
  }
  // With two blocks a page after the four header blocks, the next free block is 4 + 2 * pages; two
  // tags with one header and ten tree pages each would give 4 + 2 * 22 = 48, so any page left over
  // from the deleted tag would show here.
  EXPECT_EQ(GetLE32(index->HeaderBuffer() + 32), static_cast<uint32_t>(4 + 2 * treePages));
  // Appends after the compaction still reach both tags.
  people.Append({"zz", 1, 2, 0});
  ExpectIndexInLine(*index);
}

TEST(IndexTags, DescribeTagGivesTheDefinition) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("NAMES", "NAME", ixUnique | ixDescending, true);
  people.Table->AttachIndex("MIXED", "DTOS(BORN)+NAME", ixExpression | ixPrimary, true);
  TDbfIndexDef def;
  people.Index("NAMES")->SelectTagByName("NAMES");
  // Describes a tag other than the selected one; the check on TagName below shows the selection is
  // left alone.
  people.Index("NAMES")->DescribeTag("MIXED", def);
  EXPECT_EQ(def.IndexFile, "MIXED");
  EXPECT_EQ(def.SortField, "DTOS(BORN)+NAME");
  EXPECT_EQ(def.Options, ixExpression | ixPrimary);
  TDbfIndexDef copy;
  copy.Assign(def);
  EXPECT_EQ(copy.SortField, def.SortField);
  EXPECT_EQ(people.Index("NAMES")->TagName(), "NAMES");  // the current tag is kept
  people.Index("NAMES")->DescribeTag("NAMES", def);
  EXPECT_EQ(def.Options, ixUnique | ixDescending);
}

TEST(IndexTags, KeysThatCannotBeIndexedAreRefusedBeforeAnythingChanges) {
  TPeople people("", amMemory);
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  struct Row {
    const char* expression;
    const char* message;
  };
  // Eleven NAME fields of 10 bytes each make a 110-byte key, the length the expected message
  // names.
  const std::string tooLong = ::Format(IdxStr::KeyTooLong, 110);
  // A date field on its own is refused as a key type, a key too long by its length, and an unknown
  // name by its text; after each, the loop checks that NAME is still the only tag.
  for (const Row& r : {Row{"BORN", DbfStr::InvalidIndexType},
                       Row{"NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME", tooLong.c_str()},
                       Row{"MISSING", "Index based on unknown field \"MISSING\""}}) {
    try {
      people.Table->AttachIndex("BAD", r.expression, ixExpression, true);
      ADD_FAILURE() << r.expression;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
    EXPECT_EQ(people.Index("NAME")->TagNames(), std::vector<std::string>{"NAME"});
  }
}

TEST(IndexTags, TagsAreMadeOnlyWithExclusiveUse) {
  TTempDir dir;
  {
    TPeople people(dir / "t.dbf", amExclusiveNew);
    people.Table->AttachIndex("NAME", "NAME", 0, true);
    people.Table->CommitHeader();
  }
  TDbfFile shared(dir / "t.dbf", WithIndexEngine());
  shared.SetMode(amShared);
  shared.OpenDataFile();
  try {
    // The table is open shared, so the new tag must be refused before anything is written.
    shared.AttachIndex("QTY", "QTY", 0, true);
    FAIL();
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), DbfStr::NeedExclusiveAccess);
  }
}

TEST(IndexTags, TheLocaleFollowsTheLanguageDriver) {
  // A dBase IV table with driver 0x58 (1252, UK English): character keys by that locale.
  TTempDir dir;
  {
    TPeople people(dir / "t.dbf", amExclusiveNew, flDBase4);
    for (const char* name : {"apple", "Banana", "cherry", "Apple"}) people.Append({name, 0, 0, 0});
    people.Table->AttachIndex("NAME", "NAME", 0, true);
    EXPECT_EQ(people.Index("NAME")->LocaleId(), 0x0809u);
    // Records are apple, Banana, cherry, Apple; the locale puts "apple" (1) just before "Apple"
    // (4), then Banana (2) and cherry (3).
    EXPECT_EQ(WalkTag(*people.Index("NAME"), "NAME"), (std::vector<int32_t>{1, 4, 2, 3}));
    people.Table->CommitHeader();
  }
  // The index made under one driver, the table now saying another: the handler is asked.
  std::vector<uint8_t> table = ReadFileBytes(dir / "t.dbf");
  // The table now names a different driver byte from the one the index was made under.
  table[DbfHeader::kLanguageId] = 0x57;
  WriteFileBytes(dir / "t.dbf", table);
  // -1 installs no handler; 0 and 1 are the answers the handler gives, and the index is opened
  // only for 1, and then with maintenance off.
  for (int solution : {-1, 0, 1}) {
    TDbfFile t(dir / "t.dbf", WithIndexEngine());
    t.SetMode(amExclusive);
    int calls = 0;
    if (solution >= 0)
      t.OnLocaleError = [&](uint8_t& error, uint8_t& s) {
        ++calls;
        EXPECT_EQ(error, 3);
        s = static_cast<uint8_t>(solution);
      };
    t.OpenDataFile();
    EXPECT_EQ(calls, solution >= 0 ? 1 : 0);
    auto* index = dynamic_cast<TIndexFile*>(t.ProductionIndex());
    if (solution == 1) {
      ASSERT_NE(index, nullptr);
      EXPECT_TRUE(index->NoMaintenance());
    } else {
      EXPECT_EQ(index, nullptr);  // not opened; the table works without it
    }
  }
}

TEST(IndexTags, ADBaseIIITableWithoutDriverComparesBytes) {
  TTempDir dir;
  TPeople people(dir / "t.dbf", amExclusiveNew, flDBase3);
  for (const char* name : {"apple", "Banana", "Apple"}) people.Append({name, 0, 0, 0});
  int calls = 0;
  people.Table->OnLocaleError = [&](uint8_t&, uint8_t&) { ++calls; };
  people.Table->AttachIndex("NAME", "NAME", 0, true);
  // Byte comparison orders by ASCII value: 'A' (0x41) < 'B' (0x42) < 'a' (0x61), so "Apple" (3),
  // "Banana" (2), "apple" (1), and no locale question arises.
  EXPECT_EQ(people.Index("NAME")->LocaleId(), 2563u);
  EXPECT_EQ(WalkTag(*people.Index("NAME"), "NAME"), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(calls, 0);
}

// .ndx files over the binary types of Visual FoxPro tables: each walks its records in the order
// of their values (a text order for the varying field). A date-time, like a date, is keyed
// through an expression of text (as dates are through DTOS), never directly.
TEST(Tags, NdxKeysOverFoxProBinaryTypesFollowTheValues) {
  TTempDir dir;
  // One field each of the binary types I, B, Y, T and the varying type V, all but STAMP indexed
  // directly below.
  auto t = CreateTableFile(dir / "t.dbf", amExclusiveNew, flVisualFoxPro,
                           {{"COUNT", 'I', 4}, {"AMOUNT", 'B', 8, 2}, {"MONEY", 'Y', 8, 4}, {"STAMP", 'T', 8}, {"TAG", 'V', 8}},
                           WithIndexEngine());
  const std::vector<int32_t> values = {5, -3, 1000000000, 0, -2500000, 42, 7, -1};
  std::vector<uint8_t> record(static_cast<size_t>(t->RecordLength()));
  for (int32_t v : values) {
    t->FillBlankRecord(record.data());
    // Each value rises with v, so one order serves all three; v = -3 gives amount -2.5, money
    // -0.03 and a stamp 3000 ms before day 738000.
    const double amount = v + 0.5, money = v / 100.0, stamp = 738000.0 * kMillisecondsPerDay + v * 1000.0;
    const std::string tag = std::to_string(v);
    t->WriteFieldValue(0, ftInteger, record.data(), &v);
    t->WriteFieldValue(1, ftFloat, record.data(), &amount);
    t->WriteFieldValue(2, ftCurrency, record.data(), &money);
    t->WriteFieldValue(3, ftDateTime, record.data(), &stamp);
    t->WriteFieldValue(4, ftString, record.data(), tag.c_str());
    t->AppendRecord(record.data());
  }
  std::vector<int32_t> byValue(values.size()), byText(values.size());
  // Record numbers are 1-based in append order, so values[r - 1] is the value of record r.
  for (size_t i = 0; i < values.size(); ++i) byValue[i] = byText[i] = static_cast<int32_t>(i + 1);
  std::sort(byValue.begin(), byValue.end(), [&](int32_t a, int32_t b) { return values[a - 1] < values[b - 1]; });
  // Text order sorts "-1" < "-2500000" < "-3" < "0" < "1000000000" < "42" < "5" < "7", records 8,
  // 5, 2, 4, 3, 6, 1, 7, against 5, 2, 8, 4, 1, 7, 6, 3 by value; the values are distinct, so the
  // unstable sort still gives one answer.
  std::sort(byText.begin(), byText.end(),
            [&](int32_t a, int32_t b) { return std::to_string(values[a - 1]) < std::to_string(values[b - 1]); });
  // A date-time field cannot be a key by itself; the attach throws.
  EXPECT_THROW(t->AttachIndex(dir / "stamp.ndx", "STAMP", 0, true), EDbfError);
  EXPECT_FALSE(FileExists(dir / "stamp.ndx"));  // nothing is left of the refused file
  for (const char* field : {"COUNT", "AMOUNT", "MONEY", "TAG"}) {
    SCOPED_TRACE(field);
    const std::string file = dir / (std::string(field) + ".ndx");
    t->AttachIndex(file, field, 0, true);
    TIndexFile* index = dynamic_cast<TIndexFile*>(t->IndexFileByName(file));
    ASSERT_NE(index, nullptr);
    // Only TAG, the varying text field, walks in text order; the three numeric fields follow the
    // values.
    EXPECT_EQ(WalkTag(*index, ""), std::string(field) == "TAG" ? byText : byValue);
    ExpectIndexInLine(*index);
  }
}
