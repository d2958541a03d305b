// The session log's rules through TSessionLog alone: no window, no event loop.
#include <gtest/gtest.h>

#include "platform/data/typed_fields.h"
#include "session_test_util.h"
#include "test_util.h"

namespace {

// German formats are the default write formats, and the rows the tests write by hand use the same
// patterns, so SetReadFormats({kGerman}) reads them back.
const TDateTimeFormats kGerman{"de_DE", "dd.MM.yyyy", "HH:mm:ss"};

// The log dataset of a folder with a clock the test sets, as the window holds it.
struct TLogUnderTest {
  // The clock and event lambdas capture this, so the log reads the clock from this very object and
  // records events into it; setting t.now between calls is how a test moves time.
  explicit TLogUnderTest(const std::string& folder, TDateTimeFormats formats = kGerman) {
    fields = DesignLogDataset(dbf);
    dbf.SetFilePath(folder);
    log = std::make_unique<TSessionLog>(dbf, fields, [this] { return now; }, formats);
    log->OnEvent = [this](const TLogEvent& event) { events.push_back(event); };
  }
  TDbf dbf;
  TLogFields fields;
  // Start value of the clock; tests overwrite it before any call whose timestamp they check.
  TSystemTime now = At(2024, 3, 1, 8);
  std::unique_ptr<TSessionLog> log;
  // Every event the log raises, in order, so a test can check what was reported as well as what
  // was written to the table.
  std::vector<TLogEvent> events;
};

// Reads back the table file the log keeps in the folder.
std::vector<TLogRow> RowsOf(const std::string& folder) { return ReadLogTable(folder + "/UPTALLY.DBF"); }

}  // namespace

// Each case writes two rows whose last remark varies, then asks CheckForCrash whether the session
// ended uncleanly. Only "Running" and "Running..." count, and the lowercase "running..." does not,
// so the match is case-sensitive.
TEST(SessionRules, TheCrashCheckFollowsTheLastRowsRemark) {
  struct Case {
    const char* lastRemark;
    bool crash;
  } cases[] = {{"Running", true},   {"Running...", true}, {"running...", false},
               {"Shut Down", false}, {"Suspended", false}, {"Started", false}};
  for (const Case& c : cases) {
    TTempDir dir;
    WriteLogTable(dir.Path(), {{"01.03.2024", "08:00:00", "Started"}, {"01.03.2024", "09:54:00", c.lastRemark}});
    TLogUnderTest t(dir.Path());
    t.log->SetReadFormats({kGerman});
    EXPECT_EQ(t.log->CheckForCrash(), c.crash) << c.lastRemark;
    std::vector<TLogRow> expected{{"01.03.2024", "08:00:00", "Started"}, {"01.03.2024", "09:54:00", c.lastRemark}};
    // On a crash, a "Crash" row with the last row's date and time is appended, and one event
    // marked Known is raised at 09:54, not at the clock's 08:00.
    if (c.crash) {
      expected.push_back({"01.03.2024", "09:54:00", "Crash"});
      ASSERT_EQ(t.events.size(), 1u);
      EXPECT_EQ(t.events[0].Remark, lrCrash);
      EXPECT_TRUE(t.events[0].Known);
      EXPECT_EQ(t.events[0].At.Hour, 9);  // the last heartbeat, not now
      EXPECT_EQ(t.events[0].At.Minute, 54);
    }
    EXPECT_EQ(RowsOf(dir.Path()), expected) << c.lastRemark;
  }
}

