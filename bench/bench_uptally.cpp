// The engine's program for the "people" benchmark: `bench_uptally DIR N [OPS]`, one line per
// operation in the peers' format (peer=uptally op=X n=N sec=S chk=...).
//
//   G  generate every row and fold it into the row checksum (no I/O)
//   W  create people.dbf and append every row through AppendRecord, then close
//   S  open, read every record, decode every field through the codec, checksum, close
//   I  open, build the NAME tag of the production index people.mdx (AttachIndex), close
//   K  open (with people.mdx), 100,000 exact lookups through the NAME tag (SeekKey on the
//      blank-padded 30-byte key), reading ID and SCORE of each record found, close
//   U  open (with people.mdx, whose NAME tag every update checks), apply the 100,000 updates
//      of SCORE through BeginRecordEdit/CommitRecordEdit, close
//   V  open, sum SCORE over the whole table, close
// Each line also gives cpu=S, the processor seconds the process spent on the operation.
// All operations use the exclusive mode, in which the paged file maps the table into memory
// (each write is in the page cache when its call returns).
//
// W, S, I, U and V run a second time through the dataset (TDbf, field setters and getters, in
// the folder DIR/dataset) and print their lines as peer=uptally-dataset:
//   W  MakeTable, then Append / field setters / Post for every row
//   S  First / Next over every record, every field read through its getter
//   I  the engine's tag build on the dataset's table (so that U checks the NAME tag there too)
//   U  the updates by record number: RecNo, Edit, SCORE setter, Post
//   V  the engine's verifying scan of the dataset's table
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/dbf.h"
#include "dbf/dbf_dbffile.h"
#include "index/dbf_idxcur.h"
#include "index/dbf_idxfile.h"
#include "people.h"
#include "platform/data/typed_fields.h"
#include "platform/system/exceptions.h"

namespace {

using people::TRow;
using people::TRowChecksum;

enum Field { kId, kName, kCity, kBorn, kScore, kActive, kNote };

std::unique_ptr<TDbfFile> OpenPeople(const std::string& dir) {
  auto table = std::make_unique<TDbfFile>(dir + "/people.dbf", WithIndexEngine());
  table->SetMode(amExclusive);
  table->OpenDataFile();
  return table;
}

void Close(TDbfFile& table) {
  table.CommitHeader();
  table.CloseDataFile();
}

// The score in whole cents: scores are read back from two-decimal text, so score * 100 lies within
// a rounding error of a whole number; adding half a cent away from zero and truncating rounds it
// (as llround does, without the library call).
int64_t Cents(double score) { return static_cast<int64_t>(score * 100.0 + std::copysign(0.5, score)); }

std::string OpG(const std::string&, uint64_t n) {
  TRowChecksum c;
  TRow row;
  for (uint64_t i = 0; i < n; ++i) {
    people::MakeRow(i, row);
    ++c.Rows;
    c.Id += row.Id;
    c.Name += people::TextSum(row.Name, row.NameLength);
    c.City += people::TextSum(row.City, std::strlen(row.City));
    c.Born += people::UnixDays(row.BornDay);
    c.Score += row.ScoreCents;
    c.Active += row.Active;
    c.Note += people::TextSum(row.Note, row.NoteLength);
  }
  return c.Format();
}

std::string OpW(const std::string& dir, uint64_t n) {
  auto file = CreateTableFile(dir + "/people.dbf", amExclusiveNew, flDBase4, people::kFields, WithIndexEngine());
  TDbfFile& table = *file;
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordLength()));
  TRow row;
  for (uint64_t i = 0; i < n; ++i) {
    people::MakeRow(i, row);
    table.FillBlankRecord(record.data());
    int64_t id = row.Id;
    double score = static_cast<double>(row.ScoreCents) / 100.0;
    int16_t active = row.Active ? 1 : 0;
    table.WriteFieldValue(kId, ftLargeint, record.data(), &id);
    table.WriteFieldValue(kName, ftString, record.data(), row.Name);
    table.WriteFieldValue(kCity, ftString, record.data(), row.City);
    table.WriteFieldValue(kBorn, ftDate, record.data(), &row.BornDay);
    table.WriteFieldValue(kScore, ftFloat, record.data(), &score);
    table.WriteFieldValue(kActive, ftBoolean, record.data(), &active);
    table.WriteFieldValue(kNote, ftString, record.data(), row.Note);
    table.AppendRecord(record.data());
  }
  Close(table);
  return "-";
}

