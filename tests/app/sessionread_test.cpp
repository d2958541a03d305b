// Reading the log back as sessions, and the figures and days made from them.
#include <gtest/gtest.h>

#include "app/sessionstats.h"
#include "session_test_util.h"

namespace {

using Rows = std::vector<TLogRow>;

// One recorded format set, the German one that the program's own rows use.
const std::vector<TDateTimeFormats> kGerman{{"de_DE", "dd.MM.yyyy", "HH:mm:ss"}};

// Reads rows with the German formats; now is the moment a session still running or asleep is
// closed at.
TSessionHistory Read(const Rows& rows, int64_t now) { return ReadSessions(rows, TLogTimeReader(kGerman), now); }

// Start and end in Unix seconds, the kind of end, and the total seconds asleep.
struct TExpected {
  int64_t Start, End;
  TSessionEnd Kind;
  int64_t Slept;
};

// Sums each session's sleep stretches (To minus From) and compares all four values; the ASSERT on
// the count returns only from this helper.
void ExpectSessions(const TSessionHistory& history, const std::vector<TExpected>& expected, const char* what) {
  ASSERT_EQ(history.Sessions.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    const TSession& s = history.Sessions[i];
    int64_t slept = 0;
    for (const TStretch& sleep : s.Sleeps) slept += sleep.To - sleep.From;
    EXPECT_EQ(s.Start, expected[i].Start) << what << " session " << i;
    EXPECT_EQ(s.End, expected[i].End) << what << " session " << i;
    EXPECT_EQ(s.EndKind, expected[i].Kind) << what << " session " << i;
    EXPECT_EQ(slept, expected[i].Slept) << what << " session " << i;
  }
}

}  // namespace

// Times in UTC: h8 is 08:00 on 1 March 2024 and now is 12:00 the same day.
TEST(SessionRead, EveryRowSequenceMakesTheSessionsItRecords) {
  TTimeZone utc("UTC");
  const int64_t h8 = Unix(2024, 3, 1, 8), now = Unix(2024, 3, 1, 12);
  // A crash ends at its last heartbeat (10:00, 7200 s); 23:00 to 00:45 is 6300 s; a Started after
  // Suspended with no Resumed ends the earlier session unobserved at its suspend moment 09:00; a
  // sleep still open at now counts 11:00 to 12:00 as 3600 s asleep; a Shut Down followed by
  // Running goes on until the later Shut Down at 10:30 (9000 s).
  struct Case {
    const char* what;
    Rows rows;
    std::vector<TExpected> sessions;
  } cases[] = {
      {"clean",
       {{"01.03.2024", "08:00:00", "Started"}, {"01.03.2024", "09:00:00", "Running..."},
        {"01.03.2024", "09:30:00", "Shut Down"}},
       {{h8, h8 + 5400, seClean, 0}}},
      {"crash at the last heartbeat, then a running session",
       {{"01.03.2024", "08:00:00", "Started"}, {"01.03.2024", "10:00:00", "Running..."},
        {"01.03.2024", "10:00:00", "Crash"}, {"01.03.2024", "11:00:00", "Started"}, {"01.03.2024", "11:00:05", "Running"}},
       {{h8, h8 + 7200, seCrash, 0}, {h8 + 3 * 3600, now, seRunning, 0}}},
      {"over midnight",
       {{"29.02.2024", "23:00:00", "Started"}, {"01.03.2024", "00:30:00", "Running..."},
        {"01.03.2024", "00:45:00", "Shut Down"}},
       {{h8 - 9 * 3600, h8 - 9 * 3600 + 6300, seClean, 0}}},
      {"sleep inside a session",
       {{"01.03.2024", "08:00:00", "Started"}, {"01.03.2024", "08:00:00", "Running"},
        {"01.03.2024", "09:00:00", "Suspended"}, {"01.03.2024", "10:00:00", "Resumed"},
        {"01.03.2024", "11:00:00", "Running..."}, {"01.03.2024", "11:30:00", "Shut Down"}},
       {{h8, h8 + 12600, seClean, 3600}}},
      {"a crash while asleep is not observed",
       {{"01.03.2024", "08:00:00", "Started"}, {"01.03.2024", "08:30:00", "Running..."},
        {"01.03.2024", "09:00:00", "Suspended"}, {"01.03.2024", "11:00:00", "Started"}},
       {{h8, h8 + 3600, seNotObserved, 0}, {h8 + 3 * 3600, now, seRunning, 0}}},
      {"asleep now",
       {{"01.03.2024", "08:00:00", "Started"}, {"01.03.2024", "11:00:00", "Suspended"}},
       {{h8, now, seRunning, 3600}}},
      {"a called-off shut down goes on",
       {{"01.03.2024", "08:00:00", "Started"}, {"01.03.2024", "09:00:00", "Shut Down"},
        {"01.03.2024", "09:00:01", "Running"}, {"01.03.2024", "10:00:00", "Running..."},
        {"01.03.2024", "10:30:00", "Shut Down"}},
       {{h8, h8 + 9000, seClean, 0}}},
      {"rows outside sessions are left out",
       {{"01.03.2024", "07:00:00", "Shut Down"}, {"01.03.2024", "07:30:00", "Running..."},
        {"01.03.2024", "08:00:00", "Started"}, {"01.03.2024", "08:10:00", "Shut Down"}},
       {{h8, h8 + 600, seClean, 0}}},
      {"rows in the ISO form",
       {{"2024-03-01", "08:00:00", "Started"}, {"2024-03-01", "08:20:00", "Shut Down"}},
       {{h8, h8 + 1200, seClean, 0}}},
  };
  // Every case must read with no unreadable rows, so each row sequence is a complete record.
  for (const Case& c : cases) {
    const TSessionHistory history = Read(c.rows, now);
    EXPECT_TRUE(history.UnreadableRows.empty()) << c.what;
    ExpectSessions(history, c.sessions, c.what);
  }
}

