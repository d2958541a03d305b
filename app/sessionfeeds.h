// TSessionFeeds: passes the rows the log writes on to feeds for many machines: the systemd
// journal (Started, Shut Down, Crash, Suspended, Resumed, each with a fixed MESSAGE_ID) and,
// when a folder is set, the metrics file (at every row and heartbeat, the figures of the whole
// log read back from the table). Neither may stop the log: a missing journal, folder or table
// is passed over in silence.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/sessionlog.h"

class TSessionFeeds {
 public:
  // `tableFileName` is read back (read-only) for the metrics; `metricsFolder` "" writes none.
  TSessionFeeds(std::string tableFileName, std::string metricsFolder);

  // The formats to read the table's rows with (asked for at each metrics file).
  std::function<std::vector<TDateTimeFormats>()> ReadFormats;

  void Event(const TLogEvent& event);

  // The journal entry of an event (empty for rows the journal is not told of).
  static std::vector<std::pair<std::string, std::string>> JournalFields(const TLogEvent& event,
                                                                        const std::string& tableFileName);

 private:
  void WriteMetrics(int64_t now);

  std::string TableFileName_;
  std::string MetricsFolder_;
  int64_t LastBeat_ = 0;
};
