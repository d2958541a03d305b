// The command line against a log table, held as a running logbook holds it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commandline.h"
#include "json_lite.h"
#include "platform/system/paths.h"
#include "session_test_util.h"
#include "test_util.h"

namespace {

struct TRun {
  int status = 0;
  std::string out, err;
};

// Runs the command line in-process against `folder`, with the clock fixed at noon on 3 March 2024,
// and captures the status and both outputs.
TRun RunUptally(const std::vector<std::string>& args, const std::string& folder) {
  TCommandLineEnvironment environment;
  environment.LogFolder = folder + "/";
  environment.Clock = [] { return At(2024, 3, 3, 12); };
  environment.Formats = {"de_DE", "dd.MM.yyyy", "HH:mm:ss"};
  TRun run;
  run.status = RunCommandLine(args, environment, run.out, run.err);
  return run;
}

// Two days of a log: a clean session, a crash over midnight, and the session that runs.
const std::vector<TLogRow> kLog{
    {"01.03.2024", "08:00:00", "Started"},    {"01.03.2024", "08:00:02", "Running..."},
    {"01.03.2024", "10:00:00", "Shut Down"},  {"01.03.2024", "22:00:00", "Started"},
    {"02.03.2024", "01:00:00", "Running..."}, {"02.03.2024", "01:00:00", "Crash"},
    {"03.03.2024", "09:00:00", "Started"},    {"03.03.2024", "11:54:00", "Running..."},
};

// The table held for writing, as the logbook holds it while it runs.
struct THeldLog {
  // The table is written first and then opened exclusively, so every command below must read a log
  // that a running logbook holds.
  THeldLog() {
    WriteLogTable(dir.Path(), kLog);
    holder.SetFilePath(dir.Path());
    holder.SetTableName("UPTALLY.DBF");
    holder.SetExclusive(true);
    holder.Open();
  }
  TTimeZone utc{"UTC"};
  TTempDir dir;
  TDbf holder;
};

}  // namespace

