// The log's figures for Prometheus, in the text format node_exporter's textfile collector
// reads (HELP and TYPE lines, no timestamps), written as uptally.prom in a folder.
#pragma once

#include <cstdint>
#include <string>

#include "app/sessionstats.h"

inline constexpr const char* kMetricsFileName = "uptally.prom";

// `sessionStart` is the start of the session that runs (0: none), `lastHeartbeat` the moment
// of the last row this session wrote; both in seconds since 1970.
std::string MetricsText(const TSessionFigures& figures, int64_t sessionStart, int64_t lastHeartbeat);
// Replaces folder/uptally.prom with `text` (written beside it, then renamed); false when the
// folder is missing or cannot be written.
bool WriteMetricsFile(const std::string& folder, const std::string& text);
