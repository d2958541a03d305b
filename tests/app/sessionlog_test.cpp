/*
 * Drives the program's main form through whole runs in a temporary folder and then reads the log
 * table back from disk to check its rows. Each test moves run.Now by hand before a step, so every
 * row's date and time is known in advance, and calls the form's handlers directly (Activate,
 * Timer1Timer, Close2Click, the session-end watcher, the suspend and resume hooks) in the order a
 * real session would. run.t.Errors gathers the error messages shown, and other TDbf objects opened
 * exclusively stand for other programs holding the table.
 */
#include <gtest/gtest.h>

#include "app_test_util.h"
#include "platform/forms/application.h"
#include "platform/forms/sessionend.h"

#include <QTimer>
#include <cstdlib>

using Rows = std::vector<TLogRow>;
using Texts = std::vector<std::string>;

TEST(SessionLog, FirstRunMakesTheTableAndANormalSessionReadsStartedRunningShutDown) {
  TTempDir dir;
  {
    TProgramRun run(dir.Path());
    // The constructor alone opens or creates the table and writes Started at the run's starting
    // moment, 08:00 on 1 March 2024.
    EXPECT_TRUE(run.t.Errors.empty());
    EXPECT_EQ(LogRows(dir.Path()), (Rows{{"01.03.2024", "08:00:00", "Started"}}));
    run.Now = TProgramRun::Time(2024, 3, 1, 8, 0, 2);
    ASSERT_TRUE(run.Activate());
    EXPECT_EQ(Remarks(dir.Path()), (Texts{"Started", "Running"}));
    ASSERT_TRUE(run.FirstTickDone());
    // The heartbeat timer is armed only after the first tick has run.
    EXPECT_TRUE(run.Form->Timer1.Running());

    // A heartbeat past midnight writes the moment it records, date and time.
    run.Now = TProgramRun::Time(2024, 3, 2, 0, 4, 0);
    run.Form->Timer1Timer();
    EXPECT_TRUE(run.Form->Timer1.Running());
    EXPECT_EQ(LogRows(dir.Path()).back(), (TLogRow{"02.03.2024", "00:04:00", "Running..."}));

    run.Now = TProgramRun::Time(2024, 3, 2, 0, 5, 0);
    run.Form->Close2Click();  // File, Exit
    EXPECT_TRUE(run.t.App.Terminated());
    EXPECT_FALSE(run.Form->Timer1.Running());
    EXPECT_TRUE(run.t.Errors.empty());
  }
  // Read after the run is destroyed, so this is what stayed on disk: three rows, the Running row
  // having been rewritten by the heartbeat.
  EXPECT_EQ(LogRows(dir.Path()), (Rows{{"01.03.2024", "08:00:00", "Started"},
                                       {"02.03.2024", "00:04:00", "Running..."},
                                       {"02.03.2024", "00:05:00", "Shut Down"}}));
  const std::string ini = ReadTextFile(dir / "uptally.ini");
  EXPECT_NE(ini.find("Rows     =6"), std::string::npos);
  // The ini records the locale and the date and time formats the rows were written with, which the
  // session reader later uses to read them back.
  EXPECT_NE(ini.find("[Log]\nLocale=de_DE\nDate=dd.MM.yyyy\nTime=HH:mm:ss\n"), std::string::npos) << ini;
}