TEST(CommandLine, StatsAsJsonWhileALogbookHoldsTheTable) {
  THeldLog log;
  const std::vector<uint8_t> before = ReadFileBytes(log.dir / "UPTALLY.DBF");
  const TRun run = RunUptally({"--stats", "--json"}, log.dir.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const TJson json = TJson::Parse(run.out);
  EXPECT_EQ(json["startups"].Number, 3);
  EXPECT_EQ(json["clean_ends"].Number, 1);
  EXPECT_EQ(json["bad_ends"].Number, 1);
  // Uptime is 08:00–10:00 (7200 s), 22:00–01:00 (3 h) and the running session 09:00–12:00 (3 h).
  // Downtime is 10:00–22:00 (12 h) and 01:00 on the 2nd to 09:00 on the 3rd (32 h).
  EXPECT_EQ(json["uptime_seconds"].Number, 7200 + 3 * 3600 + 3 * 3600);  // the running one until now
  EXPECT_EQ(json["downtime_seconds"].Number, 12 * 3600 + 32 * 3600);
  EXPECT_EQ(json["current_uptime_seconds"].Number, 3 * 3600);
  // 8 h of uptime over the 52 h from 08:00 on the 1st to noon on the 3rd gives 28800 / 187200 =
  // 15.38 %.
  EXPECT_EQ(json["uptime_percent"].Text, "15.38");
  EXPECT_EQ(json["from"].Text, "2024-03-01T08:00:00+00:00");
  EXPECT_EQ(json["to"].Text, "2024-03-03T12:00:00+00:00");
  // Reading left the table's bytes unchanged and wrote no settings file.
  EXPECT_EQ(ReadFileBytes(log.dir / "UPTALLY.DBF"), before);
  EXPECT_FALSE(FileExists(log.dir / "uptally.ini"));
}

TEST(CommandLine, DaysAndRangesAsCsvAndText) {
  THeldLog log;
  TRun run = RunUptally({"--days", "--csv", "--since", "2024-03-01T21:00", "--until", "2024-03-02"}, log.dir.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  // The 08:00–10:00 session lies before --since. The 22:00–01:00 session is split at midnight into
  // 7200 s and 3600 s, and its crash is counted on the day it ended.
  EXPECT_EQ(run.out,
            "date,first_start,last_end,uptime_seconds,sessions,bad_ends\r\n"
            "2024-03-01,2024-03-01T22:00:00+00:00,2024-03-02T00:00:00+00:00,7200,1,0\r\n"
            "2024-03-02,2024-03-02T00:00:00+00:00,2024-03-02T01:00:00+00:00,3600,1,1\r\n");
  run = RunUptally({"--days"}, log.dir.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  // Without a range, the 1st runs from 08:00 to the end of the day, with 2 h + 2 h of uptime.
  EXPECT_NE(run.out.find("2024-03-01  08:00:00     24:00:00  04:00:00"), std::string::npos) << run.out;
  run = RunUptally({"--stats", "--since=2024-03-02"}, log.dir.Path());
  // The session begun at 22:00 on the 1st reaches into the 2nd, so it counts alongside the one on
  // the 3rd.
  EXPECT_NE(run.out.find("Startups                         2\n"), std::string::npos) << run.out;
}

TEST(CommandLine, ExportGivesEveryRowWithItsMomentAndSession) {
  TTimeZone utc("UTC");
  TTempDir dir;
  std::vector<TLogRow> rows = kLog;
  // A row whose date and time cannot be read is inserted at index 3, making nine rows.
  rows.insert(rows.begin() + 3, {"?\?/?\?/?\?\?\?", "?:?\?:?\? ?", "Started"});
  WriteLogTable(dir.Path(), rows);
  // The log folder does not exist, so the rows can only come from --table.
  TRun run = RunUptally({"--export", "--json", "--table", dir / "UPTALLY.DBF"}, "/nonexistent");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("1 of 9 rows"), std::string::npos) << run.err;
  const TJson json = TJson::Parse(run.out);
  ASSERT_EQ(json["rows"].Items.size(), 9u);
  EXPECT_EQ(json["rows"][3]["timestamp"].Type, TJson::Kind::Null);
  // Row 5 is the 01:00 Running row, expected in session 2, whose entry at index 1 of sessions
  // ended in a crash.
  EXPECT_EQ(json["rows"][5]["session"].Number, 2);
  EXPECT_EQ(json["sessions"][1]["end_kind"].Text, "crash");
  EXPECT_EQ(json["unreadable_rows"].Number, 1);
  run = RunUptally({"--export", "--csv", "--table", dir.Path()}, "/nonexistent");  // a folder holding the log
  // Rows end in CRLF, so the first line cut at '\n' keeps its '\r'.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "date,time,remark,timestamp,session\r");
  // A name relative to the working folder.
  const std::string here = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  run = RunUptally({"--stats", "--table", "UPTALLY.DBF"}, "/nonexistent");
  std::filesystem::current_path(here);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Startups                         3\n"), std::string::npos) << run.out;
}

TEST(CommandLine, UsageErrorsAndAMissingLogSayWhyOnStandardError) {
  TTempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--bogus"}, 2, "unknown argument '--bogus'"},
      {{"--json"}, 2, "say what to show"},
      {{"--stats", "--days"}, 2, "cannot go together"},
      {{"--stats", "--json", "--csv"}, 2, "cannot go together"},
      {{"--stats", "--since", "yesterday"}, 2, "not a date"},
      {{"--stats", "--since"}, 2, "needs a value"},
      {{"--stats", "--since", "2024-03-02", "--until", "2024-03-01"}, 2, "must come after"},
      {{"--stats"}, 1, "cannot read the log"},
  };
  // Usage errors end with status 2 and a missing log with status 1, and each case writes only to
  // standard error.
  for (const Case& c : cases) {
    const TRun run = RunUptally(c.args, dir.Path());
    EXPECT_EQ(run.status, c.status) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.says;
  }
  EXPECT_FALSE(FileExists(dir / "UPTALLY.DBF"));
  const TRun help = RunUptally({"--help"}, dir.Path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--stats"), std::string::npos);
  // rfind at position 0 checks that the output starts with "uptally ".
  EXPECT_EQ(RunUptally({"--version"}, dir.Path()).out.rfind("uptally ", 0), 0u);
}
