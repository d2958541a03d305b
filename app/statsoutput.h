// The statistics, days and rows as text for people, as JSON and as CSV (all UTF-8).
//
// JSON keys are lower_case with their unit in the name (uptime_seconds, uptime_percent);
// times are ISO 8601 local times with their offset from UTC ("2024-03-01T08:00:00+01:00");
// percentages have two decimals. CSV has a header row and lines ending in CRLF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/sessionread.h"
#include "app/sessionstats.h"

enum TOutputForm : uint8_t { ofText, ofJson, ofCsv };

// "2024-03-01T08:00:00+01:00" for seconds since 1970, in the local time zone.
std::string IsoDateTime(int64_t seconds);
// "3 days 04:05:06", "04:05:06".
std::string DurationText(int64_t seconds);
// "76.12": two decimals, whatever the process's locale.
std::string PercentText(double value);

std::string FiguresOutput(const TSessionFigures& figures, const std::string& table, TOutputForm form);
std::string DaysOutput(const std::vector<TDayFigures>& days, TOutputForm form);
// Every live row (date, time and remark as stored, the moment read from them, the number of
// the session it belongs to) and, but in CSV, the sessions; `rows` in the ANSI code page and
// `history` read from them.
std::string ExportOutput(const std::vector<TLogRow>& rows, const TSessionHistory& history, TOutputForm form);