std::string OpS(const std::string& dir, uint64_t) {
  auto table = OpenPeople(dir);
  TRowChecksum c;
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
  char text[64];
  const int32_t count = table->CountRecords();
  for (int32_t n = 1; n <= count; ++n) {
    table->FetchPage(n, record.data());
    if (record[0] == '*') continue;
    ++c.Rows;
    int64_t id = 0;
    if (table->ReadFieldValue(kId, ftLargeint, &id, record.data())) c.Id += id;
    if (table->ReadFieldValue(kName, ftString, text, record.data())) c.Name += people::TextSum(text, std::strlen(text));
    if (table->ReadFieldValue(kCity, ftString, text, record.data())) c.City += people::TextSum(text, std::strlen(text));
    int32_t born = 0;
    if (table->ReadFieldValue(kBorn, ftDate, &born, record.data())) c.Born += people::UnixDays(born);
    double score = 0;
    if (table->ReadFieldValue(kScore, ftFloat, &score, record.data())) c.Score += Cents(score);
    int16_t active = 0;
    if (table->ReadFieldValue(kActive, ftBoolean, &active, record.data())) c.Active += active;
    if (table->ReadFieldValue(kNote, ftString, text, record.data())) c.Note += people::TextSum(text, std::strlen(text));
  }
  Close(*table);
  return c.Format();
}

std::string OpU(const std::string& dir, uint64_t n) {
  auto table = OpenPeople(dir);
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
  int64_t sum = 0;
  for (uint64_t u = 0; u < people::kUpdates; ++u) {
    uint64_t row = 0;
    int64_t cents = 0;
    people::MakeUpdate(u, n, row, cents);
    int32_t recNo = static_cast<int32_t>(row + 1);
    table->BeginRecordEdit(recNo, record.data());
    double score = static_cast<double>(cents) / 100.0;
    table->WriteFieldValue(kScore, ftFloat, record.data(), &score);
    table->CommitRecordEdit(recNo, record.data());
    sum += cents;
  }
  Close(*table);
  return "updates=" + std::to_string(people::kUpdates) + " cents=" + std::to_string(sum);
}

std::string OpI(const std::string& dir, uint64_t) {
  auto table = OpenPeople(dir);
  table->AttachIndex("NAME", "NAME", 0, true);
  Close(*table);
  return "-";
}

std::string OpK(const std::string& dir, uint64_t n) {
  auto table = OpenPeople(dir);
  auto* index = dynamic_cast<TIndexFile*>(table->IndexFileByName("NAME"));
  if (index == nullptr) throw Exception("people.dbf has no NAME tag: run I first");
  index->SelectTagByName("NAME");
  TIndexCursor cursor(index);
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
  int64_t found = 0, ids = 0, cents = 0;
  char name[32], key[32];
  for (uint64_t k = 0; k < people::kLookups; ++k) {
    bool hit = false;
    uint64_t row = 0;
    people::MakeLookup(k, n, name, hit, row);
    if (!cursor.SeekKey(cursor.KeyFromText(name, key), 0)) continue;
    table->FetchPage(cursor.RecordAtCursor(), record.data());
    int64_t id = 0;
    double score = 0;
    table->ReadFieldValue(kId, ftLargeint, &id, record.data());
    table->ReadFieldValue(kScore, ftFloat, &score, record.data());
    ++found;
    ids += id;
    cents += Cents(score);
  }
  Close(*table);
  return "found=" + std::to_string(found) + " id=" + std::to_string(ids) + " score=" + std::to_string(cents);
}

std::string OpV(const std::string& dir, uint64_t) {
  auto table = OpenPeople(dir);
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
  int64_t sum = 0;
  const int32_t count = table->CountRecords();
  for (int32_t n = 1; n <= count; ++n) {
    table->FetchPage(n, record.data());
    double score = 0;
    if (record[0] != '*' && table->ReadFieldValue(kScore, ftFloat, &score, record.data())) sum += Cents(score);
  }
  Close(*table);
  return "score=" + std::to_string(sum);
}

// --- the same work through the dataset ------------------------------------------------------

std::string DatasetDir(const std::string& dir) {
  std::string sub = dir + "/dataset";
  mkdir(sub.c_str(), 0777);
  return sub;
}

std::unique_ptr<TDbf> OpenPeopleDataset(const std::string& dir) {
  auto dbf = std::make_unique<TDbf>();
  dbf->SetFilePath(dir);
  dbf->SetTableName("people.dbf");
  dbf->SetExclusive(true);
  dbf->SetUseFloatFields(false);  // ID N(10) as a whole number, as the engine-level scan reads it
  dbf->Open();
  return dbf;
}

std::string OpDatasetW(const std::string& dir, uint64_t n) {
  TDbf dbf;
  dbf.SetFilePath(dir);
  dbf.SetTableName("people.dbf");
  dbf.SetExclusive(true);
  dbf.SetUseFloatFields(false);  // ID N(10) written as a whole number, as the engine-level append writes it
  TDbfFieldDefs defs;
  for (const TNewField& f : people::kFields) defs.Add(f.Name, f.Letter, f.Size, f.Decimals);
  dbf.MakeTableFrom(&defs);
  dbf.Open();
  TField& id = dbf.Fields()[kId];
  TField& name = dbf.Fields()[kName];
  TField& city = dbf.Fields()[kCity];
  TField& born = dbf.Fields()[kBorn];
  TField& score = dbf.Fields()[kScore];
  TField& active = dbf.Fields()[kActive];
  TField& note = dbf.Fields()[kNote];
  std::string text;  // reused: no allocation per value once it is large enough
  TRow row;
  for (uint64_t i = 0; i < n; ++i) {
    people::MakeRow(i, row);
    dbf.Append();
    id.SetAsLargeInt(row.Id);
    name.SetAsString(text.assign(row.Name, row.NameLength));
    city.SetAsString(text.assign(row.City));
    born.SetAsDateTime(DayNumberToDateTime(row.BornDay));
    score.SetAsFloat(static_cast<double>(row.ScoreCents) / 100.0);
    active.SetAsBoolean(row.Active);
    note.SetAsString(text.assign(row.Note, row.NoteLength));
    dbf.Post();
  }
  dbf.Close();
  return "-";
}

