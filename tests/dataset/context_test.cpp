// A dataset hands its context to the tables it makes and opens, and they to their memo and
// index files: the file system, the clock and the index opener it was given are the ones they
// use.
#include <gtest/gtest.h>

#include "dataset_test_util.h"
#include "index/dbf_idxfile.h"
#include "recording_files.h"
#include "test_util.h"

TEST(DbfContext, ADatasetsTablesAndIndexesWorkInItsContext) {
  TTempDir dir;
  auto files = std::make_shared<TRecordingFiles>();
  int opened = 0;
  TDbfContext context = WithIndexEngine();
  context.FileSystem = files;
  context.Clock = [] { return TSystemTime{1999, 12, 31, 23, 59, 0, 0}; };
  context.IndexOpener = [&opened, engine = context.IndexOpener](TDbfFile& table, const std::string& name,
                                                                TAccessMode mode, bool create,
                                                                const TDbfLocaleErrorEvent& onLocaleError) {
    ++opened;
    return engine(table, name, mode, create, onLocaleError);
  };
  {
    auto dbf = DbfOn(dir.Path(), "t.dbf", true, context);
    dbf->FieldDefs().Add("NAME", ftString, 10, false);
    TDbfIndexDef& tag = dbf->Indexes().Add();
    tag.IndexFile = "NAME";
    tag.SortField = "NAME";
    dbf->MakeTable();
    dbf->SetIndexName("NAME");
    dbf->Open();
    for (const char* name : {"b", "a"}) {
      dbf->Append();
      dbf->FieldByName("NAME").SetAsString(name);
      dbf->Post();
    }
    EXPECT_EQ(Column(*dbf, "NAME"), "a,b,");
    dbf->Close();
  }
  EXPECT_EQ(opened, 2) << "made with the table, opened with it";
  EXPECT_TRUE(files->OpenedAny("t.mdx")) << "the index works through the table's file system";
  const std::vector<uint8_t> expected{99, 12, 31};
  const std::vector<uint8_t> table = ReadFileBytes(dir / "t.dbf");
  EXPECT_EQ(std::vector<uint8_t>(table.begin() + 1, table.begin() + 4), expected);
  const std::vector<uint8_t> mdx = ReadFileBytes(dir / "t.mdx");
  EXPECT_EQ(std::vector<uint8_t>(mdx.begin() + 1, mdx.begin() + 4), expected);
}
