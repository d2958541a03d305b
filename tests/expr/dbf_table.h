// A small in-memory table with fields of every kind a key expression can bind, for the tests of
// the table parser.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "platform/system/clock.h"

// Fields, in order: NAME C(10), CITY C(5), SCORE N(10,2) float, COUNT N(8) integer,
// SMALL N(4) small integer, BIG N(15) large integer (the value types of the table file; in a key
// every N field is a number with a decimal point), FLAG L, BORN D, STAMP @, AUTO +, DBL O,
// NUM I, NOTES M, STR C(3).
class TKeyTable {
 public:
  enum TField { kName, kCity, kScore, kCount, kSmall, kBig, kFlag, kBorn, kStamp, kAuto, kDbl, kNum, kNotes, kStr };

  TKeyTable()
      : File(CreateTableFile("keys.dbf", amMemory, flDBase7,
                             {{"NAME", 'C', 10},  {"CITY", 'C', 5}, {"SCORE", 'N', 10, 2}, {"COUNT", 'N', 8},
                              {"SMALL", 'N', 4},  {"BIG", 'N', 15}, {"FLAG", 'L', 1},      {"BORN", 'D', 8},
                              {"STAMP", '@', 8},  {"AUTO", '+', 4}, {"DBL", 'O', 8},       {"NUM", 'I', 4},
                              {"NOTES", 'M', 10}, {"STR", 'C', 3}})) {
    Record.assign(static_cast<size_t>(File->RecordLength()), 0);
    File->FillBlankRecord(Record.data());
  }

  // Setters for the current record image.
  void SetText(TField field, const std::string& text) {
    File->WriteFieldValue(field, ftString, Record.data(), text.c_str());
  }
  void SetFloat(TField field, double value) { File->WriteFieldValue(field, ftFloat, Record.data(), &value); }
  void SetInteger(TField field, int32_t value) { File->WriteFieldValue(field, ftInteger, Record.data(), &value); }
  void SetSmall(int16_t value) { File->WriteFieldValue(kSmall, ftSmallint, Record.data(), &value); }
  void SetBig(int64_t value) { File->WriteFieldValue(kBig, ftLargeint, Record.data(), &value); }
  void SetFlag(bool value) {
    int16_t cell = value ? 1 : 0;
    File->WriteFieldValue(kFlag, ftBoolean, Record.data(), &cell);
  }
  void SetDate(int year, int month, int day) {
    int32_t dayNumber = 0;
    TryEncodeDate(year, month, day, dayNumber);
    File->WriteFieldValue(kBorn, ftDate, Record.data(), &dayNumber);
  }
  void SetStamp(int year, int month, int day, int64_t millisecondsOfDay) {
    int32_t dayNumber = 0;
    TryEncodeDate(year, month, day, dayNumber);
    double value = static_cast<double>(dayNumber) * kMillisecondsPerDay + static_cast<double>(millisecondsOfDay);
    File->WriteFieldValue(kStamp, ftDateTime, Record.data(), &value);
  }
  void Clear(TField field) { File->WriteFieldValue(field, ftString, Record.data(), nullptr); }
  void Append() { File->AppendRecord(Record.data()); }
  int32_t Offset(TField field) { return File->Structure().Items(field).RecordOffset; }

  std::unique_ptr<TDbfFile> File;
  std::vector<uint8_t> Record;
};
