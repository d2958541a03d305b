// The dataset state machine over an in-memory dataset: navigation, editing, filters, locate,
// bookmarks, calculated fields and the errors of operations in the wrong state.
#include <gtest/gtest.h>

#include "mem_dataset.h"
#include "platform/data/dbconsts.h"
#include "platform/data/typed_fields.h"
#include "platform/system/exceptions.h"

namespace {

// Two rows share age 42, and "bob" and "Bobby" share a prefix with different case; the Locate and
// filter cases rely on both.
std::unique_ptr<TMemDataSet> People() {
  auto ds = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::TColumn>{
      {"NAME", ftString, 10}, {"AGE", ftInteger, 0}, {"SCORE", ftFloat, 0}});
  ds->AddRow({"Ann", "31", "1.5"});
  ds->AddRow({"bob", "42", "2.5"});
  ds->AddRow({"Bobby", "17", "3.5"});
  ds->AddRow({"Carl", "42", "4.5"});
  return ds;
}

// Collects NAME from each record with a trailing comma, forward until Eof or backward until Bof.
// The cursor is moved and ends past the edge.
std::string Walk(TDataSet& ds, bool backwards = false) {
  std::string out;
  if (backwards) {
    for (ds.Last(); !ds.Bof(); ds.Prior()) out += ds.FieldByName("NAME").AsString() + ",";
  } else {
    for (ds.First(); !ds.Eof(); ds.Next()) out += ds.FieldByName("NAME").AsString() + ",";
  }
  return out;
}

// Returns the message of an Exception thrown by f, or an empty string if nothing was thrown, so
// one comparison checks both outcomes.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// MoveBy stops at the last record and returns the moves made. From the first of four records,
// MoveBy(10) makes 3, sets Eof and stays on Carl. MoveBy(-2) then lands on RecNo 2, which is
// 1-based.
TEST(DataSet, NavigatesBothWaysAndCountsMoves) {
  auto ds = People();
  ds->Open();
  EXPECT_EQ(Walk(*ds), "Ann,bob,Bobby,Carl,");
  EXPECT_EQ(Walk(*ds, true), "Carl,Bobby,bob,Ann,");
  ds->First();
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->MoveBy(10), 3);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "Carl");
  EXPECT_EQ(ds->MoveBy(-2), -2);
  EXPECT_EQ(ds->RecNo(), 2);
  ds->SetRecNo(4);
  EXPECT_EQ(ds->FieldByName("AGE").AsInteger(), 42);
  EXPECT_EQ(ds->RecordCount(), 4);
}

// With no record to edit, Edit switches to insert instead.
TEST(DataSet, EmptyDatasetIsBofAndEofAndEditInserts) {
  TMemDataSet ds({{"NAME", ftString, 5}});
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  ds.Edit();
  EXPECT_EQ(ds.State(), dsInsert);
  ds.FieldByName("NAME").SetAsString("first");
  ds.Post();
  EXPECT_EQ(ds.RowCount(), 1);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "first");
}

// Cancel restores the value from before the edit, and Post writes the stored row. StoredText takes
// a zero-based row and column, so row 1 is the second record. A cancelled Insert leaves the count
// at 6, and Delete moves the cursor to the following record.
TEST(DataSet, PostStoresCancelRestoresAndInsertAppendAdd) {
  auto ds = People();
  ds->Open();
  ds->SetRecNo(2);
  ds->Edit();
  ds->FieldByName("AGE").SetAsInteger(43);
  EXPECT_TRUE(ds->Modified());
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("AGE").AsInteger(), 42);
  ds->Edit();
  ds->FieldByName("NAME").SetAsString("Robert");
  ds->Post();
  EXPECT_EQ(ds->StoredText(1, 0), "Robert");
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "Robert");

  ds->Append();
  ds->FieldByName("NAME").SetAsString("Dora");
  ds->Post();
  ds->Insert();
  ds->FieldByName("NAME").SetAsString("Eve");
  ds->Post();
  EXPECT_EQ(Walk(*ds), "Ann,Robert,Bobby,Carl,Dora,Eve,");

  ds->Insert();
  ds->Cancel();
  EXPECT_EQ(ds->RowCount(), 6);
  ds->First();
  ds->Delete();
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "Robert");
  EXPECT_EQ(ds->RowCount(), 5);
}

