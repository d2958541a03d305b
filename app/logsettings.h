// The log's own settings in uptally.ini, beside the window's: the formats its rows were
// written with (section "Log": Locale, Date, Time for the newest; Locale2, Date2, Time2 and so
// on for older ones), so that rows are read back with the patterns that made them; and the
// folder of the metrics file (section "Metrics", TextfileDir, empty by default).
#pragma once

#include <string>
#include <vector>

#include "platform/system/datetext.h"

inline constexpr int kRecordedFormatsKept = 5;

// The recorded formats, newest first (none when the file or section is missing).
std::vector<TDateTimeFormats> RecordedLogFormats(const std::string& iniFileName);
// Records `formats` as the newest, keeping up to kRecordedFormatsKept; writes nothing when
// they are the newest already. Raises "Unable to write to %s" when the file cannot be written.
void RecordLogFormats(const std::string& iniFileName, const TDateTimeFormats& formats);
// The folder named by [Metrics] TextfileDir ("" when not set).
std::string MetricsFolder(const std::string& iniFileName);
