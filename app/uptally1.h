// TForm1: the main window of Uptally and the session log it keeps.
//
// It owns the log dataset Dbf1 (UPTALLY.DBF with the persistent string fields DATUM 10,
// TIJD 10 and REMARK 20, opened exclusively), the grid that shows it through DataSource1,
// the menus, the tray menu, the heartbeat timer and the notification-icon record. Its
// handlers keep the design's names and call the session log's rules (TSessionLog) at their
// steps: "Crash" and "Started" at creation, "Running" at the first activation, the heartbeat
// rewriting the last row ("Running...") every six minutes, "Shut Down" at the close query;
// and the settings (uptally.ini), view sizes, run modes, tray icon, menus and help.
//
// Where this platform differs: the table and the settings live in the program's folder, or
// in $XDG_DATA_HOME/uptally when that folder cannot be written; the tray menu's "Close"
// writes "Shut Down" before it ends the program; a close that is called off after "Shut Down"
// was written (the end of the session cancelled) writes "Running" again and restarts the
// heartbeat; in system-tray mode the window is hidden on minimise only while the desktop has
// a notification area; the position restored at activation is kept on the desktop.
//
// Beyond the design: a table another program holds at start is opened again with growing
// pauses for about a minute while the window runs; the session's rows ("Crash", "Started",
// "Running" with the moments they happened) are written once it opens, and the user is told
// once when it never does. A session that was never logged writes no "Shut Down". When the
// machine goes to sleep "Suspended" is written and the heartbeat stops; on waking "Resumed"
// and "Running" are written and the heartbeat starts again. A lost display connection ends
// the session as the end of the desktop session does ("Shut Down" first).
//
// Invariants:
//  1. Timer1 is disabled while a heartbeat or a close query runs, and stays disabled after
//     an error in either (no heartbeat writes over a failure nobody saw). It is disabled
//     while the machine sleeps.
//  2. Every log row is posted at once; nothing is buffered.
//  3. No row is written for a session whose "Started" row is not in the table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/sessionfeeds.h"
#include "app/sessionlog.h"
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
class TSleepWatcher;
class TStatsForm;

// What a TForm1 takes from its surroundings; tests replace it before the form is made.
struct TForm1Environment {
  // The current local date and time.
  std::function<TSystemTime()> Clock = LocalNow;
  // The folder of the table and the settings ("" : the program's data folder).
  std::string ProgramDir;
  // The user's date and time formats ("" : those of the locale at start).
  TDateTimeFormats Formats;
  // How long a table another program holds at start is tried again.
  uint32_t OpenRetryForMs = 60000;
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
  void Statistics1Click();
  void Close2Click();
  void Contents1Click();
  void Index1Click();
  void ProgramHistory1Click();
  void MyMomepage1Click();
  void About1Click();

  // The machine goes to sleep, and wakes (logind, or called directly).
  void SystemSuspending();
  void SystemResumed();

  // --- operations ---
  void AddLogEntry(TLogRemark remark);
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

  // --- beyond the design ---
  std::unique_ptr<TSessionLog> SessionLog;
  TMenuItem* Statistics1 = nullptr;  // File, after CSV export
  TStatsForm* StatsForm = nullptr;   // made at the first use, owned by the application
  // The formats the log's rows may have been written with, newest first.
  std::vector<TDateTimeFormats> LogFormats() const;
  // Whether this session's "Started" row is in the table.
  bool SessionLogged() const { return SessionLogged_; }
  // Whether the table is being opened again after another program held it.
  bool WaitingForTable() const { return OpenRetryTimer_.Enabled(); }
  static constexpr uint32_t kFirstRetryMs = 500;

 private:
  void CreateComponents();
  void CreateMenus();
  void SetViewSize(TMenuItem* item, int32_t height, int32_t rows);
  void SetRunMode(TMenuItem* item, int32_t mode);
  void ReadSettings();
  // The left position `left` moved so that the window lies on the desktop.
  int32_t LeftOnDesktop(int32_t left) const;
  // Writes the session's first rows ("Crash", "Started", a "Running" that waited); false
  // while another program holds the table.
  bool OpenLog();
  void RetryOpenLog();
  void StartHeartbeat();

  bool ShutDownWritten_ = false;  // by the last close query
  bool SessionLogged_ = false;
  bool Asleep_ = false;
  TSystemTime StartedAt_;
  TSystemTime ActivatedAt_;
  bool ActivationPending_ = false;  // "Running" waits for the table
  uint32_t RetryDelayMs_ = kFirstRetryMs;
  uint32_t RetriedForMs_ = 0;
  TTimer OpenRetryTimer_;
  std::unique_ptr<TSleepWatcher> SleepWatcher_;
  std::unique_ptr<TSessionFeeds> Feeds_;
};
