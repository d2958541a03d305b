// The program's command line: the statistics, the days and the rows of a log, help and
// version. None of these writes to the log or the settings, hands over to a running logbook
// or needs a display; the table is opened read-only, so they work while the logbook runs.
//
//   uptally --stats  [--since D] [--until D] [--json | --csv] [--table PATH]
//   uptally --days   [--since D] [--until D] [--json | --csv] [--table PATH]
//   uptally --export [--json | --csv] [--table PATH]
//   uptally --help | --version
//
// D is a date (2024-03-01) or a date and time (2024-03-01T08:00, 2024-03-01 08:00:00) in
// local time; a date alone as --until means the end of that day. Output is UTF-8 on standard
// output; errors go to standard error with exit status 2 (usage) or 1 (the log).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/datetext.h"

struct TCommandLineEnvironment {
  // The folder of the log and its settings when --table is not given (ends in '/').
  std::string LogFolder;
  std::function<TSystemTime()> Clock = LocalNow;
  // The user's formats, for rows of a log whose settings recorded none.
  TDateTimeFormats Formats;
};

// Whether the program was started with arguments the command line answers (any argument).
bool IsCommandLine(int argc, char** argv);

// Runs `args` (the arguments after the program's name); returns the exit status.
int RunCommandLine(const std::vector<std::string>& args, const TCommandLineEnvironment& environment,
                   std::string& out, std::string& err);
