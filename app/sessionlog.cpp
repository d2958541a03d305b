#include "app/sessionlog.h"

#include "app/uptally_str.h"
#include "dataset/dbf.h"
#include "platform/data/typed_fields.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"

TLogFields DesignLogDataset(TDbf& dbf) {
  dbf.SetTableName(UptallyStr::TableName);
  dbf.SetExclusive(true);
  TLogFields fields;
  fields.Datum = &dbf.AddField(std::make_unique<TStringField>(UptallyStr::FieldDatum, 10));
  fields.Tijd = &dbf.AddField(std::make_unique<TStringField>(UptallyStr::FieldTijd, 10));
  fields.Remark = &dbf.AddField(std::make_unique<TStringField>(UptallyStr::FieldRemark, 20));
  return fields;
}

TSessionLog::TSessionLog(TDbf& dbf, TLogFields fields, std::function<TSystemTime()> clock, TDateTimeFormats user)
    : Dbf_(dbf), Fields_(fields), Clock_(std::move(clock)), User_(std::move(user)) {}

const TDateTimeFormats& TSessionLog::WriteFormats() {
  if (!FormatsChosen_) {
    Formats_ = LogDateTimeFormats(User_, kTextWidth, Dbf_.Active() ? Dbf_.TableCodePage() : 0);
    FormatsChosen_ = true;
  }
  return Formats_;
}

bool TSessionLog::CheckForCrash() {
  Dbf_.Open();
  Dbf_.Last();
  if (Fields_.Remark->AsString().find(UptallyStr::RemarkRunning) == std::string::npos) return false;
  const TLogRow last{Fields_.Datum->AsString(), Fields_.Tijd->AsString(), UptallyStr::RemarkCrash};
  Dbf_.Insert();
  Fields_.Datum->SetAsString(last.Datum);
  Fields_.Tijd->SetAsString(last.Tijd);
  Fields_.Remark->SetAsString(UptallyStr::RemarkCrash);
  PostAndSync();
  // The row was written by an earlier run: with a recorded format, or (before formats were
  // recorded) with the user's.
  std::vector<TDateTimeFormats> formats = ReadFormats_;
  if (FormatsChosen_) formats.insert(formats.begin(), Formats_);
  formats.push_back(LogDateTimeFormats(User_, kTextWidth, 0));
  formats.push_back(User_);
  TSystemTime at;
  const bool known = TLogTimeReader(formats).Read(last, at);
  Tell(lrCrash, at, known);
  return true;
}

void TSessionLog::Append(TLogRemark remark) { Append(remark, Clock_()); }

void TSessionLog::Append(TLogRemark remark, const TSystemTime& at) {
  Dbf_.Open();
  Dbf_.Insert();
  WriteRow(at, remark);
  PostAndSync();
  Tell(remark, at);
}

void TSessionLog::Heartbeat() {
  const TSystemTime now = Clock_();
  Dbf_.Open();
  Dbf_.Last();
  TLogRemark last;
  if (!Dbf_.IsEmpty() && FindLogRemark(Fields_.Remark->AsString(), last) && last == lrSuspended) return;
  Dbf_.Edit();
  WriteRow(now, lrHeartbeat);
  PostAndSync();
  Tell(lrHeartbeat, now);
}

void TSessionLog::WriteRow(const TSystemTime& at, TLogRemark remark) {
  const TDateTimeFormats& formats = WriteFormats();
  Fields_.Datum->SetAsString(FormatDateTimeText(formats.Locale, formats.ShortDate, at));
  Fields_.Tijd->SetAsString(FormatDateTimeText(formats.Locale, formats.LongTime, at));
  Fields_.Remark->SetAsString(LogRemarkText(remark));
}

void TSessionLog::PostAndSync() {
  Dbf_.Post();
  // A power cut must not take a row that was reported written. A table moved or deleted while
  // open is not found by its name: the message names the table the row was meant for.
  const std::string name = Dbf_.TableFolder() + Dbf_.TableName();
  const std::string table = FindExistingFile(name);
  if (!SyncFileNamed(table)) throw Exception(Format(UptallyStr::CannotSyncTable, (table.empty() ? name : table).c_str()));
}

void TSessionLog::CreateTableIfMissing(const std::string& folder) {
  // A table whose name differs only in case is the same table here, as it was there.
  if (!FindExistingFile(folder + UptallyStr::TableName).empty()) return;
  Dbf_.Close();
  Dbf_.SetTableName(UptallyStr::TableName);
  Dbf_.SetFormatLevel(3);
  Dbf_.FieldDefs().Clear();
  Dbf_.FieldDefs().Add(UptallyStr::FieldDatum, ftString, 10, false);
  Dbf_.FieldDefs().Add(UptallyStr::FieldTijd, ftString, 10, false);
  Dbf_.FieldDefs().Add(UptallyStr::FieldRemark, ftString, 20, false);
  Dbf_.MakeTable();
}

void TSessionLog::Tell(TLogRemark remark, const TSystemTime& at, bool known) {
  if (OnEvent) OnEvent(TLogEvent{remark, at, known});
}
