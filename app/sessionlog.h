// TSessionLog: the rules of the session log, apart from any window.
//
// It writes the rows of UPTALLY.DBF through the log dataset it is given (DATUM 10, TIJD 10,
// REMARK 20, opened exclusively; the window owns it and shows it in its grid) with the time of
// the clock it is given: the crash check, appended rows, the heartbeat that rewrites the last
// row, and the table made when it is missing. Every row is posted and on the disk before a
// call returns; nothing is buffered.
//
// Dates and times are written with Latin digits in the user's formats where every date and
// time they make fits the ten characters of DATUM and TIJD and the table's code page, else
// the locale's 24-hour time and the ISO forms (LogDateTimeFormats). The choice is made at the
// first write, when the table's code page is known, and then kept (WriteFormats).
//
// Crash check: the last row's remark contains "Running" (case-sensitive), so a session that
// was killed while it ran (or asleep after it resumed) is recorded as "Crash" with that row's
// date and time; a last row "Suspended" is no crash (the machine stopped while asleep).
//
// OnEvent is told of every row written (after it is on the disk), for the journal and the
// metrics file; an error it raises goes to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/sessionread.h"
#include "platform/system/clock.h"
#include "platform/system/datetext.h"

class TDbf;
class TStringField;

// The three fields of the log dataset (owned by it).
struct TLogFields {
  TStringField* Datum = nullptr;
  TStringField* Tijd = nullptr;
  TStringField* Remark = nullptr;
};

// Sets `dbf` up as the log dataset of the design: table UPTALLY.DBF, exclusive, and the
// persistent string fields DATUM 10, TIJD 10 and REMARK 20.
TLogFields DesignLogDataset(TDbf& dbf);

// A row the log wrote. For a Crash row, At is the last heartbeat it carries (Known false when
// that row's date and time cannot be read).
struct TLogEvent {
  TLogRemark Remark = lrStarted;
  TSystemTime At;
  bool Known = true;
};

class TSessionLog {
 public:
  static constexpr size_t kTextWidth = 10;  // DATUM and TIJD

  // `dbf` and the fields stay the caller's; `user` are the user's formats at start.
  TSessionLog(TDbf& dbf, TLogFields fields, std::function<TSystemTime()> clock, TDateTimeFormats user);

  // The formats rows written so far, or about to be written, use; the table must be open
  // when they are first asked for.
  const TDateTimeFormats& WriteFormats();
  bool WriteFormatsChosen() const { return FormatsChosen_; }
  // Formats of rows written earlier (as recorded), for reading the crash row's time.
  void SetReadFormats(std::vector<TDateTimeFormats> formats) { ReadFormats_ = std::move(formats); }

  // Opens the table (making it from the fields when it is missing); when the last row's
  // remark contains "Running", appends "Crash" with that row's date and time. True when it did.
  bool CheckForCrash();
  // Appends a row now, or at the moment given (a row that could not be written at once).
  void Append(TLogRemark remark);
  void Append(TLogRemark remark, const TSystemTime& at);
  // Rewrites the last row with the date and time now and "Running..."; an empty log gets
  // such a row. A last row "Suspended" is left alone: nothing beats while the machine sleeps.
  void Heartbeat();
  // Makes `folder` + "UPTALLY.DBF" at level 3 from the three fields when no file of that
  // name (in any case) exists; the dataset is left closed then.
  void CreateTableIfMissing(const std::string& folder);

  std::function<void(const TLogEvent&)> OnEvent;

 private:
  void WriteRow(const TSystemTime& at, TLogRemark remark);
  void PostAndSync();
  void Tell(TLogRemark remark, const TSystemTime& at, bool known = true);

  TDbf& Dbf_;
  TLogFields Fields_;
  std::function<TSystemTime()> Clock_;
  TDateTimeFormats User_;
  TDateTimeFormats Formats_;
  bool FormatsChosen_ = false;
  std::vector<TDateTimeFormats> ReadFormats_;
};
