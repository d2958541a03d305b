// Packing through the dataset: deleted records go, the backups stay, the rows shown are read
// again and the current record stays current; only exclusive access may pack.
#include <gtest/gtest.h>

#include "dataset_test_util.h"
#include "dbf/dbf_str.h"
#include "platform/data/datasource.h"
#include "platform/system/paths.h"
#include "test_util.h"

namespace {

// A grid's view: the rows of its window.
class TRowsLink : public TDataLink {
 public:
  // Rows moves the link's active record over every row of its window and records each as
  // NAME@physical record number, so a test sees both what a row holds and where it lies in the
  // file. It restores the saved active record at the end, so reading the window leaves the link
  // where it was.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    const int32_t saved = ActiveRecord();
    for (int32_t r = 0; r < RecordCount(); ++r) {
      SetActiveRecord(r);
      rows.push_back(DataSet()->FieldByName("NAME").AsString() + "@" +
                     std::to_string(static_cast<TDbf*>(DataSet())->PhysicalRecNo()));
    }
    SetActiveRecord(saved);
    return rows;
  }
};

}  // namespace

TEST(DbfPack, DeletedRecordsGoAndTheCurrentOneStays) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 8}, {"NOTES", 'M', 10}},
                    {{"a", "memo a"}, {"b", "memo b"}, {"c", ""}, {"d", "memo d"}, {"e", "memo e"}});
  auto dbf = DbfOn(dir.Path(), "t.dbf", true);
  TDataSource source(dbf.get());
  TRowsLink grid;
  // A window of three rows: with records 2 and 4 deleted, it holds exactly a, c and e.
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  dbf->Open();
  dbf->SetRecNo(2);
  dbf->Delete();
  dbf->SetRecNo(4);
  dbf->Delete();
  dbf->SetRecNo(5);
  // Deleted records are hidden from the window, so the visible rows skip physical records 2 and 4.
  EXPECT_EQ(grid.Rows(), (std::vector<std::string>{"a@1", "c@3", "e@5"}));

  dbf->CompactTable();
  EXPECT_EQ(dbf->RecordCount(), 3);
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "e");
  // Packing removes the two deleted records that lay before e, so e moves from physical record 5
  // to 3 and stays current.
  EXPECT_EQ(dbf->PhysicalRecNo(), 3);
  EXPECT_EQ(grid.Rows(), (std::vector<std::string>{"a@1", "c@2", "e@3"}));
  EXPECT_EQ(dbf->FieldByName("NOTES").AsString(), "memo e");
  // The test expects the old table and memo files to be kept next to the packed ones as t.obf and
  // t.obt.
  EXPECT_TRUE(FileExists(dir / "t.obf"));
  EXPECT_TRUE(FileExists(dir / "t.obt"));
  dbf->Close();
  dbf->Open();
  // After reopening, c's empty memo still sits between a's and e's, so each memo stayed with its
  // record through the pack.
  EXPECT_EQ(Column(*dbf, "NOTES"), "memo a,,memo e,");
}

TEST(DbfPack, SharedAccessCannotPack) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 8}}, {{"a"}, {"b"}});
  auto dbf = DbfOn(dir.Path(), "t.dbf");
  dbf->Open();
  dbf->Delete();
  // The table is open without the exclusive flag, so packing fails, and the record count, the
  // current record and the absence of a backup show that nothing was changed.
  EXPECT_EQ(ErrorOf([&] { dbf->CompactTable(); }), DbfStr::NeedExclusiveAccess);
  EXPECT_EQ(dbf->RecordCount(), 2);
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "b");
  EXPECT_FALSE(FileExists(dir / "t.obf"));
}

TEST(DbfPack, InIndexOrderTheIndexIsRebuiltAndTheCurrentRecordStays) {
  TTempDir dir;
  {
    auto maker = DbfOn(dir.Path(), "t.dbf", true);
    maker->FieldDefs().Add("NAME", ftString, 8, false);
    TDbfIndexDef& tag = maker->Indexes().Add();
    tag.IndexFile = "BYNAME";
    tag.SortField = "NAME";
    maker->MakeTable();
  }
  auto dbf = DbfOn(dir.Path(), "t.dbf", true);
  dbf->SetIndexName("BYNAME");
  dbf->Open();
  for (const char* name : {"d", "b", "e", "a", "c"}) {
    dbf->Append();
    dbf->FieldByName("NAME").SetAsString(name);
    dbf->Post();
  }
  for (const char* name : {"b", "e"}) {
    ASSERT_TRUE(dbf->Locate("NAME", name, 0));
    dbf->Delete();
  }
  ASSERT_TRUE(dbf->Locate("NAME", "d", 0));
  dbf->CompactTable();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "d");
  // d was appended first, so it was physical record 1 before the pack and stays there. The rebuilt
  // index gives a, c, d, while physical order gives d, a, c.
  EXPECT_EQ(dbf->PhysicalRecNo(), 1);
  EXPECT_EQ(Column(*dbf, "NAME"), "a,c,d,");
  dbf->SetIndexName("");
  EXPECT_EQ(Column(*dbf, "NAME"), "d,a,c,");
}
