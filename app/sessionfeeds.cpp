/*
 * Turns each log event into at most one systemd journal entry and, when a metrics folder was
 * given, a rewrite of the metrics file from a fresh read of the whole table. LastBeat_ carries the
 * newest moment of the non-crash events seen so far, across calls, and is reported as the last
 * heartbeat. Failures to read the table or write the file are swallowed, so a failing feed never
 * reaches the logbook.
 */
#include "app/sessionfeeds.h"

#include "app/metricsfile.h"
#include "app/sessionstats.h"
#include "app/statsoutput.h"
#include "platform/system/journal.h"

namespace {

// Journal field values for one kind of event; Priority is the numeric syslog level as text.
struct TJournalKind {
  const char* Event;
  const char* MessageId;
  const char* Priority;  // syslog levels: 4 warning, 6 informational
  const char* Message;
};

// One fixed MESSAGE_ID per kind of event, so that collectors can select them.
const TJournalKind* JournalKindOf(TLogRemark remark) {
  static constexpr TJournalKind kStarted{"started", "758a7375769a4cc9a8d8731833c22f1c", "6", "Session started"};
  static constexpr TJournalKind kShutDown{"shut_down", "8a81c67d4f7b4290bded9c15644cdb2c", "6", "Session shut down"};
  static constexpr TJournalKind kCrash{"crash", "a8ba5408e4784bccaf9e8cc3f46c67da", "4",
                                       "The previous session ended without shutting down"};
  static constexpr TJournalKind kSuspended{"suspended", "72f4619f04fd40919bb3ca1808f69011", "6",
                                           "Session suspended"};
  static constexpr TJournalKind kResumed{"resumed", "78d3b28293f24b3191755e0e00cc9836", "6", "Session resumed"};
  switch (remark) {
    case lrStarted: return &kStarted;
    case lrShutDown: return &kShutDown;
    case lrCrash: return &kCrash;
    case lrSuspended: return &kSuspended;
    case lrResumed: return &kResumed;
    // Remarks not listed here, such as heartbeats, get no journal entry.
    default: return nullptr;
  }
}

}  // namespace

TSessionFeeds::TSessionFeeds(std::string tableFileName, std::string metricsFolder)
    : TableFileName_(std::move(tableFileName)), MetricsFolder_(std::move(metricsFolder)) {}

std::vector<std::pair<std::string, std::string>> TSessionFeeds::JournalFields(const TLogEvent& event,
                                                                             const std::string& tableFileName) {
  const TJournalKind* kind = JournalKindOf(event.Remark);
  if (!kind) return {};
  std::string message = std::string("Uptally: ") + kind->Message;
  // The moment is formatted only when it could be read from the row.
  const std::string at = event.Known ? IsoDateTime(LocalToUnixTime(event.At)) : std::string();
  // A crash row repeats the moment of the previous session's last row, so its time is shown as
  // that session's last heartbeat.
  if (event.Remark == lrCrash && event.Known) message += " (last heartbeat " + at + ")";
  std::vector<std::pair<std::string, std::string>> fields{
      {"MESSAGE", message},
      {"MESSAGE_ID", kind->MessageId},
      {"PRIORITY", kind->Priority},
      {"SYSLOG_IDENTIFIER", "uptally"},
      {"UPTALLY_EVENT", kind->Event},
      {"UPTALLY_TABLE", tableFileName},
  };
  // A crash's moment goes under UPTALLY_LAST_HEARTBEAT and any other event's under UPTALLY_TIME;
  // an unknown moment adds neither.
  if (event.Remark == lrCrash) {
    if (event.Known) fields.emplace_back("UPTALLY_LAST_HEARTBEAT", at);
  } else if (event.Known) {
    fields.emplace_back("UPTALLY_TIME", at);
  }
  return fields;
}

void TSessionFeeds::Event(const TLogEvent& event) {
  const auto fields = JournalFields(event, TableFileName_);
  if (!fields.empty()) SendJournalEntry(fields);
  // The journal is told even when no metrics folder is set.
  if (MetricsFolder_.empty()) return;
  const int64_t at = LocalToUnixTime(event.At);
  // A crash carries an older moment from the previous session, so it must not move LastBeat_.
  if (event.Remark != lrCrash) LastBeat_ = std::max(LastBeat_, at);
  // The read is made as of the later of LastBeat_ and the event, e.g. a first event that is a
  // crash at 1000 uses 1000, since LastBeat_ is still 0.
  WriteMetrics(std::max(LastBeat_, at));
}

void TSessionFeeds::WriteMetrics(int64_t now) {
  try {
    // When ReadFormats is not set, the reader is built with no formats.
    const TLogTimeReader reader(ReadFormats ? ReadFormats() : std::vector<TDateTimeFormats>());
    const TSessionHistory history = ReadSessions(ReadLogTable(TableFileName_), reader, now);
    const TSessionFigures figures = ComputeFigures(history, TStatsRange());
    int64_t start = 0;
    // A start is reported only while the newest session is still running; otherwise 0.
    if (!history.Sessions.empty() && history.Sessions.back().EndKind == seRunning)
      start = history.Sessions.back().Start;
    // A false result from the write is not reported, so a missing folder is passed over silently.
    WriteMetricsFile(MetricsFolder_, MetricsText(figures, start, LastBeat_));
  } catch (const std::exception&) {
    // The metrics are a feed: a table that cannot be read now is read at the next row.
  }
}