// Each of the first six rows fails for its own reason and is skipped; the remaining two rows form
// the only session.
TEST(SessionRead, UnreadableRowsAreCountedAndLeftOutNeverGuessed) {
  TTimeZone utc("UTC");
  const Rows rows{
      {"?\?/?\?/?\?\?\?", "?:?\?:?\? ?", "Started"},       // a locale whose digits the code page lacks
      {"2026. 12. ", "08:00:00", "Started"},        // a date cut to ten characters
      {"01.03.2024", "12:03:28 A", "Started"},      // a time cut to ten characters
      {"31.02.2024", "08:00:00", "Started"},        // no such day
      {"", "08:12:00", "Running..."},               // the heartbeat's row in an emptied log
      {"01.03.2024", "08:00:00", "Hello"},          // no remark of the program's
      {"01.03.2024", "08:00:00", "Started"},
      {"01.03.2024", "09:00:00", "Shut Down"},
  };
  const TSessionHistory history = Read(rows, Unix(2024, 3, 2, 0));
  // Unreadable rows are reported by 1-based row number: the first six rows are 1 to 6.
  EXPECT_EQ(history.UnreadableRows, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  ExpectSessions(history, {{Unix(2024, 3, 1, 8), Unix(2024, 3, 1, 9), seClean, 0}}, "readable rows");
  // One entry per row: 0 for a row in no session, otherwise the 1-based number of its session.
  EXPECT_EQ(history.RowSessions, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 1}));
}

// The German row reads as 1 March; "3/1/2024" reads with the US format as 1 March, not 3 January,
// which the session's 09:00 end on 1 March confirms; the ISO row opens a second session that runs
// to now, and the 12-hour row (row 4) is unreadable.
TEST(SessionRead, EachRowIsReadWithTheRecordedFormatsNewestFirstThenIso) {
  TTimeZone utc("UTC");
  const std::vector<TDateTimeFormats> recorded{{"en_US", "M/d/yyyy", "HH:mm:ss"}, {"de_DE", "dd.MM.yyyy", "HH:mm:ss"}};
  const Rows rows{{"01.03.2024", "08:00:00", "Started"},
                  {"3/1/2024", "09:00:00", "Shut Down"},
                  {"2024-03-02", "08:00:00", "Started"},
                  {"3/2/2024", "8:00:00 PM", "Shut Down"}};  // a 12-hour time no recorded format has
  const TSessionHistory history = ReadSessions(rows, TLogTimeReader(recorded), Unix(2024, 3, 3, 0));
  EXPECT_EQ(history.UnreadableRows, (std::vector<int32_t>{4}));
  ASSERT_EQ(history.Sessions.size(), 2u);
  EXPECT_EQ(history.Sessions[0].End, Unix(2024, 3, 1, 9));
}

namespace {

// Builds a session with optional sleep stretches.
TSession Session(int64_t start, int64_t end, TSessionEnd kind, std::vector<TStretch> sleeps = {}) {
  return TSession{start, end, kind, std::move(sleeps)};
}

}  // namespace

