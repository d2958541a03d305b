// Tables with indexes for the index-engine tests: a small "people" table, rows written through
// the table file (so every index is maintained), an index walked in order by a cursor, work run
// in a child process that a fault plan kills at a chosen file operation, and dbftool run as a
// user runs it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "index/dbf_idxcur.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxfile_check.h"
#include "kill_util.h"
#include "platform/system/clock.h"
#include "platform/system/fault_stream.h"
#include "platform/system/stream_factory.h"
#include "test_util.h"

// NAME C(10), QTY N(8,0), SCORE N(10,2), BORN D.
struct TPerson {
  std::string Name;
  double Qty = 0;
  double Score = 0;
  int32_t Born = 0;  // day number; 0 is a blank date
};

inline const std::vector<TNewField> kPersonFields = {
    {"NAME", 'C', 10}, {"QTY", 'N', 8}, {"SCORE", 'N', 10, 2}, {"BORN", 'D', 8}};

// A record of a people table holding `p`.
inline void FillPerson(TDbfFile& table, const TPerson& p, uint8_t* record) {
  table.FillBlankRecord(record);
  table.WriteFieldValue(0, ftString, record, p.Name.c_str());
  table.WriteFieldValue(1, ftFloat, record, &p.Qty);
  table.WriteFieldValue(2, ftFloat, record, &p.Score);
  if (p.Born > 0) table.WriteFieldValue(3, ftDate, record, &p.Born);
}

// Appends `p` to a people table.
inline void AppendPerson(TDbfFile& table, const TPerson& p) {
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordLength()));
  FillPerson(table, p, record.data());
  table.AppendRecord(record.data());
}

class TPeople {
 public:
  // A new table; amMemory keeps it (and its indexes) in memory.
  TPeople(const std::string& name, TAccessMode mode = amMemory, TFileLevel level = flDBase3,
          TDbfContext context = WithIndexEngine())
      : Table(CreateTableFile(name, mode, level, kPersonFields, std::move(context))) {}
  // A people table opened from a file, with its production index.
  explicit TPeople(std::unique_ptr<TDbfFile> table) : Table(std::move(table)) {}

  void Fill(const TPerson& p, uint8_t* record) { FillPerson(*Table, p, record); }
  int32_t Append(const TPerson& p) {
    std::vector<uint8_t> record(static_cast<size_t>(Table->RecordLength()));
    Fill(p, record.data());
    Table->AppendRecord(record.data());
    return Table->CountRecords();
  }
  void Edit(int32_t recNo, const TPerson& p) {
    std::vector<uint8_t> record(static_cast<size_t>(Table->RecordLength()));
    Table->BeginRecordEdit(recNo, record.data());
    Fill(p, record.data());
    Table->CommitRecordEdit(recNo, record.data());
  }
  void Delete(int32_t recNo, bool deleted = true) {
    std::vector<uint8_t> record(static_cast<size_t>(Table->RecordLength()));
    Table->BeginRecordEdit(recNo, record.data());
    record[0] = deleted ? '*' : ' ';
    if (deleted) Table->NotifyRecordDeleted(recNo, record.data());
    Table->CommitRecordEdit(recNo, record.data());
  }
  TIndexFile* Index(const std::string& name) { return dynamic_cast<TIndexFile*>(Table->IndexFileByName(name)); }

  std::unique_ptr<TDbfFile> Table;
};

// The records of a tag in index order, walked forwards by a cursor.
inline std::vector<int32_t> WalkTag(TIndexFile& index, const std::string& tag) {
  index.SelectTagByName(tag);
  TIndexCursor cursor(&index);
  std::vector<int32_t> records;
  cursor.ToBeforeFirst();
  while (cursor.StepForward() && records.size() < 10000000) records.push_back(cursor.RecordAtCursor());
  return records;
}

// The same, walked backwards from the end.
inline std::vector<int32_t> WalkTagBackwards(TIndexFile& index, const std::string& tag) {
  index.SelectTagByName(tag);
  TIndexCursor cursor(&index);
  std::vector<int32_t> records;
  cursor.ToAfterLast();
  while (cursor.StepBack() && records.size() < 10000000) records.insert(records.begin(), cursor.RecordAtCursor());
  return records;
}

inline void ExpectIndexInLine(TIndexFile& index) {
  std::vector<std::string> findings = CheckIndexFile(index);
  for (const std::string& f : findings) ADD_FAILURE() << f;
}

inline int32_t Day(int year, int month, int day) {
  int32_t n = 0;
  TryEncodeDate(year, month, day, n);
  return n;
}

// The table `name` opened in `mode` with its production index.
inline std::unique_ptr<TDbfFile> OpenWithIndex(const std::string& name, TAccessMode mode = amExclusive,
                                               TDbfContext context = WithIndexEngine()) {
  auto table = std::make_unique<TDbfFile>(name, std::move(context));
  table->SetMode(mode);
  table->OpenDataFile();
  return table;
}

inline TIndexFile* ProductionOf(TDbfFile& table) { return dynamic_cast<TIndexFile*>(table.ProductionIndex()); }

// Runs `work` on the table `name`, opened in `mode` with its production index, in a child that
// is killed at its file operation `killAt` counted from then on. Returns whether it was killed.
inline bool KilledInChild(int killAt, const std::string& name, const std::function<void(TDbfFile&)>& work,
                          TAccessMode mode = amExclusive) {
  return ::KilledInChild(
      [&](TFaultPlan& plan, const TDbfContext& context) {
        auto table = OpenWithIndex(name, mode, context);
        plan.FailAt = killAt;
        plan.Kill = true;
        work(*table);
        table->CloseDataFile();
      },
      WithIndexEngine());
}

// Runs dbftool with the arguments; its exit code, and its output (both streams) in `output`.
inline int RunTool(const std::string& arguments, std::string* output = nullptr) {
  const std::string command = std::string(UPTALLY_DBFTOOL) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::string text;
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files of a people table: a dBase IV table "t.dbf" with tags NAME, QTY (distinct) and
// NAMED (descending) in "t.mdx", and an .ndx file "score.ndx" on SCORE.
struct TPeopleFiles {
  std::vector<uint8_t> Table, Mdx, Ndx;
  static TPeopleFiles Read(const TTempDir& dir) {
    return {ReadFileBytes(dir / "t.dbf"), ReadFileBytes(dir / "t.mdx"), ReadFileBytes(dir / "score.ndx")};
  }
  void Write(const TTempDir& dir) const {
    WriteFileBytes(dir / "t.dbf", Table);
    WriteFileBytes(dir / "t.mdx", Mdx);
    WriteFileBytes(dir / "score.ndx", Ndx);
  }
};

// `rows` people (names repeat, QTY and SCORE do not); every fifth record is deleted.
inline TPeopleFiles MakePeopleFiles(int rows) {
  TTempDir dir;
  {
    TPeople people(dir / "t.dbf", amExclusiveNew, flDBase4);
    people.Table->AttachIndex("NAME", "NAME", 0, true);
    people.Table->AttachIndex("QTY", "QTY", ixPrimary, true);
    people.Table->AttachIndex("NAMED", "NAME", ixDescending, true);
    people.Table->AttachIndex(dir / "score.ndx", "SCORE", 0, true);
    for (int i = 1; i <= rows; ++i) people.Append({"n" + std::to_string(i * 7 % rows), double(i), 1000.0 - i, 0});
    for (int r = 5; r <= rows; r += 5) people.Delete(r);
    people.Table->CommitHeader();
  }
  return TPeopleFiles::Read(dir);
}
