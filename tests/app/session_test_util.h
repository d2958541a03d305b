// Helpers for the session log's tests without a window: a time zone set for one test, moments
// in it, and log tables written row by row.
#pragma once

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "app/sessionlog.h"
#include "app/sessionread.h"
#include "dataset/dbf.h"
#include "platform/data/typed_fields.h"
#include "platform/system/clock.h"

// Failures show rows as their three texts.
inline void PrintTo(const TLogRow& row, std::ostream* out) {
  *out << "{\"" << row.Datum << "\", \"" << row.Tijd << "\", \"" << row.Remark << "\"}";
}

// Sets TZ for the life of the object (the process's zone is restored after it).
class TTimeZone {
 public:
  explicit TTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) Saved_ = old, HadOne_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TTimeZone() {
    if (HadOne_) setenv("TZ", Saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string Saved_;
  bool HadOne_ = false;
};

inline TSystemTime At(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  TSystemTime t;
  t.Year = year, t.Month = month, t.Day = day, t.Hour = hour, t.Minute = minute, t.Second = second;
  return t;
}

inline int64_t Unix(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  return LocalToUnixTime(At(year, month, day, hour, minute, second));
}

// A log table `folder`/UPTALLY.DBF holding `rows`, made as the program makes it.
inline void WriteLogTable(const std::string& folder, const std::vector<TLogRow>& rows) {
  TDbf dbf;
  const TLogFields fields = DesignLogDataset(dbf);
  dbf.SetFilePath(folder);
  dbf.Open();
  for (const TLogRow& row : rows) {
    dbf.Insert();
    fields.Datum->SetAsString(row.Datum);
    fields.Tijd->SetAsString(row.Tijd);
    fields.Remark->SetAsString(row.Remark);
    dbf.Post();
  }
}
