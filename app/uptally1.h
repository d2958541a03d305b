// TForm1: the main window of Uptally and the session log it keeps.
//
// It owns the log dataset Dbf1 (UPTALLY.DBF with the persistent string fields DATUM 10,
// TIJD 10 and REMARK 20, opened exclusively), the grid that shows it through DataSource1,
// the menus, the tray menu, the heartbeat timer and the notification-icon record. Its
// handlers keep the design's names and do the steps of the session log: "Crash" and
// "Started" at creation, "Running" at the first activation, the heartbeat rewriting the last
// row ("Running...") every six minutes, "Shut Down" at the close query; and the settings
// (uptally.ini), view sizes, run modes, tray icon, menus and help.
//
// Where this platform differs: the table and the settings live in the program's folder, or
// in $XDG_DATA_HOME/uptally when that folder cannot be written; the tray menu's "Close"
// writes "Shut Down" before it ends the program; a close that is called off after "Shut Down"
// was written (the end of the session cancelled) writes "Running" again and restarts the
// heartbeat; in system-tray mode the window is hidden on minimise only while the desktop has
// a notification area; the position restored at activation is kept on the desktop.
//
// Invariants:
//  1. Timer1 is disabled while a heartbeat or a close query runs, and stays disabled after
//     an error in either (no heartbeat writes over a failure nobody saw).
//  2. Every log row is posted at once; nothing is buffered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataset/dbf.h"
#include "platform/data/datasource.h"
#include "platform/data/typed_fields.h"
#include "platform/forms/form.h"
#include "platform/forms/inifiles.h"
#include "platform/forms/menus.h"
#include "platform/forms/timer.h"
#include "platform/forms/trayicon.h"
#include "platform/system/clock.h"
#include "platform/system/datetext.h"

class TDBGrid;

// What a TForm1 takes from its surroundings; tests replace it before the form is made.
struct TForm1Environment {
  // The current local date and time.
  std::function<TSystemTime()> Clock = LocalNow;
  // The folder of the table and the settings ("" : the program's data folder).
  std::string ProgramDir;
  // The user's date and time formats ("" : those of the locale at start).
  TDateTimeFormats Formats;
};

class TForm1 : public TForm {
 public:
  static TForm1Environment Environment;

  explicit TForm1(TApplication& application);
  ~TForm1() override;

  // --- components, in the window's order ---
  TDBGrid* DBGrid1 = nullptr;  // owned by the window
  std::unique_ptr<TDbf> Dbf1;
  TStringField* Dbf1DATUM = nullptr;  // owned by Dbf1
  TStringField* Dbf1TIJD = nullptr;
  TStringField* Dbf1REMARK = nullptr;
  TDataSource DataSource1;
  TPopupMenu PopupMenu1;
  TMenuItem* Restore1 = nullptr;
  TMenuItem* Close1 = nullptr;
  TMainMenu MainMenu1;
  TMenuItem *File1 = nullptr, *Packtable1 = nullptr, *ExportasCSV1 = nullptr, *N1 = nullptr, *Close2 = nullptr;
  TMenuItem *Setup1 = nullptr, *Runnormal1 = nullptr, *Systemtray1 = nullptr, *Hidden1 = nullptr, *N4 = nullptr;
  TMenuItem *View1 = nullptr, *N6records1 = nullptr, *N12records1 = nullptr, *N18records1 = nullptr;
  TMenuItem* Startwiththesession1 = nullptr;  // checked while the session starts the program
  TMenuItem *Help1 = nullptr, *Contents1 = nullptr, *Index1 = nullptr, *ProgramHistory1 = nullptr, *N2 = nullptr;
  TMenuItem *MyMomepage1 = nullptr, *N3 = nullptr, *About1 = nullptr;
  TTimer Timer1;

  // --- event handlers ---
  void FormCreate();
  void FormActivate();
  void Timer1Timer();
  void FormCloseQuery(bool& canClose);
  void FormClose(TCloseAction& action);
  void FormCloseCancelled();
  void FormDestroy();
  void FormKeyDown(uint16_t& key, TShiftState shift);
  void FormMouseMove(TShiftState shift, int32_t x, int32_t y);
  void N6records1Click();
  void N12records1Click();
  void N18records1Click();
  void Runnormal1Click();
  void Systemtray1Click();
  void Hidden1Click();
  void Setup1Click();
  void Startwiththesession1Click();
  void Restore1Click();
  void Close1Click();
  void Packtable1Click();
  void ExportasCSV1Click();
  void Close2Click();
  void Contents1Click();
  void Index1Click();
  void ProgramHistory1Click();
  void MyMomepage1Click();
  void About1Click();

  // --- operations ---
  void AddLogEntry(const std::string& remark);
  void CheckForCrash();
  void CreateTableIfMissing();
  void SaveSettings();
  void ApplicationMinimize();
  void RestoreFromTray();
  void ShowTrayMenu();
  // The home page address: the HomePage setting when it is a web address, else the default.
  std::string HomePage() const;

  // --- state, in the design's order ---
  TNotifyIconData TrayIconData;
  std::string IniFileName;
  std::unique_ptr<TIniFile> IniFile;
  int32_t Rows = 6;
  bool FirstTick = false;
  std::string ProgramDir;
  int32_t StartLeft = 0;
  int32_t RunMode = 0;

 private:
  void CreateComponents();
  void CreateMenus();
  void SetViewSize(TMenuItem* item, int32_t height, int32_t rows);
  void SetRunMode(TMenuItem* item, int32_t mode);
  void ReadSettings();
  // Posts the row being written and waits until it is on the disk.
  void PostAndSync();
  std::string DateText(const TSystemTime& now) const;
  std::string TimeText(const TSystemTime& now) const;
  // The left position `left` moved so that the window lies on the desktop.
  int32_t LeftOnDesktop(int32_t left) const;

  TDateTimeFormats Formats_;
  bool ShutDownWritten_ = false;  // by the last close query
};
