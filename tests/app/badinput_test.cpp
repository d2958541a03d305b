#include <gtest/gtest.h>

#include <filesystem>

#include "app_test_util.h"

namespace {

// A log table made by an earlier run, as its bytes.
std::vector<uint8_t> TableOfOneRun() {
  TTempDir dir;
  { TProgramRun run(dir.Path()); }
  return ReadFileBytes(dir / "UPTALLY.DBF");
}

}  // namespace

TEST(BadInput, ADamagedOrForeignTableIsShownAndNeverOverwritten) {
  const std::vector<uint8_t> good = TableOfOneRun();
  std::vector<uint8_t> foreign;
  {
    TTempDir dir;
    TDbf other;
    other.SetFilePath(dir.Path());
    other.SetTableName("UPTALLY.DBF");
    other.FieldDefs().Add("NAME", ftString, 30, false);
    other.FieldDefs().Add("PRICE", ftFloat, 0, false);
    other.MakeTable();
    foreign = ReadFileBytes(dir / "UPTALLY.DBF");
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"truncated field list", std::vector<uint8_t>(good.begin(), good.begin() + 50)},
      {"foreign table", foreign},
      {"not a table", std::vector<uint8_t>(300, 0x5A)},
  };
  for (const Case& c : cases) {
    TTempDir dir;
    WriteFileBytes(dir / "UPTALLY.DBF", c.bytes);
    {
      TProgramRun run(dir.Path());
      run.Activate();
      EXPECT_FALSE(run.t.Errors.empty()) << c.what;
      run.t.App.Guard(run.Form->Timer1.OnTimer);
      run.Form->Close();
    }
    EXPECT_EQ(ReadFileBytes(dir / "UPTALLY.DBF"), c.bytes) << c.what;
  }
}

TEST(BadInput, ATableNamedInOtherCaseIsTheLogTable) {
  TTempDir dir;
  WriteFileBytes(dir / "uptally.dbf", TableOfOneRun());
  {
    TProgramRun run(dir.Path());
    ASSERT_TRUE(run.Activate());
    EXPECT_TRUE(run.t.Errors.empty());
  }
  EXPECT_FALSE(FileExists(dir / "UPTALLY.DBF"));
}

// The table moved or deleted while the program runs: the next row cannot reach it, and the
// message names the table the program writes.
TEST(BadInput, ATableGoneWhileRunningIsNamedInTheError) {
  for (bool moved : {false, true}) {
    TTempDir dir;
    TProgramRun run(dir.Path());
    ASSERT_TRUE(run.Activate());
    ASSERT_TRUE(run.FirstTickDone());
    if (moved) std::filesystem::rename(dir / "UPTALLY.DBF", dir / "elsewhere.dbf");
    else std::filesystem::remove(dir / "UPTALLY.DBF");
    run.t.App.Guard([&] { run.Form->Timer1Timer(); });
    ASSERT_EQ(run.t.Errors.size(), 1u) << moved;
    EXPECT_EQ(run.t.Errors[0], "Uptally: Cannot write " + dir / "UPTALLY.DBF" + " to the disk.") << moved;
  }
}

// A first run killed while it made the table leaves only its staging file behind: the next
// start makes the table and logs as a first run does.
TEST(BadInput, AFirstRunKilledWhileMakingTheTableDoesNotStopTheNext) {
  TTempDir dir;
  WriteFileBytes(dir / ".UPTALLY.DBF.new", std::vector<uint8_t>(65536, 0));
  {
    TProgramRun run(dir.Path());
    ASSERT_TRUE(run.Activate());
    run.Form->Close2Click();
    EXPECT_TRUE(run.t.Errors.empty());
  }
  EXPECT_EQ(Remarks(dir.Path()), (std::vector<std::string>{"Started", "Running", "Shut Down"}));
  EXPECT_FALSE(FileExists(dir / ".UPTALLY.DBF.new"));
}
