#include <gtest/gtest.h>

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
