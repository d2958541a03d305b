// Tables of one process each work in their own context: the file system, the clock, the
// creation settings and the index opener one table was given never reach another table.
#include <gtest/gtest.h>

#include "dbf/dbf_str.h"
#include "dbf_test_util.h"
#include "platform/system/exceptions.h"
#include "recording_files.h"
#include "test_util.h"

TEST(DbfContext, TwoTablesInOneProcessKeepToTheirOwnSurroundings) {
  TTempDir dir;
  const std::vector<TNewField> fields = {{"NAME", 'C', 10}, {"NOTES", 'M', 10}};
  // Table a: a file system that records the files it opens, a clock stopped at 3 February
  // 2001, settings that make tables in code page 850 and an opener that counts.
  auto files = std::make_shared<TRecordingFiles>();
  int opened = 0;
  TDbfContext own;
  own.FileSystem = files;
  own.Clock = [] { return TSystemTime{2001, 2, 3, 4, 5, 6, 0}; };
  own.Settings = std::make_shared<TDbfGlobals>(DbfGlobals());
  own.Settings->CreationCodePage = 850;
  own.IndexOpener = [&](TDbfFile&, const std::string&, TAccessMode, bool, const TDbfLocaleErrorEvent&) {
    ++opened;
    return std::unique_ptr<TAttachedIndex>();  // as an index whose locale handler skips it
  };
  const TSystemTime before = LocalNow();
  auto a = CreateTable(dir / "a.dbf", flDBase4, fields, own);
  EXPECT_TRUE(files->OpenedAny("a.dbt")) << "the memo file works through the table's file system";
  // Table b: the real surroundings, and no index engine.
  auto b = CreateTable(dir / "b.dbf", flDBase4, fields);
  AppendTexts(*a, {"alpha"});
  AppendTexts(*b, {"beta"});
  a->AttachIndex(dir / "a.ndx", "NAME", 0, true);
  try {
    b->AttachIndex(dir / "b.ndx", "NAME", 0, true);
    ADD_FAILURE() << "b has no index engine";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), DbfStr::NoIndexEngine);
  }
  b->CommitHeader();
  b->CloseDataFile();
  EXPECT_FALSE(files->OpenedAny("b.")) << "b's files went through a's file system";
  a->CommitHeader();
  a->CloseDataFile();
  const TSystemTime after = LocalNow();
  EXPECT_EQ(opened, 1);

  const std::vector<uint8_t> aBytes = ReadFileBytes(dir / "a.dbf");
  EXPECT_EQ(std::vector<uint8_t>(aBytes.begin() + 1, aBytes.begin() + 4), (std::vector<uint8_t>{101, 2, 3}));
  const std::vector<uint8_t> bBytes = ReadFileBytes(dir / "b.dbf");
  const std::vector<uint8_t> bDate(bBytes.begin() + 1, bBytes.begin() + 4);
  auto dateOf = [](const TSystemTime& t) {
    return std::vector<uint8_t>{uint8_t(t.Year - 1900), uint8_t(t.Month), uint8_t(t.Day)};
  };
  EXPECT_TRUE(bDate == dateOf(before) || bDate == dateOf(after));
  EXPECT_EQ(OpenTable(dir / "a.dbf", amReadOnly)->TableCodePage(), 850);
  EXPECT_EQ(OpenTable(dir / "b.dbf", amReadOnly)->TableCodePage(), DbfGlobals().CreationCodePage);
}
