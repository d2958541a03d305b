#include "app/sessionread.h"

#include <algorithm>

#include "app/uptally_str.h"
#include "dataset/dbf.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"

namespace {

constexpr const char* kRemarkTexts[] = {UptallyStr::RemarkCrash,    UptallyStr::RemarkStarted,
                                        UptallyStr::RemarkRunning,  UptallyStr::RemarkHeartbeat,
                                        UptallyStr::RemarkShutDown, UptallyStr::RemarkSuspended,
                                        UptallyStr::RemarkResumed};

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

const char* LogRemarkText(TLogRemark remark) { return kRemarkTexts[remark]; }

bool FindLogRemark(const std::string& text, TLogRemark& remark) {
  const std::string trimmed = TrimRight(text);
  for (size_t i = 0; i < std::size(kRemarkTexts); ++i)
    if (trimmed == kRemarkTexts[i]) {
      remark = static_cast<TLogRemark>(i);
      return true;
    }
  return false;
}

std::vector<TLogRow> ReadLogRows(TDbf& dbf) {
  dbf.Open();
  TField& datum = dbf.FieldByName(UptallyStr::FieldDatum);
  TField& tijd = dbf.FieldByName(UptallyStr::FieldTijd);
  TField& remark = dbf.FieldByName(UptallyStr::FieldRemark);
  std::vector<TLogRow> rows;
  for (dbf.First(); !dbf.Eof(); dbf.Next())
    rows.push_back({TrimRight(datum.AsString()), TrimRight(tijd.AsString()), TrimRight(remark.AsString())});
  dbf.First();
  return rows;
}

std::vector<TLogRow> ReadLogTable(const std::string& fileName) {
  // Opening a missing table would make one; a reader must not.
  if (FindExistingFile(fileName).empty()) throw Exception(Format(UptallyStr::NoSuchLog, fileName.c_str()));
  // A relative name is the working folder's (the dataset would take it as the program's).
  const std::string name = ExpandFileName(fileName);
  TDbf dbf;
  dbf.SetFilePath(ExtractFilePath(name));
  dbf.SetTableName(ExtractFileName(name));
  dbf.SetReadOnly(true);
  return ReadLogRows(dbf);
}

TLogTimeReader::TLogTimeReader(const std::vector<TDateTimeFormats>& formats) {
  for (const TDateTimeFormats& each : formats) {
    Dates_.emplace_back(each.Locale, each.ShortDate);
    Times_.emplace_back(each.Locale, each.LongTime);
  }
  Dates_.emplace_back("en_US_POSIX", kIsoDatePattern);
  Times_.emplace_back("en_US_POSIX", kIsoTimePattern);
}

bool TLogTimeReader::Read(const TLogRow& row, TSystemTime& at) const {
  // A date and a time of the same pair first; a log written under one locale reads in one go.
  for (size_t i = 0; i < Dates_.size(); ++i)
    if (Dates_[i].Read(row.Datum, at) && Times_[i].Read(row.Tijd, at)) return true;
  bool date = false, time = false;
  for (const TDateTimeReader& reader : Dates_) date = date || reader.Read(row.Datum, at);
  for (const TDateTimeReader& reader : Times_) time = time || reader.Read(row.Tijd, at);
  return date && time;
}

namespace {

// Builds sessions row by row.
class TSessionBuilder {
 public:
  explicit TSessionBuilder(TSessionHistory& history) : History_(history) {}

  // The 1-based session the last row went to (0: none).
  int32_t SessionOfRow() const { return Attached_ ? static_cast<int32_t>(History_.Sessions.size()) : 0; }

  void Row(TLogRemark remark, int64_t at) {
    const bool before = Open_;
    Attach(remark, at);
    Attached_ = before || Open_;
  }

  void Finish(int64_t now) {
    if (!Open_) return;
    if (Asleep_) Wake(std::max(now, SleepFrom_));
    TSession& session = Current();
    session.End = std::max(now, session.Start);
    session.EndKind = seRunning;
    Open_ = false;
  }

