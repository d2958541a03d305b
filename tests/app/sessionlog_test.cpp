#include <gtest/gtest.h>

#include "app_test_util.h"
#include "platform/forms/application.h"
#include "platform/forms/sessionend.h"

using Rows = std::vector<TLogRow>;
using Texts = std::vector<std::string>;

TEST(SessionLog, FirstRunMakesTheTableAndANormalSessionReadsStartedRunningShutDown) {
  TTempDir dir;
  {
    TProgramRun run(dir.Path());
    EXPECT_TRUE(run.t.Errors.empty());
    EXPECT_EQ(LogRows(dir.Path()), (Rows{{"01.03.2024", "08:00:00", "Started"}}));
    run.Now = TProgramRun::Time(2024, 3, 1, 8, 0, 2);
    ASSERT_TRUE(run.Activate());
    EXPECT_EQ(Remarks(dir.Path()), (Texts{"Started", "Running"}));
    ASSERT_TRUE(run.FirstTickDone());
    EXPECT_TRUE(run.Form->Timer1.Running());

    // Heartbeats past midnight: the date stays, the time follows.
    run.Now = TProgramRun::Time(2024, 3, 2, 0, 4, 0);
    run.Form->Timer1Timer();
    EXPECT_TRUE(run.Form->Timer1.Running());
    EXPECT_EQ(LogRows(dir.Path()).back(), (TLogRow{"01.03.2024", "00:04:00", "Running..."}));

    run.Now = TProgramRun::Time(2024, 3, 2, 0, 5, 0);
    run.Form->Close2Click();  // File, Exit
    EXPECT_TRUE(run.t.App.Terminated());
    EXPECT_FALSE(run.Form->Timer1.Running());
    EXPECT_TRUE(run.t.Errors.empty());
  }
  EXPECT_EQ(LogRows(dir.Path()), (Rows{{"01.03.2024", "08:00:00", "Started"},
                                       {"01.03.2024", "00:04:00", "Running..."},
                                       {"02.03.2024", "00:05:00", "Shut Down"}}));
  EXPECT_NE(ReadTextFile(dir / "uptally.ini").find("Rows     =6"), std::string::npos);
}

TEST(SessionLog, ALastRowStillRunningIsRecordedAsACrashBeforeStarted) {
  struct Case {
    const char* lastRemark;
    bool crash;
  } cases[] = {{"Running", true}, {"Running...", true}, {"running...", false}, {"Shut Down", false}};
  for (const Case& c : cases) {
    TTempDir dir;
    {
      TProgramRun first(dir.Path());
      first.Form->Dbf1->Last();
      first.Form->Dbf1->Edit();
      first.Form->Dbf1REMARK->SetAsString(c.lastRemark);
      first.Form->Dbf1->Post();
    }  // ends without a close query, as a killed program does
    TProgramRun second(dir.Path(), TProgramRun::Time(2024, 3, 5, 9, 30, 0));
    Rows expected{{"01.03.2024", "08:00:00", c.lastRemark}};
    if (c.crash) expected.push_back({"01.03.2024", "08:00:00", "Crash"});
    expected.push_back({"05.03.2024", "09:30:00", "Started"});
    EXPECT_EQ(LogRows(dir.Path()), expected) << c.lastRemark;
  }
}

TEST(SessionLog, HeartbeatRewritesTheRowThatIsNowLastOrAppendsOneToAnEmptyLog) {
  TTempDir dir;
  TProgramRun run(dir.Path());
  ASSERT_TRUE(run.Activate());
  ASSERT_TRUE(run.FirstTickDone());
  TDbf& dbf = *run.Form->Dbf1;
  dbf.Last();
  dbf.Delete();  // the "Running" row, as Ctrl+Delete in the grid does
  run.Now = TProgramRun::Time(2024, 3, 1, 8, 6, 0);
  run.Form->Timer1Timer();
  EXPECT_EQ(LogRows(dir.Path()), (Rows{{"01.03.2024", "08:06:00", "Running..."}}));  // was "Started"

  dbf.Last();
  dbf.Delete();
  run.Now = TProgramRun::Time(2024, 3, 1, 8, 12, 0);
  run.Form->Timer1Timer();
  EXPECT_EQ(LogRows(dir.Path()), (Rows{{"", "08:12:00", "Running..."}}));
  EXPECT_TRUE(run.t.Errors.empty());
}

TEST(SessionLog, TextsLongerThanTheFieldsAreCutToTenCharacters) {
  TTempDir dir;
  TProgramRun run(dir.Path(), TProgramRun::Time(2024, 3, 1, 8, 0, 0),
                  TDateTimeFormats{"en_US", "EEEE, MMMM d, yyyy", "h:mm:ss a zzzz"});
  EXPECT_EQ(LogRows(dir.Path()), (Rows{{"Friday, Ma", "8:00:00 AM", "Started"}}));
}

TEST(SessionLog, TheTrayMenusCloseWritesShutDownButSavesNoSettings) {
  TTempDir dir;
  {
    TProgramRun run(dir.Path());
    ASSERT_TRUE(run.Activate());
    DeleteFileNamed(dir / "uptally.ini");
    run.Form->Close1Click();
    EXPECT_TRUE(run.t.App.Terminated());
  }
  EXPECT_EQ(Remarks(dir.Path()).back(), "Shut Down");
  EXPECT_FALSE(FileExists(dir / "uptally.ini"));
}

TEST(SessionLog, TheEndOfTheSessionWritesShutDownWithoutSettingsAndACancelResumesTheLog) {
  TTempDir dir;
  TProgramRun run(dir.Path());
  ASSERT_TRUE(run.Activate());
  ASSERT_TRUE(run.FirstTickDone());
  DeleteFileNamed(dir / "uptally.ini");
  TSessionEndWatcher& watcher = *run.t.App.SessionEndWatcher();
  bool refuse = true;
  watcher.CommitRequested(refuse);
  EXPECT_FALSE(refuse);
  EXPECT_EQ(Remarks(dir.Path()), (Texts{"Started", "Running", "Shut Down"}));
  EXPECT_FALSE(run.Form->Timer1.Running());

  watcher.PrepareForShutdown(false);  // the shutdown was called off
  EXPECT_EQ(Remarks(dir.Path()), (Texts{"Started", "Running", "Shut Down", "Running"}));
  EXPECT_TRUE(run.Form->Timer1.Running());
  EXPECT_EQ(run.Form->Timer1.Interval(), 360000u);

  watcher.SignalArrived(15);
  EXPECT_TRUE(run.t.App.Terminated());
  EXPECT_EQ(Remarks(dir.Path()).back(), "Shut Down");
  EXPECT_FALSE(FileExists(dir / "uptally.ini"));
}

TEST(SessionLog, AFailedShutDownKeepsTheWindowOpenAndTheTimerOff) {
  TTempDir dir;
  TProgramRun run(dir.Path());
  ASSERT_TRUE(run.Activate());
  ASSERT_TRUE(run.FirstTickDone());
  run.Form->Dbf1->Close();
  TDbf thief;  // another program takes the table
  thief.SetFilePath(dir.Path());
  thief.SetTableName("UPTALLY.DBF");
  thief.SetExclusive(true);
  thief.Open();
  run.Form->Close2Click();
  EXPECT_FALSE(run.t.App.Terminated());
  EXPECT_TRUE(run.Form->isVisible());
  EXPECT_FALSE(run.Form->Timer1.Running());
  ASSERT_EQ(run.t.Errors.size(), 1u);
  EXPECT_NE(run.t.Errors[0].find("Cannot open file"), std::string::npos) << run.t.Errors[0];
}
