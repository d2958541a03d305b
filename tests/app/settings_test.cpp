/*
 * Drives the program's start and close through TProgramRun against an ini file in a temporary
 * folder. The tests check which window settings are read and how malformed keys and values fall
 * back to defaults. They also check that menu choices are written at once while the left position
 * is written at close. Finally, a path that cannot be written must stop the start before the log
 * table is made.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app_test_util.h"

// With no ini file, the start writes both sections in a fixed layout, padded key names included.
// The height of 175 follows from the default six rows.
TEST(Settings, NoFileGivesTheDefaultsAndTheStartWritesThem) {
  TTempDir dir;
  TProgramRun run(dir.Path());
  EXPECT_EQ(run.Form->Rows, 6);
  EXPECT_EQ(run.Form->RunMode, 0);
  // The window's keys, then the formats the log's rows are written with.
  EXPECT_EQ(ReadTextFile(dir / "uptally.ini"),
            "[MainForm]\nForm_Top=188\nForm_Left=379\nRows     =6\nRunMode  =0\n\n"
            "[Log]\nLocale=de_DE\nDate=dd.MM.yyyy\nTime=HH:mm:ss\n");
  EXPECT_EQ(run.Form->Height(), 175);
}

// Section and key names match case-insensitively with spaces trimmed, and integers accept a 0x or
// 0X prefix, so "0X1F" gives a top of 31. A count such as 10, which is none of the View menu's 6,
// 12 or 18, falls back to 6, and so does any value that does not parse. The line with an unclosed
// bracket does not stop Rows=12 from being read. Rows is written back under the key as it was
// found.
TEST(Settings, KeysAndValuesAsTheProfileRulesReadThem) {
  struct Case {
    std::string ini;
    int32_t rows, runMode, top, left, height;
    const char* rowsWritten;
  } cases[] = {
      {"[MainForm]\nForm_Top=10\nForm_Left=20\nRows     =12\nRunMode  =0x2\n", 12, 2, 10, 20, 282, "Rows     =12"},
      {"[ mainform ]\n form_top = 0X1F \nROWS=18\n", 18, 0, 31, 379, 390, "ROWS=18"},
      {"[MainForm]\nRows=10\n", 6, 0, 188, 379, 175, "Rows=6"},  // falls back to 6, written back
      {"[MainForm]\nForm_Top=high\nForm_Left=\nRows=twelve\nRunMode=1.5\n", 6, 0, 188, 379, 175, "Rows=6"},
      {"\x01\x02garbage\n[MainForm\nRows=12\n", 12, 0, 188, 379, 282, "Rows=12"},
  };
  for (const Case& c : cases) {
    TTempDir dir;
    WriteTextFile(dir / "uptally.ini", c.ini);
    TProgramRun run(dir.Path());
    EXPECT_EQ(run.Form->Rows, c.rows) << c.ini;
    EXPECT_EQ(run.Form->RunMode, c.runMode) << c.ini;
    EXPECT_EQ(run.Form->Top(), c.top) << c.ini;
    EXPECT_EQ(run.Form->StartLeft, c.left) << c.ini;
    EXPECT_EQ(run.Form->Height(), c.height) << c.ini;
    EXPECT_NE(ReadTextFile(dir / "uptally.ini").find(c.rowsWritten), std::string::npos) << c.ini;
  }
}

// Menu clicks save Rows and RunMode to the ini at once, while Form_Left reaches the file only at
// close. The inner scope ends the first run before the second one reads the file.
TEST(Settings, ViewAndRunModeChoicesAreSavedAtOnceAndTheCloseSavesThePosition) {
  TTempDir dir;
  {
    TProgramRun run(dir.Path());
    ASSERT_TRUE(run.Activate());
    run.Form->N18records1->Click();
    EXPECT_EQ(run.Form->Height(), 390);
    EXPECT_TRUE(run.Form->N18records1->Checked());
    EXPECT_FALSE(run.Form->N6records1->Checked());
    run.Form->Systemtray1->Click();
    EXPECT_TRUE(run.Form->Systemtray1->Checked());
    EXPECT_FALSE(run.Form->Runnormal1->Checked());
    std::string ini = ReadTextFile(dir / "uptally.ini");
    EXPECT_NE(ini.find("Rows     =18"), std::string::npos);
    EXPECT_NE(ini.find("RunMode  =1"), std::string::npos);
    run.Form->SetLeft(50);
    run.Form->Close();
  }
  EXPECT_NE(ReadTextFile(dir / "uptally.ini").find("Form_Left=50"), std::string::npos);
  TProgramRun next(dir.Path());
  EXPECT_EQ(next.Form->Rows, 18);
  EXPECT_EQ(next.Form->RunMode, 1);
  EXPECT_EQ(next.Form->StartLeft, 50);
}

TEST(Settings, AnUnwritableFileIsShownAndEndsTheCreationEarly) {
  TTempDir dir;
  // A directory in the ini's place makes the write fail.
  mkdir((dir / "uptally.ini").c_str(), 0755);  // not a file that can be written
  TProgramRun run(dir.Path());
  // The failure is reported as one error, and the start stops there.
  ASSERT_EQ(run.t.Errors.size(), 1u);
  EXPECT_EQ(run.t.Errors[0], "Uptally: Unable to write to " + dir / "uptally.ini" + ".");
  EXPECT_FALSE(FileExists(dir / "UPTALLY.DBF"));  // the steps after it did not run
}
