/*
 * Builds Prometheus exposition text in which each metric is a HELP line and a TYPE line followed
 * by its samples, then writes it under the fixed file name in a folder. WriteMetricsFile adds the
 * folder separator itself and leaves the replacement of the file to ReplaceFileText.
 */
#include "app/metricsfile.h"

#include "app/textfile.h"

namespace {

void Metric(std::string& text, const char* name, const char* type, const char* help) {
  text += std::string("# HELP ") + name + " " + help + "\n";
  text += std::string("# TYPE ") + name + " " + type + "\n";
}

// The name may carry labels, e.g. `uptally_session_ends_total{end="crash"} 3`.
void Sample(std::string& text, const std::string& name, int64_t value) {
  text += name + " " + std::to_string(value) + "\n";
}

}  // namespace

std::string MetricsText(const TSessionFigures& figures, int64_t sessionStart, int64_t lastHeartbeat) {
  std::string text;
  Metric(text, "uptally_sessions_total", "counter", "Sessions (startups) in the log.");
  Sample(text, "uptally_sessions_total", figures.Startups);
  Metric(text, "uptally_session_ends_total", "counter", "Sessions that ended, by how they ended.");
  // The clean and crash samples share one HELP and TYPE header, as one metric with two label
  // values.
  Sample(text, "uptally_session_ends_total{end=\"clean\"}", figures.CleanEnds);
  Sample(text, "uptally_session_ends_total{end=\"crash\"}", figures.BadEnds);
  Metric(text, "uptally_session_start_timestamp_seconds", "gauge",
         "Start of the session that runs now, in seconds since 1970.");
  // 0 when no session is running.
  Sample(text, "uptally_session_start_timestamp_seconds", sessionStart);
  Metric(text, "uptally_last_heartbeat_timestamp_seconds", "gauge",
         "The last moment the logbook recorded, in seconds since 1970.");
  Sample(text, "uptally_last_heartbeat_timestamp_seconds", lastHeartbeat);
  Metric(text, "uptally_uptime_seconds_total", "counter", "Up time of all sessions in the log, sleep left out.");
  Sample(text, "uptally_uptime_seconds_total", figures.Up);
  return text;
}

bool WriteMetricsFile(const std::string& folder, const std::string& text) {
  // An empty folder means metrics are switched off: nothing is written and false is returned.
  if (folder.empty()) return false;
  std::string name = folder;
  // "/a/b" and "/a/b/" lead to the same file.
  if (name.back() != '/') name += '/';
  return ReplaceFileText(name + kMetricsFileName, text);
}
