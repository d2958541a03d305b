/*
 * Turns the arguments into a request, finds the log table, reads its rows into a session history
 * and formats statistics, days or the export. Output and errors are appended to the strings passed
 * in rather than printed, and the return value is the exit status: 2 for usage errors (with a hint
 * to try --help), 1 when the log is missing or cannot be read, 0 otherwise. Help and version are
 * answered before any table is looked for.
 */
#include "app/commandline.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "app/logsettings.h"
#include "app/sessionread.h"
#include "app/sessionstats.h"
#include "app/statsoutput.h"
#include "app/uptally_str.h"
#include "platform/system/datetextreader.h"
#include "platform/system/paths.h"

namespace {

constexpr const char* kUsage =
    "Usage: uptally [--stats | --days | --export] [options]\n"
    "       uptally --help | --version\n"
    "\n"
    "Without arguments Uptally runs as the logbook of this computer's sessions. With one of\n"
    "these it reads the log and answers on standard output (the log is opened read-only, so\n"
    "this works while the logbook runs):\n"
    "\n"
    "  --stats          startups, clean and bad ends, up and down time, sleep, crashes per week\n"
    "  --days           per day: first start, last end, up time, sessions, bad ends\n"
    "  --export         every row of the log with the moment read from it, and the sessions\n"
    "\n"
    "Options:\n"
    "  --table PATH     read this log table (UPTALLY.DBF, or a folder holding it) instead of\n"
    "                   this computer's; its uptally.ini, if beside it, tells its formats\n"
    "  --since D        only from D on (2024-03-01, 2024-03-01T08:00 or 2024-03-01 08:00:00)\n"
    "  --until D        only until D (a date alone: the end of that day)\n"
    "  --json           JSON (keys in lower_case with the unit in the name, ISO 8601 times)\n"
    "  --csv            CSV with a header row\n"
    "  --help           this text\n"
    "  --version        the program's version\n";

// The parsed request. An empty Mode after parsing is rejected, and Form stays ofText unless --json
// or --csv is given.
struct TRequest {
  std::string Mode;  // "stats", "days", "export", "help", "version"
  std::string Table;
  TOutputForm Form = ofText;
  // From and To are left unset when not given, meaning no bound on that side.
  TStatsRange Range;
};

class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A moment of --since or --until; `endOfDay` makes a date alone mean the next midnight.
int64_t ParseMoment(const std::string& text, bool endOfDay) {
  // Patterns are tried in this order and the first that reads the text wins; the date-only pattern
  // comes last, so it is used only when no time was given.
  static const char* kWithTime[] = {"yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd HH:mm:ss",
                                    "yyyy-MM-dd HH:mm"};
  TSystemTime at;
  for (const char* pattern : kWithTime)
    if (TDateTimeReader("en_US_POSIX", pattern).Read(text, at)) return LocalToUnixTime(at);
  if (TDateTimeReader("en_US_POSIX", kIsoDatePattern).Read(text, at)) {
    // A date alone as --until moves to the next day's date, e.g. 2024-12-31 becomes 2025-01-01, so
    // the whole given day is included.
    if (endOfDay) {
      int32_t day = 0;
      TryEncodeDate(at.Year, at.Month, at.Day, day);
      DecodeDate(day + 1, at.Year, at.Month, at.Day);
    }
    return LocalToUnixTime(at);
  }
  throw TUsageError("not a date or date and time: '" + text + "' (use 2024-03-01 or 2024-03-01T08:00)");
}

TRequest Parse(const std::vector<std::string>& args) {
  TRequest request;
  // Repeating the same mode is accepted; two different modes are a usage error.
  auto setMode = [&request](const std::string& mode) {
    if (!request.Mode.empty() && request.Mode != mode)
      throw TUsageError("--" + request.Mode + " and --" + mode + " cannot go together");
    request.Mode = mode;
  };
  bool formGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> value;
    // Only an argument of the form "--name=value" is split, at its first '='; "--table=" yields an
    // empty value rather than none.
    if (size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
    }
    // Uses the inline value when there is one; otherwise it consumes the next argument and
    // advances i so that argument is not parsed again, e.g. "--since 2024-03-01" takes two slots.
    auto takeValue = [&]() -> std::string {
      if (value) return *value;
      if (i + 1 >= args.size()) throw TUsageError(arg + " needs a value");
      return args[++i];
    };
    auto noValue = [&] {
      // Rejects forms such as "--stats=x".
      if (value) throw TUsageError(arg + " takes no value");
    };
    if (arg == "--stats" || arg == "--days" || arg == "--export" || arg == "--help" || arg == "--version") {
      noValue();
      // The mode is the option without its dashes, e.g. "--days" gives "days".
      setMode(arg.substr(2));
    } else if (arg == "--json" || arg == "--csv") {
      noValue();
      const TOutputForm form = arg == "--json" ? ofJson : ofCsv;
      // formGiven tells an explicit choice from the text default, so "--json --json" passes while
      // "--json --csv" fails.
      if (formGiven && request.Form != form) throw TUsageError("--json and --csv cannot go together");
      request.Form = form;
      formGiven = true;
    } else if (arg == "--table") {
      request.Table = takeValue();
      if (request.Table.empty()) throw TUsageError("--table needs a file name");
    } else if (arg == "--since") {
      request.Range.From = ParseMoment(takeValue(), false);
    } else if (arg == "--until") {
      request.Range.To = ParseMoment(takeValue(), true);
    } else {
      // Reports the argument as typed, including any "=value".
      throw TUsageError("unknown argument '" + args[i] + "'");
    }
  }
  // Checked only after the loop, so options may appear in any order.
  if (request.Mode.empty()) throw TUsageError("say what to show: --stats, --days or --export");
  // An equal --since and --until is rejected as well: the range must not be empty.
  if (request.Range.From && request.Range.To && *request.Range.To <= *request.Range.From)
    throw TUsageError("--until must come after --since");
  if (request.Mode == "export" && (request.Range.From || request.Range.To))
    throw TUsageError("--export shows every row; --since and --until go with --stats and --days");
  return request;
}