// Three hour-long sessions separated by hour-long gaps: up 3 × 3600 = 10800, down 7200, life
// 18000, thus 60 and 40 per cent, and one crash in 18000 s gives 604800 / 18000 crashes per week.
// The running session is neither a clean nor a bad end and supplies CurrentUp.
TEST(SessionStats, FiguresFollowTuptimesDefinitions) {
  TSessionHistory history;
  history.Sessions = {Session(0, 3600, seClean), Session(7200, 10800, seCrash), Session(14400, 18000, seRunning)};
  struct Case {
    const char* what;
    TStatsRange range;
    TSessionFigures expected;
  } cases[] = {
      {"whole log", {},
       [] {
         TSessionFigures f;
         f.From = 0, f.To = 18000, f.Startups = 3, f.CleanEnds = 1, f.BadEnds = 1;
         f.Up = 10800, f.Down = 7200, f.Life = 18000, f.UpPercent = 60, f.DownPercent = 40;
         f.LongestUp = 3600, f.AverageUp = 3600, f.LongestDown = 3600, f.AverageDown = 3600, f.CurrentUp = 3600;
         f.CrashesPerWeek = 604800.0 / 18000, f.LongestWithoutCrash = 3600;
         return f;
       }()},
      {"a range before the first start and through the crash", {-3600, 9000},
       [] {
         TSessionFigures f;
         // From -3600 to 9000: up is 3600 plus 7200 to 9000 (1800), so 5400 over two starts; down
         // is the hour before the first start plus the gap, 7200; the running session lies
         // outside, so CurrentUp stays 0.
         f.From = -3600, f.To = 9000, f.Startups = 2, f.CleanEnds = 1;  // the crash lies after the range
         f.Up = 5400, f.Down = 7200, f.Life = 12600, f.UpPercent = 5400 * 100.0 / 12600, f.DownPercent = 7200 * 100.0 / 12600;
         f.LongestUp = 3600, f.AverageUp = 2700, f.LongestDown = 3600, f.AverageDown = 7200, f.LongestWithoutCrash = 3600;
         return f;
       }()},
      {"a range with no session", {20000, 30000},
       [] {
         // A range holding no session is down for its whole length, 10000 s.
         TSessionFigures f;
         f.From = 20000, f.To = 30000, f.Down = 10000, f.Life = 10000, f.DownPercent = 100, f.LongestDown = 10000;
         return f;
       }()},
  };
  for (const Case& c : cases) {
    const TSessionFigures f = ComputeFigures(history, c.range);
    const TSessionFigures& e = c.expected;
    EXPECT_EQ(f.From, e.From) << c.what;
    EXPECT_EQ(f.To, e.To) << c.what;
    EXPECT_EQ(f.Startups, e.Startups) << c.what;
    EXPECT_EQ(f.CleanEnds, e.CleanEnds) << c.what;
    EXPECT_EQ(f.BadEnds, e.BadEnds) << c.what;
    EXPECT_EQ(f.Up, e.Up) << c.what;
    EXPECT_EQ(f.Down, e.Down) << c.what;
    EXPECT_EQ(f.Life, e.Life) << c.what;
    EXPECT_DOUBLE_EQ(f.UpPercent, e.UpPercent) << c.what;
    EXPECT_DOUBLE_EQ(f.DownPercent, e.DownPercent) << c.what;
    EXPECT_EQ(f.LongestUp, e.LongestUp) << c.what;
    EXPECT_EQ(f.AverageUp, e.AverageUp) << c.what;
    EXPECT_EQ(f.LongestDown, e.LongestDown) << c.what;
    EXPECT_EQ(f.AverageDown, e.AverageDown) << c.what;
    EXPECT_EQ(f.CurrentUp, e.CurrentUp) << c.what;
    EXPECT_DOUBLE_EQ(f.CrashesPerWeek, e.CrashesPerWeek) << c.what;
    EXPECT_EQ(f.LongestWithoutCrash, e.LongestWithoutCrash) << c.what;
  }
}