// Moving off a record posts an edit if a field was set. An appended record with no field set is
// dropped, so the count stays 4.
TEST(DataSet, CheckBrowseModePostsModifiedAndCancelsUntouchedEdits) {
  auto ds = People();
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME").SetAsString("Anna");
  ds->Next();  // leaving the record posts it
  EXPECT_EQ(ds->StoredText(0, 0), "Anna");
  ds->Append();
  ds->Next();  // nothing set: the insert is dropped
  EXPECT_EQ(ds->RowCount(), 4);
}

// Each wrong-state call raises a fixed message: navigating while closed, Post or a field write
// while browsing, adding a field while open, and an unknown field name. A string field converts to
// Boolean without error, while an integer field refuses.
TEST(DataSet, OperationsInTheWrongStateRaise) {
  auto ds = People();
  EXPECT_EQ(ErrorOf([&] { ds->First(); }), DbConsts::DataSetClosed);
  ds->Open();
  EXPECT_EQ(ErrorOf([&] { ds->Post(); }), DbConsts::NotEditing);
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("NAME").SetAsString("x"); }), DbConsts::NotEditing);
  EXPECT_EQ(ErrorOf([&] { ds->AddField(std::make_unique<TStringField>("X")); }), DbConsts::DataSetOpen);
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("NOPE"); }), "Field 'NOPE' not found");
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("NAME").AsBoolean(); }), "");
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("AGE").AsBoolean(); }), "Cannot access field 'AGE' as type Boolean");
  ds->Close();
  // Fields made from the definitions at Open are removed by Close.
  EXPECT_EQ(ds->FieldCount(), 0);  // fields made at opening go with the close
}

// Fields added before Open are used in place of the automatic ones. A Required field that is empty
// at Post raises, and the dataset stays in insert so the value can be set and posted again.
TEST(DataSet, RequiredFieldRefusesThePostAndKeepsTheEdit) {
  auto ds = People();
  auto& name = ds->AddField(std::make_unique<TStringField>("NAME", 10));
  ds->AddField(std::make_unique<TIntegerField>("AGE"));
  name.Required = true;
  ds->Open();
  ds->Append();
  ds->FieldByName("AGE").SetAsInteger(5);
  EXPECT_EQ(ErrorOf([&] { ds->Post(); }), "Field 'NAME' must have a value");
  EXPECT_EQ(ds->State(), dsInsert);
  name.SetAsString("Zed");
  ds->Post();
  EXPECT_EQ(ds->RowCount(), 5);
}

// A persistent field must match its definition in size and type. Otherwise Open raises with both
// values and the dataset stays closed.
TEST(DataSet, PersistentFieldsMustMatchTheirDefinitions) {
  auto ds = People();
  ds->AddField(std::make_unique<TStringField>("NAME", 4));
  EXPECT_EQ(ErrorOf([&] { ds->Open(); }), "Size mismatch for field 'NAME', expecting: 4 actual: 10");
  EXPECT_FALSE(ds->Active());
  auto other = People();
  other->AddField(std::make_unique<TStringField>("AGE", 10));
  EXPECT_EQ(ErrorOf([&] { other->Open(); }), "Type mismatch for field 'AGE', expecting: String actual: Integer");
}

// The handler accepts only age 42, so both walks show only bob and Carl. When the handler throws,
// First passes the error on, the state stays browse, and turning the filter off restores the full
// walk.
TEST(DataSet, FilterHidesRecordsAndAnErrorInItLeavesTheDatasetUsable) {
  auto ds = People();
  ds->OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("AGE").AsInteger() == 42; };
  ds->Open();
  ds->SetFiltered(true);
  EXPECT_EQ(Walk(*ds), "bob,Carl,");
  EXPECT_EQ(Walk(*ds, true), "Carl,bob,");

  ds->OnFilterRecord = [](TDataSet&, bool&) { throw EDatabaseError("filter failed"); };
  EXPECT_EQ(ErrorOf([&] { ds->First(); }), "filter failed");
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->SetFiltered(false);
  EXPECT_EQ(Walk(*ds), "Ann,bob,Bobby,Carl,");
}

