// The feeds for many machines: the journal entries, as a journal receives them on its socket,
// and the metrics file, as promtool and node_exporter read it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/metricsfile.h"
#include "app/sessionfeeds.h"
#include "platform/system/journal.h"
#include "session_test_util.h"
#include "test_util.h"

namespace {

// The exit status by which the child tells the parent to skip rather than fail.
constexpr int kSkip = 77;

// In a child with a mount namespace of its own: a private /run whose journal socket is ours;
// sends the entry of each event and checks what arrives. Exit status 0: all arrived as they
// should; kSkip: no namespace could be made here; otherwise the number of the failing check.
int ReceiveJournalEntries() {
  // The mount namespace is made recursively private first, so the tmpfs laid over /run stays
  // inside this child and never covers the machine's /run; any refusal, as where unsharing is not
  // permitted, means skip.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/run", "tmpfs", 0, nullptr) != 0)
    return kSkip;
  // The socket's folders are created in the fresh tmpfs; their results go unchecked because bind
  // fails anyway if they are missing.
  mkdir("/run/systemd", 0755);
  mkdir("/run/systemd/journal", 0755);
  // A datagram socket bound where SendJournalEntry sends, so each entry sent lands here instead of
  // in a real journal.
  const int journal = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "/run/systemd/journal/socket");
  if (journal < 0 || bind(journal, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return kSkip;

  // UTC makes every timestamp field come out with +00:00, as the expected lines spell.
  TTimeZone utc("UTC");
  // Each case pairs a remark with lines its datagram must contain; each line is searched for
  // together with its newline, so "PRIORITY=4" would not be matched by a "PRIORITY=40" field.
  struct Case {
    TLogRemark remark;
    std::vector<std::string> lines;
  } cases[] = {
      {lrCrash,
       {"MESSAGE=Uptally: The previous session ended without shutting down (last heartbeat 2024-03-01T09:54:00+00:00)",
        "MESSAGE_ID=a8ba5408e4784bccaf9e8cc3f46c67da", "PRIORITY=4", "SYSLOG_IDENTIFIER=uptally", "UPTALLY_EVENT=crash",
        "UPTALLY_TABLE=/log/UPTALLY.DBF", "UPTALLY_LAST_HEARTBEAT=2024-03-01T09:54:00+00:00"}},
      {lrStarted, {"MESSAGE_ID=758a7375769a4cc9a8d8731833c22f1c", "PRIORITY=6", "UPTALLY_EVENT=started"}},
      {lrShutDown, {"MESSAGE_ID=8a81c67d4f7b4290bded9c15644cdb2c", "UPTALLY_EVENT=shut_down"}},
      {lrSuspended, {"MESSAGE_ID=72f4619f04fd40919bb3ca1808f69011", "UPTALLY_EVENT=suspended"}},
      {lrResumed, {"MESSAGE_ID=78d3b28293f24b3191755e0e00cc9836", "UPTALLY_EVENT=resumed",
                   "UPTALLY_TIME=2024-03-01T09:54:00+00:00"}},
  };
  // Case k (from 0) reports 10(k+1) when the send fails, one more when nothing arrived and two
  // more when a line is missing; status 32, for instance, means the third case (shut down) lacked
  // a line.
  int check = 10;
  for (const Case& c : cases) {
    const TLogEvent event{c.remark, At(2024, 3, 1, 9, 54), true};
    if (!SendJournalEntry(TSessionFeeds::JournalFields(event, "/log/UPTALLY.DBF"))) return check;
    char buffer[4096];
    // MSG_DONTWAIT: the datagram must already be queued when the send returns; if it is not, the
    // check fails instead of blocking.
    const ssize_t got = recv(journal, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) return check + 1;
    const std::string datagram(buffer, static_cast<size_t>(got));
    for (const std::string& line : c.lines)
      if (datagram.find(line + "\n") == std::string::npos) return check + 2;
    check += 10;
  }
  // Rows the journal is not told of.
  if (!TSessionFeeds::JournalFields(TLogEvent{lrHeartbeat, At(2024, 3, 1, 9, 54), true}, "x").empty()) return 99;
  return 0;
}

}  // namespace

// The namespace and mounts are made in a forked child so they never touch the test process; _exit
// keeps the child from running gtest's or other exit handlers.
TEST(Feeds, EachEventReachesTheJournalWithItsFixedMessageId) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(ReceiveJournalEntries());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no mount namespace here for a private journal socket";
  // Any status other than 0 is the number of the check that failed, as laid out in
  // ReceiveJournalEntries.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
}

// Skipped where a journal socket exists, because the events would then be sent into the machine's
// real journal; both the journal send and the metrics write in a missing folder must fail without
// throwing.
TEST(Feeds, WithoutAJournalOrAMetricsFolderNothingFails) {
  if (std::filesystem::exists("/run/systemd/journal/socket")) GTEST_SKIP() << "a journal runs on this machine";
  TSessionFeeds feeds("/nonexistent/UPTALLY.DBF", "/nonexistent");
  EXPECT_NO_THROW(feeds.Event(TLogEvent{lrStarted, At(2024, 3, 1, 8), true}));
  EXPECT_NO_THROW(feeds.Event(TLogEvent{lrHeartbeat, At(2024, 3, 1, 8, 6), true}));
}

TEST(Feeds, TheMetricsFileIsWholeAndPassesPromtool) {
  TTempDir dir;
  TSessionFigures figures;
  // Three starts, one clean end, one crash and three hours up; the two timestamps are start and
  // last heartbeat in Unix seconds.
  figures.Startups = 3, figures.CleanEnds = 1, figures.BadEnds = 1, figures.Up = 10800;
  ASSERT_TRUE(WriteMetricsFile(dir.Path(), MetricsText(figures, 1700014400, 1700018000)));
  // A folder that does not exist makes the write return false rather than create anything.
  EXPECT_FALSE(WriteMetricsFile(dir / "missing", "x"));
  const std::vector<uint8_t> bytes = ReadFileBytes(dir / "uptally.prom");
  const std::string text(bytes.begin(), bytes.end());
  for (const char* line : {"# TYPE uptally_sessions_total counter\nuptally_sessions_total 3\n",
                           "uptally_session_ends_total{end=\"clean\"} 1\nuptally_session_ends_total{end=\"crash\"} 1\n",
                           "uptally_session_start_timestamp_seconds 1700014400\n",
                           "uptally_last_heartbeat_timestamp_seconds 1700018000\n",
                           "# TYPE uptally_uptime_seconds_total counter\nuptally_uptime_seconds_total 10800\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Exactly one entry is left in the folder, so no temporary file is left behind by the write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);

  // The promtool check is optional; everything above has run before this skip.
  if (system("command -v promtool >/dev/null 2>&1") != 0) GTEST_SKIP() << "promtool (prometheus) is not installed";
  // The file is fed on standard input and standard error is merged into the captured output, so
  // both a non-zero status and any printed remark fail the test.
  const std::string command = "promtool check metrics < '" + (dir / "uptally.prom") + "' 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string said;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, out)) said.append(buffer, n);
  EXPECT_EQ(pclose(out), 0) << said;
  EXPECT_EQ(said, "") << "promtool's remarks";
}