// The half hour asleep is taken out of the first session's 7200 s, leaving 5400 up; the 2800 s gap
// after the clean end is down, but the 9000 s after the unobserved end is counted apart, so Life
// covers only up and down time.
TEST(SessionStats, SleepIsNeitherUpNorDownAndAnEndNotObservedIsNeitherCleanNorBad) {
  TSessionHistory history;
  history.Sessions = {Session(0, 7200, seClean, {{1800, 3600}}), Session(10000, 11000, seNotObserved),
                      Session(20000, 21000, seClean)};
  const TSessionFigures f = ComputeFigures(history, {});
  EXPECT_EQ(f.Up, 5400 + 1000 + 1000);
  EXPECT_EQ(f.Sleep, 1800);
  EXPECT_EQ(f.Down, 10000 - 7200);  // what followed the unobserved end is not down time
  EXPECT_EQ(f.NotObserved, 20000 - 11000);
  EXPECT_EQ(f.NotObservedStretches, 1);
  EXPECT_EQ(f.CleanEnds, 2);
  EXPECT_EQ(f.NotObservedEnds, 1);
  EXPECT_EQ(f.BadEnds, 0);
  EXPECT_EQ(f.Life, f.Up + f.Down);
}

// Berlin time, across the night of 31 March 2024 when the clocks go from 02:00 to 03:00.
TEST(SessionStats, DaysSplitSessionsAtLocalMidnight) {
  TTimeZone berlin("Europe/Berlin");
  TSessionHistory history;
  // Over midnight, ending in a crash; then the night the clocks go forward (a 23-hour day).
  history.Sessions = {Session(Unix(2024, 3, 29, 22), Unix(2024, 3, 30, 2), seCrash),
                      Session(Unix(2024, 3, 30, 10), Unix(2024, 3, 30, 11), seClean, {{Unix(2024, 3, 30, 10, 15), Unix(2024, 3, 30, 10, 45)}}),
                      Session(Unix(2024, 3, 31, 1), Unix(2024, 3, 31, 4), seClean)};
  const std::vector<TDayFigures> days = ComputeDays(history, {});
  ASSERT_EQ(days.size(), 3u);
  // The crashing session is cut at local midnight: two hours fall on the 29th and two on the 30th,
  // and its crash counts on the day it ends.
  EXPECT_EQ(days[0].Day, 29);
  EXPECT_EQ(days[0].FirstStart, Unix(2024, 3, 29, 22));
  EXPECT_EQ(days[0].LastEnd, Unix(2024, 3, 30, 0));
  EXPECT_EQ(days[0].Up, 7200);
  EXPECT_EQ(days[0].BadEnds, 0);
  EXPECT_EQ(days[1].Day, 30);
  EXPECT_EQ(days[1].FirstStart, Unix(2024, 3, 30, 0));
  EXPECT_EQ(days[1].LastEnd, Unix(2024, 3, 30, 11));
  // The 30th gets 00:00 to 02:00 of the crashing session plus 10:00 to 11:00 less its half hour
  // asleep.
  EXPECT_EQ(days[1].Up, 7200 + 1800);
  EXPECT_EQ(days[1].Sessions, 2);
  EXPECT_EQ(days[1].BadEnds, 1);
  EXPECT_EQ(days[2].Up, 7200);  // 01:00 to 04:00 on the night of the change is two hours
  // A range of the 30th alone counts the session already running at its start as a startup, making
  // two, while the session on the 31st lies outside.
  const TSessionFigures f = ComputeFigures(history, {Unix(2024, 3, 30, 0), Unix(2024, 3, 31, 0)});
  EXPECT_EQ(f.Up, 7200 + 1800);
  EXPECT_EQ(f.Startups, 2);
  EXPECT_EQ(f.BadEnds, 1);
}

// 23:00 to 04:00 across the spring change shows five wall-clock hours but lasts four; 01:30 to
// 03:30 on 27 October, when 03:00 goes back to 02:00, shows two but lasts three.
TEST(SessionRead, ADayOnWhichTheClocksChangeCountsItsRealHours) {
  TTimeZone berlin("Europe/Berlin");
  const Rows rows{{"30.03.2024", "23:00:00", "Started"}, {"31.03.2024", "01:00:00", "Running..."},
                  {"31.03.2024", "04:00:00", "Shut Down"},  // 23:00 to 4:00 over the change: four hours
                  {"27.10.2024", "01:30:00", "Started"}, {"27.10.2024", "03:30:00", "Shut Down"}};  // three
  const TSessionHistory history = Read(rows, Unix(2024, 11, 1, 0));
  ASSERT_EQ(history.Sessions.size(), 2u);
  EXPECT_EQ(history.Sessions[0].End - history.Sessions[0].Start, 4 * 3600);
  EXPECT_EQ(history.Sessions[1].End - history.Sessions[1].Start, 3 * 3600);
}
