// What a user of TDbf sees of its records: navigation with deleted records hidden or shown,
// filters, locate, bookmarks, editing, inserting, deleting and values a field cannot take.
#include <gtest/gtest.h>

#include "dataset_test_util.h"
#include "dbf/dbf_str.h"
#include "platform/data/dbconsts.h"
#include "test_util.h"

namespace {

// Each entry gives a field's name, type letter and size; SCORE also gives two decimals. The row
// values below are in this order.
const std::vector<TNewField> kPeople = {
    {"NAME", 'C', 10}, {"AGE", 'N', 3}, {"SCORE", 'N', 7, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1}};

// Five people; records 2 and 4 deleted.
std::unique_ptr<TDbf> People(const TTempDir& dir, bool exclusive = true) {
  // Bobby's blank date and logical and Dora's blank score are the null cases that
  // ValuesReadBackInTheirTypes reads.
  MakeTableWithRows(dir.Path(), "people.dbf", kPeople,
                    {{"Ann", "31", "1.5", "1990-01-02", "T"},
                     {"bob", "42", "-2.25", "1981-05-06", "F"},
                     {"Bobby", "17", "3", "", ""},
                     {"Carl", "42", "4.75", "2001-12-31", "T"},
                     {"Dora", "60", "", "1960-02-29", "F"}});
  auto dbf = DbfOn(dir.Path(), "people.dbf", exclusive);
  dbf->Open();
  // The deletions go through the open dataset, so bob and Carl are only marked deleted and the
  // table keeps all five records. First then leaves the current record on Ann.
  for (int rec : {2, 4}) {
    dbf->SetRecNo(rec);
    dbf->Delete();
  }
  dbf->First();
  return dbf;
}

std::string Backwards(TDataSet& ds) {
  std::string out;
  // Backwards runs from Last with Prior until Bof, which checks that moving backward skips the
  // same hidden records that moving forward skips.
  for (ds.Last(); !ds.Bof(); ds.Prior()) out += ds.FieldByName("NAME").AsString() + ",";
  return out;
}

}  // namespace

TEST(DbfRecords, DeletedRecordsAreHiddenUnlessShown) {
  TTempDir dir;
  auto dbf = People(dir);
  // With deleted records hidden, only Ann, Bobby and Dora are visited.
  EXPECT_EQ(Column(*dbf, "NAME"), "Ann,Bobby,Dora,");
  EXPECT_EQ(Backwards(*dbf), "Dora,Bobby,Ann,");
  EXPECT_EQ(dbf->RecordCount(), 5);  // physical order counts every record
  dbf->SetShowDeleted(true);
  EXPECT_EQ(Column(*dbf, "NAME"), "Ann,bob,Bobby,Carl,Dora,");
  EXPECT_EQ(Backwards(*dbf), "Dora,Carl,Bobby,bob,Ann,");
  dbf->SetRecNo(4);
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Carl");
  dbf->SetShowDeleted(false);  // the hidden current record gives way to its neighbour
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Dora");
  // RecNo gives the physical position: Dora is the fifth record, though she is only the third
  // visible one.
  EXPECT_EQ(dbf->RecNo(), 5);
}

TEST(DbfRecords, ATableOfDeletedRecordsLooksEmpty) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 5}}, {{"a"}, {"b"}});
  auto dbf = DbfOn(dir.Path(), "t.dbf", true);
  dbf->Open();
  // The first Delete hides a and moves the current record to b, so the second Delete removes b.
  dbf->Delete();
  dbf->Delete();
  // Every record is deleted and hidden, so the dataset reports empty although both records are
  // still counted.
  EXPECT_TRUE(dbf->IsEmpty());
  EXPECT_EQ(dbf->RecordCount(), 2);
  dbf->SetShowDeleted(true);
  EXPECT_EQ(Column(*dbf, "NAME"), "a,b,");
}

TEST(DbfRecords, ValuesReadBackInTheirTypes) {
  TTempDir dir;
  auto dbf = People(dir);
  EXPECT_EQ(dbf->FieldByName("AGE").AsInteger(), 31);
  EXPECT_DOUBLE_EQ(dbf->FieldByName("SCORE").AsFloat(), 1.5);
  EXPECT_EQ(dbf->FieldByName("BORN").AsString(), "1990-01-02");
  EXPECT_TRUE(dbf->FieldByName("OK").AsBoolean());
  dbf->Next();
  // Next from Ann skips the deleted bob and lands on Bobby, whose date and logical were stored
  // blank.
  EXPECT_TRUE(dbf->FieldByName("BORN").IsNull());
  EXPECT_TRUE(dbf->FieldByName("OK").IsNull());
  dbf->Last();
  EXPECT_TRUE(dbf->FieldByName("SCORE").IsNull());
  EXPECT_EQ(dbf->FieldByName("BORN").AsString(), "1960-02-29");
}

