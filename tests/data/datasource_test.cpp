// Data sources and data links: what a grid sees of a dataset (its window of rows and the
// notifications), held-back events while controls are disabled, and circular links.
#include <gtest/gtest.h>

#include "mem_dataset.h"
#include "platform/data/datasource.h"
#include "platform/data/dbconsts.h"
#include "platform/system/exceptions.h"

namespace {

// A grid-like link: remembers the notifications and reads the rows of its window.
class TGridLink : public TDataLink {
 public:
  std::vector<std::string> Events;

  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    const int32_t saved = ActiveRecord();
    for (int32_t r = 0; r < RecordCount(); ++r) {
      SetActiveRecord(r);
      rows.push_back(DataSet()->FieldByName("NAME").AsString());
    }
    SetActiveRecord(saved);
    return rows;
  }

 protected:
  void ActiveChanged() override { Events.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Events.push_back("changed"); }
  void DataSetScrolled(int32_t distance) override { Events.push_back("scrolled " + std::to_string(distance)); }
  void RecordChanged(TField* field) override { Events.push_back(field ? "field " + field->FieldName() : "record"); }
  void EditingChanged() override { Events.push_back(Editing() ? "editing" : "browsing"); }
};

std::unique_ptr<TMemDataSet> Names(int n) {
  auto ds = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::TColumn>{{"NAME", ftString, 8}});
  for (int i = 1; i <= n; ++i) ds->AddRow({"r" + std::to_string(i)});
  return ds;
}

}  // namespace

TEST(DataLink, GridWindowFollowsTheActiveRecord) {
  auto ds = Names(6);
  TDataSource source(ds.get());
  TGridLink grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  ds->Open();
  EXPECT_EQ(grid.Rows(), (std::vector<std::string>{"r1", "r2", "r3"}));
  EXPECT_EQ(grid.ActiveRecord(), 0);
  ds->MoveBy(2);
  EXPECT_EQ(grid.ActiveRecord(), 2);
  grid.Events.clear();
  ds->Next();  // past the window: the rows scroll by one
  EXPECT_EQ(grid.Events, (std::vector<std::string>{"scrolled 1"}));
  EXPECT_EQ(grid.Rows(), (std::vector<std::string>{"r2", "r3", "r4"}));
  EXPECT_EQ(grid.ActiveRecord(), 2);
  ds->Last();
  EXPECT_EQ(grid.Rows(), (std::vector<std::string>{"r4", "r5", "r6"}));
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "r6");  // reading rows put the active one back

  grid.SetBufferCount(2);
  EXPECT_EQ(grid.Rows(), (std::vector<std::string>{"r5", "r6"}));
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "r6");
}

TEST(DataLink, NotificationsOfOpeningEditingAndClosing) {
  auto ds = Names(2);
  TDataSource source(ds.get());
  TGridLink link;
  link.SetDataSource(&source);
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME").SetAsString("x");
  ds->Post();
  ds->Close();
  EXPECT_EQ(link.Events, (std::vector<std::string>{"active", "editing", "record", "field NAME", "browsing", "changed",
                                                   "inactive"}));
}

TEST(DataLink, DisabledControlsGetOneChangeAtTheEnd) {
  auto ds = Names(5);
  TDataSource source(ds.get());
  TGridLink link;
  link.SetDataSource(&source);
  ds->Open();
  link.Events.clear();
  ds->DisableControls();
  ds->Last();
  ds->Prior();
  ds->First();
  EXPECT_TRUE(link.Events.empty());
  ds->EnableControls();
  EXPECT_EQ(link.Events, (std::vector<std::string>{"changed"}));
}

TEST(DataLink, DestroyingEitherSideDetaches) {
  auto ds = Names(1);
  auto source = std::make_unique<TDataSource>(ds.get());
  {
    TGridLink link;
    link.SetDataSource(source.get());
    ds->Open();
  }
  ds->Next();  // the link is gone; nothing refers to it
  TGridLink link;
  link.SetDataSource(source.get());
  source.reset();
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_FALSE(link.Active());
}

namespace {
// A dataset whose master is given by a data source, as a detail table's is.
class TDetail : public TMemDataSet {
 public:
  TDetail() : TMemDataSet({{"NAME", ftString, 8}}) {}
  TDataSource* Master = nullptr;

 protected:
  TDataSource* MasterSourceOf() override { return Master; }
};
}  // namespace

TEST(DataSource, CircularLinksAreRefused) {
  TDetail a, b;
  TDataSource toA(&a), toB(&b);
  b.Master = &toA;  // b follows a
  EXPECT_TRUE(a.IsLinkedTo(&toA));
  EXPECT_TRUE(a.IsLinkedTo(&toB));  // a following b would close the circle
  EXPECT_FALSE(b.IsLinkedTo(&toA));
  TDataSource ofA;
  a.Master = &ofA;
  try {
    ofA.SetDataSet(&b);  // a's master would be b, which follows a
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), DbConsts::CircularDataLink);
  }
  EXPECT_EQ(ofA.DataSet(), nullptr);
}
