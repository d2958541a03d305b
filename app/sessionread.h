// Reading the log back: its rows, the moments they record, and the sessions they make.
//
// Rows hold their date and time as text in the formats the program wrote them with. A row is
// read with each recorded pair of formats in turn (the newest first), then with the ISO
// forms; a row none of them reads, or whose remark is none of the program's, is counted as
// unreadable and left out, never guessed.
//
// Sessions: a session begins at a "Started" row and ends at the next "Shut Down" (a clean
// end) or at a "Crash" row (a bad end, at the time of the last heartbeat the crash row
// carries). A "Running" row after a "Shut Down" with no "Started" between them means that the
// end was called off: the session goes on. "Suspended" to "Resumed" is sleep inside the
// session. A session followed by a "Started" without any of these ends (its last row
// "Suspended", or the program ended before its window was first shown) ends "not observed" at
// its last row; what follows up to the next start is not observed either. The session still
// open after the last row is running and ends now. Rows outside any session are left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/datetext.h"
#include "platform/system/datetextreader.h"

class TDbf;

// The remarks the program writes, and their texts.
enum TLogRemark : uint8_t { lrCrash, lrStarted, lrRunning, lrHeartbeat, lrShutDown, lrSuspended, lrResumed };
const char* LogRemarkText(TLogRemark remark);
// The remark whose text `text` is (trailing blanks ignored); false for any other text.
bool FindLogRemark(const std::string& text, TLogRemark& remark);

// One live row as stored (texts in the ANSI code page, trailing blanks removed).
struct TLogRow {
  std::string Datum, Tijd, Remark;
  bool operator==(const TLogRow&) const = default;
};

// The live rows of the log dataset in physical order; `dbf` is opened when closed and is left
// at its first row.
std::vector<TLogRow> ReadLogRows(TDbf& dbf);
// The live rows of a log table, opened read-only (so while a logbook holds it).
std::vector<TLogRow> ReadLogTable(const std::string& fileName);

// Reads DATUM and TIJD with the formats given in turn, then with the ISO forms.
class TLogTimeReader {
 public:
  explicit TLogTimeReader(const std::vector<TDateTimeFormats>& formats);
  bool Read(const TLogRow& row, TSystemTime& at) const;

 private:
  std::vector<TDateTimeReader> Dates_;
  std::vector<TDateTimeReader> Times_;
};

enum TSessionEnd : uint8_t { seClean, seCrash, seRunning, seNotObserved };

struct TStretch {
  int64_t From = 0, To = 0;  // seconds since 1970
};

struct TSession {
  int64_t Start = 0, End = 0;  // seconds since 1970
  TSessionEnd EndKind = seRunning;
  std::vector<TStretch> Sleeps;  // inside [Start, End], in order
};

struct TSessionHistory {
  std::vector<TSession> Sessions;  // in the order of the log
  int32_t Rows = 0;
  std::vector<int32_t> UnreadableRows;  // 1-based positions among the live rows
  // Per row: its moment (none when unreadable) and the 1-based session it belongs to (0: none).
  std::vector<std::optional<int64_t>> RowTimes;
  std::vector<int32_t> RowSessions;
};

// The sessions of `rows`; a session still open at the end ends at `now`.
TSessionHistory ReadSessions(const std::vector<TLogRow>& rows, const TLogTimeReader& reader, int64_t now);