TEST(DbfRecords, FilterAndLocate) {
  TTempDir dir;
  auto dbf = People(dir);
  // Of the visible Ann (31), Bobby (17) and Dora (60), only the first two pass AGE < 50.
  dbf->OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("AGE").AsInteger() < 50; };
  dbf->SetFiltered(true);
  EXPECT_EQ(Column(*dbf, "NAME"), "Ann,Bobby,");
  dbf->SetFiltered(false);

  // Deleted records are shown so that Locate can reach bob and Carl.
  dbf->SetShowDeleted(true);
  // An empty `found` means Locate must fail. Without options the whole value must match, case and
  // all, so "Bob" fails. loPartialKey matches the start, so "Bob" finds Bobby rather than the
  // lowercase bob, while loCaseInsensitive lets "BOB" match bob. With "AGE;NAME", bob has age 42
  // too, but only Carl's name starts with "C".
  struct Case {
    const char* fields;
    TVariant values;
    TLocateOptions options;
    const char* found;
  } cases[] = {
      {"NAME", "BOB", loCaseInsensitive, "bob"},
      {"NAME", "Bob", loPartialKey, "Bobby"},
      {"NAME", "Bob", 0, ""},
      {"AGE", int32_t(42), 0, "bob"},
      {"SCORE", 4.75, 0, "Carl"},
      {"BORN", TVariant::FromDateTime(DayNumberToDateTime(730850)), 0, "Carl"},  // 2001-12-31
      {"AGE;NAME", std::vector<TVariant>{int32_t(42), "C"}, loPartialKey, "Carl"},
  };
  for (const Case& c : cases) {
    dbf->First();
    bool found = dbf->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, *c.found != '\0') << c.fields;
    // A failed Locate leaves the current record on Ann, where First put it.
    EXPECT_EQ(dbf->FieldByName("NAME").AsString(), found ? c.found : "Ann") << c.fields;
  }
}

TEST(DbfRecords, AFilterThatRaisesLeavesTheDatasetUsable) {
  TTempDir dir;
  auto dbf = People(dir);
  dbf->OnFilterRecord = [](TDataSet& ds, bool& accept) {
    // Last reaches Dora while the filter runs, so the exception comes out of Last.
    if (ds.FieldByName("NAME").AsString() == "Dora") throw Exception("filter failed");
    accept = true;
  };
  dbf->SetFiltered(true);
  EXPECT_EQ(ErrorOf([&] { dbf->Last(); }), "filter failed");
  // After the exception the dataset is back in browse state and can still be edited and posted.
  EXPECT_EQ(dbf->State(), dsBrowse);
  dbf->First();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Ann");
  dbf->Edit();
  dbf->FieldByName("AGE").SetAsInteger(33);
  dbf->Post();
  dbf->SetFiltered(false);
  // Ann's edit was posted under the filter. With the filter off, the three visible records are all
  // there again.
  EXPECT_EQ(Column(*dbf, "NAME"), "Ann,Bobby,Dora,");
}

TEST(DbfRecords, BookmarksSurviveEditsAndCancelRestores) {
  TTempDir dir;
  auto dbf = People(dir);
  dbf->Last();
  // The bookmark is taken on Dora before any edit, to show that it still leads to her after Ann's
  // record is posted.
  TBookmark dora = dbf->GetBookmark();
  dbf->First();
  dbf->Edit();
  dbf->FieldByName("NAME").SetAsString("Anna");
  dbf->FieldByName("AGE").SetAsInteger(32);
  // Cancel drops both field changes, so the name reads back as "Ann".
  dbf->Cancel();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Ann");
  dbf->Edit();
  dbf->FieldByName("NAME").SetAsString("Anna");
  dbf->Post();
  dbf->GotoBookmark(dora);
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Dora");
  EXPECT_EQ(dbf->PhysicalRecNo(), 5);
  dbf->First();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Anna");
}

TEST(DbfRecords, InsertedRecordsGoToTheEnd) {
  TTempDir dir;
  auto dbf = People(dir);
  dbf->SetRecNo(3);
  // Insert at record 3 still puts Eve after Dora: she becomes physical record 6, not a record
  // between others.
  dbf->Insert();
  dbf->FieldByName("NAME").SetAsString("Eve");
  dbf->Post();
  EXPECT_EQ(Column(*dbf, "NAME"), "Ann,Bobby,Dora,Eve,");
  EXPECT_EQ(dbf->RecordCount(), 6);
  dbf->Append();
  dbf->FieldByName("NAME").SetAsString("Fay");
  dbf->Post();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "Fay");
  EXPECT_EQ(dbf->PhysicalRecNo(), 7);
}

// Each rejected value raises a message naming the value and the field, and the field keeps what it
// held. An over-long NAME is not rejected but cut to the field's 10 characters.
TEST(DbfRecords, ValuesAFieldCannotTakeLeaveTheRecordUnchanged) {
  TTempDir dir;
  auto dbf = People(dir);
  dbf->Edit();
  EXPECT_EQ(ErrorOf([&] { dbf->FieldByName("BORN").SetAsString("2021-13-45"); }),
            "'2021-13-45' is not a valid date for field 'BORN'");
  EXPECT_EQ(ErrorOf([&] { dbf->FieldByName("OK").SetAsString("maybe"); }),
            "'maybe' is not a valid boolean value for field 'OK'");
  EXPECT_EQ(ErrorOf([&] { dbf->FieldByName("AGE").SetAsInteger(12345); }), "Value 12345 does not fit field \"AGE\".");
  EXPECT_EQ(ErrorOf([&] { dbf->FieldByName("SCORE").SetAsFloat(123456.5); }),
            "Value 123456.5 does not fit field \"SCORE\".");
  dbf->FieldByName("NAME").SetAsString("A name longer than ten");
  dbf->Post();
  // Refresh rereads the record, so the values below are the ones stored after the Post.
  dbf->Refresh();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "A name lon");
  EXPECT_EQ(dbf->FieldByName("BORN").AsString(), "1990-01-02");
  EXPECT_TRUE(dbf->FieldByName("OK").AsBoolean());
  EXPECT_EQ(dbf->FieldByName("AGE").AsInteger(), 31);
  EXPECT_DOUBLE_EQ(dbf->FieldByName("SCORE").AsFloat(), 1.5);
  // After the Post the dataset is no longer editing, so setting a field raises NotEditing.
  EXPECT_EQ(ErrorOf([&] { dbf->FieldByName("AGE").SetAsInteger(1); }), DbConsts::NotEditing);
}