std::string OpDatasetS(const std::string& dir, uint64_t) {
  auto dbf = OpenPeopleDataset(dir);
  TField& id = dbf->Fields()[kId];
  auto& name = static_cast<TStringField&>(dbf->Fields()[kName]);
  auto& city = static_cast<TStringField&>(dbf->Fields()[kCity]);
  TField& born = dbf->Fields()[kBorn];
  TField& score = dbf->Fields()[kScore];
  TField& active = dbf->Fields()[kActive];
  auto& note = static_cast<TStringField&>(dbf->Fields()[kNote]);
  TRowChecksum c;
  for (dbf->First(); !dbf->Eof(); dbf->Next()) {
    ++c.Rows;
    c.Id += id.AsLargeInt();
    std::string_view text = name.AsStringView();
    c.Name += people::TextSum(text.data(), text.size());
    text = city.AsStringView();
    c.City += people::TextSum(text.data(), text.size());
    int32_t day = 0;  // the native value: the day number, or nothing for a blank date
    if (born.GetData(&day)) c.Born += people::UnixDays(day);
    c.Score += Cents(score.AsFloat());
    c.Active += active.AsBoolean();
    text = note.AsStringView();
    c.Note += people::TextSum(text.data(), text.size());
  }
  dbf->Close();
  return c.Format();
}

std::string OpDatasetU(const std::string& dir, uint64_t n) {
  auto dbf = OpenPeopleDataset(dir);
  TField& score = dbf->Fields()[kScore];
  int64_t sum = 0;
  for (uint64_t u = 0; u < people::kUpdates; ++u) {
    uint64_t row = 0;
    int64_t cents = 0;
    people::MakeUpdate(u, n, row, cents);
    dbf->SetRecNo(static_cast<int32_t>(row + 1));
    dbf->Edit();
    score.SetAsFloat(static_cast<double>(cents) / 100.0);
    dbf->Post();
    sum += cents;
  }
  dbf->Close();
  return "updates=" + std::to_string(people::kUpdates) + " cents=" + std::to_string(sum);
}

// Times one operation and prints its line; false when it failed.
bool Run(const char* peer, char op, const std::function<std::string(const std::string&, uint64_t)>& fn,
         const std::string& dir, uint64_t n) {
  try {
    auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    std::string chk = fn(dir, n);
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The processor time of the process as well: on a machine shared with other work it moves
    // far less than the elapsed time.
    double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    std::printf("peer=%s op=%c n=%llu sec=%.6f cpu=%.6f chk=%s\n", peer, op, static_cast<unsigned long long>(n), sec, cpu,
                chk.c_str());
    std::fflush(stdout);
    return true;
  } catch (const std::exception& e) {
    std::printf("peer=%s op=%c n=%llu error=%s\n", peer, op, static_cast<unsigned long long>(n), e.what());
    std::fflush(stdout);
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR N [OPS]  (OPS letters from GWSIKUV, default WSIKUV)\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const uint64_t n = std::strtoull(argv[2], nullptr, 10);
  const std::string ops = argc > 3 ? argv[3] : "WSIKUV";
  if (n == 0) {
    std::fprintf(stderr, "N must be positive\n");
    return 2;
  }
  int status = 0;
  for (char op : ops) {
    std::function<std::string(const std::string&, uint64_t)> fn, datasetFn;
    switch (op) {
      case 'G': fn = OpG; break;
      case 'W': fn = OpW; datasetFn = OpDatasetW; break;
      case 'S': fn = OpS; datasetFn = OpDatasetS; break;
      case 'I': fn = OpI; datasetFn = OpI; break;
      case 'K': fn = OpK; break;
      case 'U': fn = OpU; datasetFn = OpDatasetU; break;
      case 'V': fn = OpV; datasetFn = OpV; break;
      default: break;
    }
    if (!fn) {
      std::printf("peer=uptally op=%c n=%llu unsupported=unknown-operation\n", op, static_cast<unsigned long long>(n));
      std::fflush(stdout);
      continue;
    }
    if (!Run("uptally", op, fn, dir, n)) status = 1;
    if (datasetFn && !Run("uptally-dataset", op, datasetFn, DatasetDir(dir), n)) status = 1;
  }
  return status;
}