// Only "Running" and "Running..." in that exact case mark a session that never ended; a Crash row
// is then written with the last row's own date and time, before the new Started.
TEST(SessionLog, ALastRowStillRunningIsRecordedAsACrashBeforeStarted) {
  struct Case {
    const char* lastRemark;
    bool crash;
  } cases[] = {{"Running", true}, {"Running...", true}, {"running...", false}, {"Shut Down", false}};
  for (const Case& c : cases) {
    TTempDir dir;
    {
      TProgramRun first(dir.Path());
      // The first run's constructor already wrote its Started row; that row is overwritten with
      // the case's remark.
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

// With its row deleted, a heartbeat rewrites whatever row is now last (Started becomes Running...
// at 08:06), and in an emptied log it appends a row bearing the heartbeat's own moment.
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
  EXPECT_EQ(LogRows(dir.Path()), (Rows{{"01.03.2024", "08:12:00", "Running..."}}));  // with the date of its moment
  EXPECT_TRUE(run.t.Errors.empty());
}

// "Friday, March 1, 2024" and "12:03:28 AM Coordinated Universal Time" would not fit the fields,
// so ISO dates and 24-hour times are written and the ini records the format actually used.
TEST(SessionLog, FormatsLongerThanTheFieldsGiveWayToIsoDatesAnd24HourTimes) {
  TTempDir dir;
  TProgramRun run(dir.Path(), TProgramRun::Time(2024, 3, 1, 0, 3, 28),
                  TDateTimeFormats{"en_US", "EEEE, MMMM d, yyyy", "h:mm:ss a zzzz"});
  EXPECT_EQ(LogRows(dir.Path()), (Rows{{"2024-03-01", "00:03:28", "Started"}}));
  EXPECT_NE(ReadTextFile(dir / "uptally.ini").find("Date=yyyy-MM-dd"), std::string::npos);
}

// The ini is deleted beforehand and must not reappear, showing that this close path writes no
// settings.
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

// Committing to the session end must not refuse it; it writes Shut Down and stops the timer. A
// called-off shutdown resumes with a Running row and the timer at its six-minute interval, and
// signal 15 (SIGTERM) then ends the program.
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

// Closing fails because another holder has the table exclusively; the program stays up and visible
// with its timer off and shows exactly one error naming the file it could not open.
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

namespace {

// Another program holding the log table for writing (a backup tool, a reader).
struct THolder {
  // Held exclusively, so the program cannot open the table until this object is destroyed or its
  // dbf closed.
  explicit THolder(const std::string& folder) {
    dbf.SetFilePath(folder);
    dbf.SetTableName("UPTALLY.DBF");
    dbf.SetExclusive(true);
    dbf.Open();
  }
  TDbf dbf;
};

// A log of one session that ended cleanly.
void OneCleanSession(const std::string& folder) {
  TProgramRun run(folder);
  run.Activate();
  run.Form->Close2Click();
}

}  // namespace

// The run starts at 09:00:00 and activates at 09:00:02 while the table is still held; once the
// holder lets go at 09:00:09, both rows carry their own moments and not the time the table opened.
TEST(SessionLog, ATableHeldAtStartIsTriedAgainAndTheSessionLoggedWithItsMomentsOnceItOpens) {
  TTempDir dir;
  OneCleanSession(dir.Path());
  auto holder = std::make_unique<THolder>(dir.Path());
  TProgramRun run(dir.Path(), TProgramRun::Time(2024, 3, 2, 9, 0, 0));
  EXPECT_TRUE(run.t.Errors.empty());  // no box while it tries again
  EXPECT_TRUE(run.Form->WaitingForTable());
  run.Now = TProgramRun::Time(2024, 3, 2, 9, 0, 2);
  ASSERT_TRUE(run.Activate());
  run.Now = TProgramRun::Time(2024, 3, 2, 9, 0, 9);
  holder.reset();
  // WaitFor polls for at most 5000 ms while the form retries the open.
  ASSERT_TRUE(WaitFor([&] { return run.Form->SessionLogged(); }, 5000));
  const Rows rows = LogRows(dir.Path());
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3], (TLogRow{"02.03.2024", "09:00:00", "Started"}));
  EXPECT_EQ(rows[4], (TLogRow{"02.03.2024", "09:00:02", "Running"}));
  EXPECT_TRUE(run.t.Errors.empty());
  run.Form->Close2Click();
  EXPECT_EQ(Remarks(dir.Path()).back(), "Shut Down");
}