// Without --table the log folder is used; when no table is found there, the built name is returned
// anyway so the caller's existence check can name it.
std::string TableFileName(const TRequest& request, const TCommandLineEnvironment& environment) {
  if (request.Table.empty()) {
    const std::string name = environment.LogFolder + UptallyStr::TableName;
    const std::string existing = FindExistingFile(name);
    return existing.empty() ? name : existing;
  }
  std::string name = request.Table;
  // A path that does not exist, or one ending in '/', is tried as a folder; when no table is found
  // in it, the path is returned as given and fails later.
  if (!FileExists(name) || name.back() == '/') {
    // A folder holding the log.
    std::string folder = name.back() == '/' ? name : name + '/';
    const std::string inFolder = FindExistingFile(folder + UptallyStr::TableName);
    if (!inFolder.empty()) return inFolder;
  }
  return name;
}

// The formats the rows may have been written with: those recorded beside the table, then the
// user's as the logbook writes with them, then as they are.
std::vector<TDateTimeFormats> ReadingFormats(const std::string& table, const TCommandLineEnvironment& environment) {
  // The ini is looked for beside the table that is read, not in the environment's log folder.
  std::vector<TDateTimeFormats> formats = RecordedLogFormats(ExtractFilePath(table) + UptallyStr::IniName);
  // An empty ShortDate means the caller supplied no formats, so the locale's are used.
  const TDateTimeFormats user =
      environment.Formats.ShortDate.empty() ? LocaleDateTimeFormats() : environment.Formats;
  formats.push_back(LogDateTimeFormats(user, 10, 0));
  formats.push_back(user);
  return formats;
}

// Lists at most ten row numbers; e.g. 12 unreadable rows of 500 give "12 of 500 rows … (rows r1,
// …, r10, ...)".
std::string UnreadableNote(const TSessionHistory& history, const std::string& table) {
  if (history.UnreadableRows.empty()) return std::string();
  std::string note = "uptally: " + std::to_string(history.UnreadableRows.size()) + " of " +
                     std::to_string(history.Rows) + " rows of " + table +
                     " could not be read and were left out (rows ";
  const size_t shown = std::min<size_t>(history.UnreadableRows.size(), 10);
  for (size_t i = 0; i < shown; ++i) note += (i ? ", " : "") + std::to_string(history.UnreadableRows[i]);
  if (shown < history.UnreadableRows.size()) note += ", ...";
  return note + ")\n";
}

}  // namespace

// Any argument at all, even an empty one, selects the command line.
bool IsCommandLine(int argc, char** argv) { return argc > 1 && argv[1] != nullptr; }

int RunCommandLine(const std::vector<std::string>& args, const TCommandLineEnvironment& environment,
                   std::string& out, std::string& err) {
  TRequest request;
  try {
    request = Parse(args);
  } catch (const TUsageError& error) {
    // Usage errors give exit status 2.
    err += std::string("uptally: ") + error.what() + "\n" + "Try 'uptally --help'.\n";
    return 2;
  }
  if (request.Mode == "help") {
    out += kUsage;
    return 0;
  }
  if (request.Mode == "version") {
    out += std::string("uptally ") + UptallyStr::Version + "\n";
    return 0;
  }
  const std::string table = TableFileName(request, environment);
  // Checked before reading, so a missing log gets its own message and exit status 1.
  if (FindExistingFile(table).empty()) {
    err += "uptally: cannot read the log: there is no " + table + " (--table names another)\n";
    return 1;
  }
  try {
    const std::vector<TLogRow> rows = ReadLogTable(table);
    const TLogTimeReader reader(ReadingFormats(table, environment));
    const TSessionHistory history = ReadSessions(rows, reader, LocalToUnixTime(environment.Clock()));
    // The note goes to err even when the output that follows succeeds.
    err += UnreadableNote(history, table);
    if (request.Mode == "stats") out += FiguresOutput(ComputeFigures(history, request.Range), table, request.Form);
    else if (request.Mode == "days") out += DaysOutput(ComputeDays(history, request.Range), request.Form);
    else out += ExportOutput(rows, history, request.Form);
  } catch (const std::exception& error) {
    // Any exception from reading, computing or formatting ends with exit status 1.
    err += "uptally: cannot read the log " + table + ": " + error.what() + "\n";
    return 1;
  }
  return 0;
}
