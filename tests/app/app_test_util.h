// The program's main window in a scratch folder, with a clock the test sets, the offscreen
// platform, and the error and question displays recorded (TTestApplication).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../forms/forms_test_util.h"
#include "session_test_util.h"
#include "app/uptally1.h"
#include "dataset/dbf.h"
#include "platform/system/paths.h"
#include "test_util.h"

// The rows of UPTALLY.DBF in `folder`, read by a dataset of their own (read-only, as another
// program would read the table while Uptally has it open).
inline std::vector<TLogRow> LogRows(const std::string& folder) {
  TDbf reader;
  reader.SetFilePath(folder);
  reader.SetTableName("UPTALLY.DBF");
  reader.SetReadOnly(true);
  reader.Open();
  std::vector<TLogRow> rows;
  for (reader.First(); !reader.Eof(); reader.Next())
    rows.push_back({reader.FieldByName("DATUM").AsString(), reader.FieldByName("TIJD").AsString(),
                    reader.FieldByName("REMARK").AsString()});
  return rows;
}

inline std::vector<std::string> Remarks(const std::string& folder) {
  std::vector<std::string> remarks;
  for (const TLogRow& row : LogRows(folder)) remarks.push_back(row.Remark);
  return remarks;
}

inline std::string ReadTextFile(const std::string& name) {
  std::vector<uint8_t> bytes = ReadFileBytes(name);
  return std::string(bytes.begin(), bytes.end());
}

inline void WriteTextFile(const std::string& name, const std::string& text) {
  WriteFileBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// One run of the program: the application, the window made in `folder`, and the clock.
class TProgramRun {
 public:
  explicit TProgramRun(const std::string& folder, TSystemTime start = Time(2024, 3, 1, 8, 0, 0),
                       TDateTimeFormats formats = TDateTimeFormats{"de_DE", "dd.MM.yyyy", "HH:mm:ss"})
      : Now(start) {
    TForm1::Environment.ProgramDir = folder;
    TForm1::Environment.Clock = [this] { return Now; };
    TForm1::Environment.Formats = formats;
    t.App.SetTitle("Uptally");
    t.App.CreateForm(Form);
  }
  ~TProgramRun() { TForm1::Environment = TForm1Environment(); }

  static TSystemTime Time(int year, int month, int day, int hour, int minute, int second) {
    TSystemTime time;
    time.Year = year, time.Month = month, time.Day = day, time.Hour = hour, time.Minute = minute, time.Second = second;
    return time;
  }
  // Shows the window and waits for its first activation (the "Running" row).
  bool Activate() {
    Form->Show();
    return WaitFor([this] { return Form->Activated(); });
  }
  // The first tick (10 ms after activation) has run.
  bool FirstTickDone() {
    return WaitFor([this] { return !Form->FirstTick && Form->Timer1.Interval() == 360000; });
  }

  TTestApplication t;
  TSystemTime Now;
  TForm1* Form = nullptr;
};