// The retry period is cut to 1500 ms. After giving up, the program reports exactly once; neither
// the heartbeat nor the close writes a row or adds a second message, and the table stays as it was
// before.
TEST(SessionLog, ATableHeldForTheWholeMinuteIsToldOnceAndTheSessionGetsNoShutDown) {
  TTempDir dir;
  OneCleanSession(dir.Path());
  const Rows before = LogRows(dir.Path());
  THolder holder(dir.Path());
  TForm1::Environment.OpenRetryForMs = 1500;  // the test's minute
  TProgramRun run(dir.Path());
  ASSERT_TRUE(run.Activate());
  ASSERT_TRUE(WaitFor([&] { return !run.Form->WaitingForTable(); }, 5000));
  ASSERT_EQ(run.t.Errors.size(), 1u);
  EXPECT_EQ(run.t.Errors[0], "Uptally: The log " + dir.Path() + "/UPTALLY.DBF is in use by another program, so this "
                             "session is not logged.");
  run.Form->Timer1Timer();  // a heartbeat writes nothing either
  run.Form->Close2Click();
  EXPECT_TRUE(run.t.App.Terminated());
  EXPECT_EQ(run.t.Errors.size(), 1u);
  holder.dbf.Close();
  EXPECT_EQ(LogRows(dir.Path()), before);
}

// Suspending writes Suspended and stops the timer; resuming writes Resumed and restarts it at six
// minutes, and the next heartbeat rewrites the Resumed row's successor, so the 13:06 tick appends
// rather than replacing Resumed.
TEST(SessionLog, SleepWritesSuspendedAndStopsTheHeartbeatWakingWritesResumedAndRunning) {
  TTempDir dir;
  TProgramRun run(dir.Path());
  ASSERT_TRUE(run.Activate());
  ASSERT_TRUE(run.FirstTickDone());
  run.Now = TProgramRun::Time(2024, 3, 1, 9, 0, 0);
  run.Form->SystemSuspending();
  EXPECT_FALSE(run.Form->Timer1.Running());
  run.Now = TProgramRun::Time(2024, 3, 1, 13, 0, 0);
  run.Form->SystemResumed();
  EXPECT_TRUE(run.Form->Timer1.Running());
  EXPECT_EQ(run.Form->Timer1.Interval(), 360000u);
  run.Now = TProgramRun::Time(2024, 3, 1, 13, 6, 0);
  run.Form->Timer1Timer();
  EXPECT_EQ(LogRows(dir.Path()), (Rows{{"01.03.2024", "08:00:00", "Started"},
                                       {"01.03.2024", "08:00:00", "Running"},
                                       {"01.03.2024", "09:00:00", "Suspended"},
                                       {"01.03.2024", "13:00:00", "Resumed"},
                                       {"01.03.2024", "13:06:00", "Running..."}}));
  EXPECT_TRUE(run.t.Errors.empty());
}

// The leak checker asks this at exit: a program that Qt ends with exit() leaves its objects
// (and Qt's) behind by design, so the child of the test below is not checked.
namespace {
// Set only inside the death test's child, just before it exits.
bool LeakCheckOff = false;
}  // namespace
// LeakSanitizer's hook: returning 1 turns off its check at exit for that process.
extern "C" int __lsan_is_turned_off() { return LeakCheckOff ? 1 : 0; }

// EXPECT_EXIT runs the block in a child process; the parent then reads the table, so Shut Down
// must already be written by the time exit(1) has finished.
TEST(SessionLogDeathTest, ALostDisplayEndsTheSessionWithShutDownFirst) {
  TTempDir dir;
  EXPECT_EXIT(
      {
        TProgramRun run(dir.Path());
        run.Activate();
        // What Qt does when the display connection breaks: exit(1) from inside the loop.
        LeakCheckOff = true;
        QTimer::singleShot(0, [] { std::exit(1); });
        run.t.App.Run();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(Remarks(dir.Path()), (Texts{"Started", "Running", "Shut Down"}));
}
