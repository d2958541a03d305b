// Master/detail: the link's source cannot lead back to the detail, its expression compiles over
// the master's table, and a physical order has no keys to limit.
#include <gtest/gtest.h>

#include "dataset_test_util.h"
#include "platform/data/datasource.h"
#include "test_util.h"

namespace {

struct TMasterDetail {
  TTempDir Dir;
  std::unique_ptr<TDbf> Master, Detail;
  TDataSource MasterSource, DetailSource;

  TMasterDetail() {
    MakeTableWithRows(Dir.Path(), "m.dbf", {{"ID", 'N', 4, 0}, {"NAME", 'C', 8}}, {{"1", "one"}, {"2", "two"}});
    MakeTableWithRows(Dir.Path(), "d.dbf", {{"MID", 'N', 4, 0}, {"ITEM", 'C', 8}},
                      {{"2", "b1"}, {"1", "a1"}, {"2", "b2"}});
    Master = DbfOn(Dir.Path(), "m.dbf");
    Detail = DbfOn(Dir.Path(), "d.dbf");
    MasterSource.SetDataSet(Master.get());
    DetailSource.SetDataSet(Detail.get());
  }
};

}  // namespace

TEST(DbfMasterLink, ASourceLeadingBackToTheDetailIsRefused) {
  TMasterDetail md;
  md.Detail->SetMasterSource(&md.MasterSource);
  EXPECT_EQ(ErrorOf([&] { md.Detail->SetMasterSource(&md.DetailSource); }), "Circular datalinks are not allowed");
  EXPECT_EQ(md.Detail->MasterSource(), &md.MasterSource);
  EXPECT_EQ(ErrorOf([&] { md.Master->SetMasterSource(&md.DetailSource); }), "Circular datalinks are not allowed");
  EXPECT_EQ(md.Master->MasterSource(), nullptr);
}

TEST(DbfMasterLink, TheExpressionCompilesOverTheMastersTable) {
  TMasterDetail md;
  md.Detail->SetMasterSource(&md.MasterSource);
  md.Master->Open();
  md.Detail->Open();
  EXPECT_NE(ErrorOf([&] { md.Detail->SetMasterFields("NOSUCHFIELD"); }), "");
  md.Detail->SetMasterFields("ID");
  // Physical order has no keys: whatever the master's record, every detail record shows.
  md.Master->Last();
  EXPECT_EQ(Column(*md.Detail, "ITEM"), "b1,a1,b2,");
  // A detail without its master (closed, or unlinked) shows every record too.
  md.Master->Close();
  EXPECT_EQ(Column(*md.Detail, "ITEM"), "b1,a1,b2,");
  md.Detail->SetMasterSource(nullptr);
  EXPECT_EQ(Column(*md.Detail, "ITEM"), "b1,a1,b2,");
}

// A detail whose stored expression does not compile over the master's table: opening the
// master raises the parser's error and leaves the master closed, so that it can be opened
// again once the expression is mended.
TEST(DbfMasterLink, AMasterWhoseDetailExpressionFailsStaysClosed) {
  TMasterDetail md;
  md.Detail->SetMasterSource(&md.MasterSource);
  md.Detail->SetMasterFields("NOSUCHFIELD");  // the master is closed: nothing is compiled yet
  md.Detail->Open();
  EXPECT_EQ(ErrorOf([&] { md.Master->Open(); }), "Index based on unknown field \"NOSUCHFIELD\"");
  EXPECT_FALSE(md.Master->Active());
  EXPECT_EQ(md.Master->DbfFile(), nullptr);
  EXPECT_EQ(Column(*md.Detail, "ITEM"), "b1,a1,b2,");
  md.Detail->SetMasterFields("ID");
  md.Master->Open();
  EXPECT_TRUE(md.Master->Active());
  md.Master->Close();
  md.Master->Open();  // the table file was given back: it opens again
  EXPECT_EQ(Column(*md.Master, "NAME"), "one,two,");
}