TEST(SessionRules, TheHeartbeatWritesTheDateAndTimeOfItsMomentButNeverOverSuspended) {
  TTempDir dir;
  TLogUnderTest t(dir.Path());
  t.log->CheckForCrash();
  t.log->Append(lrStarted);
  t.log->Append(lrRunning);
  // The heartbeat takes its date from the moment itself, so a beat at 00:04 carries the following
  // day's date rather than the session's starting date.
  t.now = At(2024, 3, 2, 0, 4);  // past midnight
  t.log->Heartbeat();
  EXPECT_EQ(RowsOf(dir.Path()).back(), (TLogRow{"02.03.2024", "00:04:00", "Running..."}));

  t.now = At(2024, 3, 2, 0, 6);
  t.log->Append(lrSuspended);
  t.now = At(2024, 3, 2, 7, 0);
  // Once Suspended is the last row, a later heartbeat leaves it alone, so the row keeps 00:06:00
  // and not 07:00.
  t.log->Heartbeat();  // a heartbeat that came late must not move the moment of sleep
  EXPECT_EQ(RowsOf(dir.Path()).back(), (TLogRow{"02.03.2024", "00:06:00", "Suspended"}));
  std::vector<TLogRemark> told;
  for (const TLogEvent& event : t.events) told.push_back(event.Remark);
  // Only four events: the heartbeat over Suspended raised none.
  EXPECT_EQ(told, (std::vector<TLogRemark>{lrStarted, lrRunning, lrHeartbeat, lrSuspended}));
}

// For each user format, the log writes a date and time that fit the fields. The time is 24-hour
// HH:mm:ss in every case, because a 12-hour form would be cut. A long date pattern falls back to
// year-month-day, and every date uses Latin digits.
TEST(SessionRules, RowsAreWrittenInFormatsThatFitTheFieldsWithLatinDigits) {
  struct Case {
    TDateTimeFormats user;
    TLogRow started;
  } cases[] = {
      {{"de_DE", "dd.MM.yyyy", "HH:mm:ss"}, {"05.12.2026", "00:03:28", "Started"}},
      {{"en_US", "M/d/yyyy", "h:mm:ss a"}, {"12/5/2026", "00:03:28", "Started"}},  // "12:03:28 AM" would be cut
      {{"en_US", "EEEE, MMMM d, yyyy", "h:mm:ss a zzzz"}, {"2026-12-05", "00:03:28", "Started"}},
      {{"ar_EG", "d\xE2\x80\x8F/M\xE2\x80\x8F/yyyy", "h:mm:ss a"}, {"5/12/2026", "00:03:28", "Started"}},
  };
  for (const Case& c : cases) {
    TTempDir dir;
    TLogUnderTest t(dir.Path(), c.user);
    t.now = At(2026, 12, 5, 0, 3, 28);
    t.log->CheckForCrash();
    t.log->Append(lrStarted);
    EXPECT_EQ(RowsOf(dir.Path()), (std::vector<TLogRow>{c.started})) << c.user.Locale << " " << c.user.ShortDate;
    // And they read back.
    TSystemTime read;
    // Reading back with the log's own write formats must give the same instant, compared as Unix
    // time.
    ASSERT_TRUE(TLogTimeReader({t.log->WriteFormats()}).Read(c.started, read)) << c.user.ShortDate;
    EXPECT_EQ(LocalToUnixTime(read), LocalToUnixTime(t.now));
  }
}

// CreateTableIfMissing leaves the dataset closed and makes a file whose first byte is 3. The
// second call, made after a row was appended, must keep the existing file, which is why the count
// stays 1.
TEST(SessionRules, AMissingTableIsMadeAtLevelThreeOnlyWhenNoFileOfThatNameExists) {
  TTempDir dir;
  TLogUnderTest t(dir.Path());
  t.log->CreateTableIfMissing(dir.Path() + "/");
  EXPECT_FALSE(t.dbf.Active());
  const std::vector<uint8_t> made = ReadFileBytes(dir / "UPTALLY.DBF");
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made[0], 0x03);
  t.log->Append(lrRunning);
  // Closed so that the second call meets the same closed dataset as the first.
  t.dbf.Close();
  t.log->CreateTableIfMissing(dir.Path() + "/");
  EXPECT_EQ(RowsOf(dir.Path()).size(), 1u);
}
