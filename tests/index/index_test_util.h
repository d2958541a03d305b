// Tables with indexes for the index-engine tests: a small "people" table, rows written through
// the table file (so every index is maintained), and an index walked in order by a cursor.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "index/dbf_idxcur.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxfile_check.h"
#include "platform/system/clock.h"

// NAME C(10), QTY N(8,0), SCORE N(10,2), BORN D.
struct TPerson {
  std::string Name;
  double Qty = 0;
  double Score = 0;
  int32_t Born = 0;  // day number; 0 is a blank date
};

inline const std::vector<TNewField> kPersonFields = {
    {"NAME", 'C', 10}, {"QTY", 'N', 8}, {"SCORE", 'N', 10, 2}, {"BORN", 'D', 8}};

class TPeople {
 public:
  // A new table; amMemory keeps it (and its indexes) in memory.
  TPeople(const std::string& name, TAccessMode mode = amMemory, TFileLevel level = flDBase3)
      : Table(CreateTableFile(name, mode, level, kPersonFields)) {}
  // A people table opened from a file, with its production index.
  explicit TPeople(std::unique_ptr<TDbfFile> table) : Table(std::move(table)) {}

  void Fill(const TPerson& p, uint8_t* record) {
    Table->FillBlankRecord(record);
    Table->WriteFieldValue(0, ftString, record, p.Name.c_str());
    Table->WriteFieldValue(1, ftFloat, record, &p.Qty);
    Table->WriteFieldValue(2, ftFloat, record, &p.Score);
    if (p.Born > 0) Table->WriteFieldValue(3, ftDate, record, &p.Born);
  }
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

// A table file opened for exclusive use, with its production index.
inline std::unique_ptr<TDbfFile> OpenWithIndex(const std::string& name) {
  InstallIndexEngine();
  auto table = std::make_unique<TDbfFile>(name);
  table->SetMode(amExclusive);
  table->OpenDataFile();
  return table;
}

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

// Runs dbftool with the arguments (through the shell) and returns its exit code; its output,
// standard error included, goes to `output` when given.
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

inline void ExpectIndexInLine(TIndexFile& index) {
  std::vector<std::string> findings = CheckIndexFile(index);
  for (const std::string& f : findings) ADD_FAILURE() << f;
}

inline int32_t Day(int year, int month, int day) {
  int32_t n = 0;
  TryEncodeDate(year, month, day, n);
  return n;
}