 private:
  void Attach(TLogRemark remark, int64_t at) {
    switch (remark) {
      case lrStarted:
        if (Open_) Close(Last_, seNotObserved);
        Open_ = true;
        Asleep_ = false;
        History_.Sessions.push_back(TSession{at, at, seRunning, {}});
        Last_ = at;
        break;
      case lrRunning:
      case lrHeartbeat:
        if (!Open_ && CalledOff()) {
          Open_ = true;  // the end was called off: the session goes on
          History_.Sessions.back().EndKind = seRunning;
        }
        if (!Open_) return;
        if (Asleep_) Wake(at);
        Last_ = at;
        break;
      case lrSuspended:
        if (!Open_) return;
        if (!Asleep_) SleepFrom_ = std::max(at, Current().Start);
        Asleep_ = true;
        Last_ = at;
        break;
      case lrResumed:
        if (!Open_) return;
        if (Asleep_) Wake(at);
        Last_ = at;
        break;
      case lrShutDown:
        if (!Open_) return;
        if (Asleep_) Wake(at);
        Close(at, seClean);
        break;
      case lrCrash:
        if (!Open_) return;
        if (Asleep_) Wake(at);
        Close(at, seCrash);
        break;
    }
  }

  TSession& Current() { return History_.Sessions.back(); }
  bool CalledOff() const { return !History_.Sessions.empty() && History_.Sessions.back().EndKind == seClean; }

  void Wake(int64_t at) {
    Asleep_ = false;
    const int64_t to = std::max(at, SleepFrom_);
    if (to > SleepFrom_) Current().Sleeps.push_back(TStretch{SleepFrom_, to});
  }

  void Close(int64_t at, TSessionEnd kind) {
    TSession& session = Current();
    session.End = std::max(at, session.Start);
    session.EndKind = kind;
    Open_ = false;
  }

  TSessionHistory& History_;
  bool Attached_ = false;
  bool Open_ = false;
  bool Asleep_ = false;
  int64_t Last_ = 0;
  int64_t SleepFrom_ = 0;
};

// Local dates and times to seconds since 1970, one time-zone lookup a row: the offset from UTC
// of the row before is tried first (rows come in order, so it is nearly always right), then the
// offset at the moment that gives. In the hour that a change of clocks repeats, the offset of
// the row before decides which of the two moments a row means; a time the change skips goes
// the long way (LocalToUnixTime).
class TLocalSeconds {
 public:
  TLocalSeconds() { TryEncodeDate(1970, 1, 1, EpochDay_); }

  int64_t Of(const TSystemTime& at) {
    int32_t day = 0;
    if (!TryEncodeDate(at.Year, at.Month, at.Day, day)) return LocalToUnixTime(at);
    const int64_t wall = int64_t{day - EpochDay_} * 86400 + at.Hour * 3600 + at.Minute * 60 + at.Second;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int64_t guess = wall - Offset_;
      int32_t offset = 0;
      UnixToLocalTime(guess, &offset);
      if (offset == Offset_) return guess;
      Offset_ = offset;
    }
    return LocalToUnixTime(at);
  }

 private:
  int32_t EpochDay_ = 0;
  int32_t Offset_ = 0;
};

}  // namespace

TSessionHistory ReadSessions(const std::vector<TLogRow>& rows, const TLogTimeReader& reader, int64_t now) {
  TSessionHistory history;
  history.Rows = static_cast<int32_t>(rows.size());
  TSessionBuilder builder(history);
  TLocalSeconds seconds;
  for (size_t i = 0; i < rows.size(); ++i) {
    TLogRemark remark;
    TSystemTime at;
    if (!FindLogRemark(rows[i].Remark, remark) || !reader.Read(rows[i], at)) {
      history.UnreadableRows.push_back(static_cast<int32_t>(i + 1));
      history.RowTimes.emplace_back();
      history.RowSessions.push_back(0);
      continue;
    }
    const int64_t moment = seconds.Of(at);
    builder.Row(remark, moment);
    history.RowTimes.emplace_back(moment);
    history.RowSessions.push_back(builder.SessionOfRow());
  }
  builder.Finish(now);
  return history;
}