// Each case starts on record 1, and a failed Locate must leave the cursor there. Matching is
// case-sensitive unless loCaseInsensitive is set, and loPartialKey matches a prefix, so an empty
// key finds the first record. The string "17" matches an integer field. Several fields need the
// same number of values, and since NAME;AGE with "Ca" fails, the partial match applies only to the
// last field.
TEST(DataSet, LocateMatchesTextNumbersAndPartialKeys) {
  auto ds = People();
  ds->Open();
  struct Case {
    const char* fields;
    TVariant values;
    TLocateOptions options;
    const char* found;  // empty: not found
  } cases[] = {
      {"NAME", "Carl", 0, "Carl"},
      {"NAME", "BOB", 0, ""},
      {"NAME", "BOB", loCaseInsensitive, "bob"},
      {"NAME", "Bob", loPartialKey, "Bobby"},
      {"NAME", "", loPartialKey, "Ann"},
      {"AGE", int32_t(42), 0, "bob"},
      {"AGE", "17", 0, "Bobby"},
      {"SCORE", 4.5, 0, "Carl"},
      {"AGE;NAME", std::vector<TVariant>{int32_t(42), "Ca"}, loPartialKey, "Carl"},
      {"NAME;AGE", std::vector<TVariant>{"Ca", int32_t(42)}, loPartialKey, ""},
      {"AGE;NAME", TVariant(int32_t(42)), 0, ""},  // one value for two fields
  };
  for (const Case& c : cases) {
    ds->SetRecNo(1);
    bool found = ds->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, *c.found != '\0') << c.fields << " " << c.values.AsString();
    EXPECT_EQ(ds->FieldByName("NAME").AsString(), found ? c.found : "Ann") << c.fields;
  }
}

// Bookmarks survive an edit, and an earlier record compares as -1. A real bookmark compares as -1
// against an empty one. After Delete, only the deleted record's bookmark is invalid, and going to
// it raises RecordNotFound.
TEST(DataSet, BookmarksSurviveEditsAndFailForDeletedRecords) {
  auto ds = People();
  ds->Open();
  ds->SetRecNo(3);
  TBookmark bobby = ds->GetBookmark();
  ds->First();
  TBookmark ann = ds->GetBookmark();
  ds->Edit();
  ds->FieldByName("AGE").SetAsInteger(32);
  ds->Post();
  EXPECT_EQ(ds->CompareBookmarks(ann, bobby), -1);
  EXPECT_EQ(ds->CompareBookmarks(bobby, TBookmark()), -1);
  ds->GotoBookmark(bobby);
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "Bobby");
  ds->GotoBookmark(ann);
  EXPECT_EQ(ds->FieldByName("AGE").AsInteger(), 32);
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(ann));
  EXPECT_TRUE(ds->BookmarkValid(bobby));
  EXPECT_EQ(ErrorOf([&] { ds->GotoBookmark(ann); }), DbConsts::RecordNotFound);
}

// OnCalcFields runs when the record changes and when a field changes during an edit, so NEXTAGE
// follows AGE plus one. It goes 31 to 32, 42 to 43, 50 to 51 while editing, and back to 43 after
// Cancel. Writing the calculated field in browse state raises NotEditing.
TEST(DataSet, CalculatedFieldsFollowTheRecordAndItsEdits) {
  auto ds = People();
  ds->AddField(std::make_unique<TStringField>("NAME", 10));
  auto& age = ds->AddField(std::make_unique<TIntegerField>("AGE"));
  auto& next = ds->AddField(std::make_unique<TIntegerField>("NEXTAGE"));
  next.SetFieldKind(fkCalculated);
  ds->OnCalcFields = [&](TDataSet&) { next.SetAsInteger(age.AsInteger() + 1); };
  ds->Open();
  EXPECT_EQ(next.AsInteger(), 32);
  ds->Next();
  EXPECT_EQ(next.AsInteger(), 43);
  ds->Edit();
  age.SetAsInteger(50);
  EXPECT_EQ(next.AsInteger(), 51);
  EXPECT_TRUE(ds->Modified());
  ds->Cancel();
  EXPECT_EQ(next.AsInteger(), 43);
  EXPECT_EQ(ErrorOf([&] { next.SetAsInteger(1); }), DbConsts::NotEditing);
}
