/*
 * Builds the main window and drives the session log through TSessionLog. The constructor makes the
 * dataset, grid, timers and menus. FormCreate then reads the settings, fills the tray record and
 * opens the log; while another program holds the table, OpenRetryTimer_ calls RetryOpenLog with
 * growing pauses. Timer1 first gives a short tick that can minimise a hidden window, then beats
 * every six minutes. SessionLogged_ gates the rows written by activation, heartbeat, close,
 * suspend and resume, so a session whose "Started" row never landed writes nothing more.
 */
#include "app/uptally1.h"

#include <algorithm>
#include <cstring>

#include "app/autostart.h"
#include "app/csvexport.h"
#include "app/logfolder.h"
#include "app/logsettings.h"
#include "app/statsform.h"
#include "app/uptally_str.h"
#include "platform/forms/application.h"
#include "platform/forms/dbgrids.h"
#include "platform/forms/shell.h"
#include "platform/forms/sleepwatch.h"
#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"

// The clock is read through a lambda on every call, and the retry span is read on each retry.
// Formats are read only by CreateComponents, and ProgramDir only by FormCreate, so changing either
// after construction has no effect.
TForm1Environment TForm1::Environment;

namespace {

// The design's values.
constexpr int32_t kDesignLeft = 379, kDesignTop = 188, kClientWidth = 280, kClientHeight = 137;
// Window heights for the 6, 12 and 18 row views, applied by SetViewSize.
constexpr int32_t kHeight6 = 175, kHeight12 = 282, kHeight18 = 390;
// A 10 ms first tick, then a heartbeat every 360000 ms, which is six minutes.
constexpr uint32_t kFirstTickMs = 10, kHeartbeatMs = 360000;
constexpr int32_t kHelpWindow = 100, kHelpHistory = 9500, kHelpAbout = 9999;
constexpr int32_t kHelpFile = 1100, kHelpSetup = 1200, kHelpHelp = 1300;
constexpr int32_t kRemarkWidth = 118;

}  // namespace

TForm1::TForm1(TApplication& application)
    : TForm(application), Timer1(application), OpenRetryTimer_(application) {
  SetCaption(UptallyStr::Caption);
  SetSingleBorder();
  move(kDesignLeft, kDesignTop);
  Position = poDesktopCenter;
  KeyPreview = true;
  SetFont("MS Sans Serif", -11);
  CreateComponents();
  CreateMenus();
  SetMenu(MainMenu1);
  SetClientSize(kClientWidth, kClientHeight);

  OnActivate = [this] { FormActivate(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
  OnCloseCancelled = [this] { FormCloseCancelled(); };
  OnCreate = [this] { FormCreate(); };
  OnDestroy = [this] { FormDestroy(); };
  OnKeyDown = [this](uint16_t& key, TShiftState shift) { FormKeyDown(key, shift); };
  OnMouseMove = [this](TShiftState shift, int32_t x, int32_t y) { FormMouseMove(shift, x, y); };

  // Each handler runs inside App().Guard, which main also uses and which reports success as a
  // bool, so a failed row write stays inside Guard instead of leaving the watcher's callback.
  SleepWatcher_ = std::make_unique<TSleepWatcher>(
      UptallyStr::Title, TSleepWatcher::THandlers{[this] { App().Guard([this] { SystemSuspending(); }); },
                                                  [this] { App().Guard([this] { SystemResumed(); }); }});
}

TForm1::~TForm1() {
  // Both timers stop first, so neither fires into a form that is being torn down.
  Timer1.SetEnabled(false);
  OpenRetryTimer_.SetEnabled(false);
  // The grid lets go of the data source before the dataset closes.
  if (DBGrid1) DBGrid1->SetDataSource(nullptr);
}

void TForm1::CreateComponents() {
  Dbf1 = std::make_unique<TDbf>();
  const TLogFields fields = DesignLogDataset(*Dbf1);
  Dbf1DATUM = fields.Datum;
  Dbf1TIJD = fields.Tijd;
  Dbf1REMARK = fields.Remark;
  DataSource1.SetDataSet(Dbf1.get());
  // Custom formats from Environment win only when their ShortDate is set; otherwise the locale's
  // formats are taken once, here.
  SessionLog = std::make_unique<TSessionLog>(
      *Dbf1, fields, [] { return Environment.Clock(); },
      Environment.Formats.ShortDate.empty() ? LocaleDateTimeFormats() : Environment.Formats);

  DBGrid1 = new TDBGrid(App(), this);
  DBGrid1->SetOptions(dgTitles | dgIndicator | dgColLines | dgRowLines | dgTabs | dgRowSelect | dgConfirmDelete |
                      dgCancelOnExit);
  DBGrid1->AddColumn(UptallyStr::FieldDatum, UptallyStr::TitleDate);
  DBGrid1->AddColumn(UptallyStr::FieldTijd, UptallyStr::TitleTime);
  DBGrid1->AddColumn(UptallyStr::FieldRemark, UptallyStr::TitleRemark, kRemarkWidth);
  DBGrid1->SetDataSource(&DataSource1);
  setCentralWidget(DBGrid1);

  // Timer1 stays off until FormActivate enables it; the 10 ms interval is for the first tick only.
  Timer1.SetEnabled(false);
  Timer1.SetInterval(kFirstTickMs);
  Timer1.OnTimer = [this] { Timer1Timer(); };
  // The retry timer is enabled only when FormCreate's OpenLog fails.
  OpenRetryTimer_.SetEnabled(false);
  OpenRetryTimer_.OnTimer = [this] { RetryOpenLog(); };
}

void TForm1::CreateMenus() {
  Restore1 = &PopupMenu1.Items.Add("Restore", 0, [this] { Restore1Click(); });
  Close1 = &PopupMenu1.Items.Add("Close", 0, [this] { Close1Click(); });

  File1 = &MainMenu1.Items.Add("&File      ", kHelpFile);
  Packtable1 = &File1->Add("&Pack table", kHelpFile, [this] { Packtable1Click(); });
  ExportasCSV1 = &File1->Add("&CSV export", kHelpFile, [this] { ExportasCSV1Click(); });
  Statistics1 = &File1->Add(UptallyStr::StatisticsItem, TStatsForm::kHelpStatistics, [this] { Statistics1Click(); });
  N1 = &File1->Add("-");
  Close2 = &File1->Add("E&xit", kHelpFile, [this] { Close2Click(); });

  Setup1 = &MainMenu1.Items.Add("&Setup    ", kHelpSetup);
  Runnormal1 = &Setup1->Add("Run &normal", kHelpSetup, [this] { Runnormal1Click(); });
  Systemtray1 = &Setup1->Add("&System tray", kHelpSetup, [this] { Systemtray1Click(); });
  Hidden1 = &Setup1->Add("Run &hidden", kHelpSetup, [this] { Hidden1Click(); });
  N4 = &Setup1->Add("-");
  Startwiththesession1 = &Setup1->Add(UptallyStr::StartWithSession, kHelpSetup, [this] { Startwiththesession1Click(); });
  Setup1->OnClick = [this] { Setup1Click(); };
  View1 = &Setup1->Add("&View", kHelpSetup);
  N6records1 = &View1->Add(" 6 records", kHelpSetup, [this] { N6records1Click(); });
  N12records1 = &View1->Add("12 records", kHelpSetup, [this] { N12records1Click(); });
  N18records1 = &View1->Add("18 records", kHelpSetup, [this] { N18records1Click(); });
  // These marks are provisional: FormCreate's view-size click and FormActivate's run-mode click
  // set the real ones.
  Runnormal1->SetChecked(true);
  N6records1->SetChecked(true);
  Startwiththesession1->Action()->setCheckable(true);
  Startwiththesession1->SetChecked(AutostartEnabled(UptallyStr::DesktopId));

  Help1 = &MainMenu1.Items.Add("&Help", kHelpHelp);
  Contents1 = &Help1->Add("&Contents", kHelpHelp, [this] { Contents1Click(); });
  Index1 = &Help1->Add("&Index", kHelpHelp, [this] { Index1Click(); });
  ProgramHistory1 = &Help1->Add("&Program History", kHelpHelp, [this] { ProgramHistory1Click(); });
  N2 = &Help1->Add("-");
  MyMomepage1 = &Help1->Add("&My Home Page", kHelpHelp, [this] { MyMomepage1Click(); });
  N3 = &Help1->Add("-");
  About1 = &Help1->Add("&About", kHelpHelp, [this] { About1Click(); });
}

// --- the session log ---

void TForm1::FormCreate() {
  // main normally fills Environment.ProgramDir from LogFolder(); a form built without it looks the
  // folder up itself.
  ProgramDir = Environment.ProgramDir.empty() ? LogFolder() : Environment.ProgramDir;
  // A trailing delimiter is added so that ProgramDir + IniName and ProgramDir + TableName name
  // files inside the folder.
  if (ProgramDir.back() != kPathDelimiter) ProgramDir += kPathDelimiter;
  Dbf1->Close();
  Dbf1->SetFilePath(ProgramDir);
  // Defaults come before ReadSettings, because each ReadInteger falls back to the current value
  // when the INI file or the key is missing.
  Rows = 6;
  RunMode = 0;
  IniFileName = ProgramDir + UptallyStr::IniName;
  ReadSettings();
  // The left position is taken after ReadSettings, so FormActivate puts back the saved position,
  // clamped to the desktop.
  StartLeft = Left();
  // Any count other than 12 or 18 falls to six rows. For example, a stored 9 becomes 6, and
  // because the click handler saves, the INI file is rewritten during creation.
  switch (Rows) {
    case 12: N12records1Click(); break;
    case 18: N18records1Click(); break;
    default: N6records1Click(); break;
  }
  TrayIconData = TNotifyIconData();
  TrayIconData.cbSize = kNotifyIconDataSize;
  TrayIconData.Wnd = this;
  TrayIconData.uID = 0;
  TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // Tray callbacks arrive as mouse moves, and FormMouseMove reads the tray's mouse message from x.
  TrayIconData.uCallbackMessage = WM_MOUSEMOVE;
  TrayIconData.hIcon = App().Icon();
  TrayIconData.PopupMenu = &PopupMenu1;  // exported to the desktop with the icon
  // The tip gets the title only for RunMode above 1; otherwise it stays zero-filled from the
  // value-initialised record. Copying one byte short keeps the tip terminated.
  if (RunMode > 1) std::strncpy(TrayIconData.szTip, UptallyStr::Title, sizeof TrayIconData.szTip - 1);
  App().OnMinimize = [this] { ApplicationMinimize(); };
  if (RunMode == 2) ApplicationMinimize();
  // Formats recorded in the INI file let rows written under earlier date or time formats still be
  // read.
  SessionLog->SetReadFormats(RecordedLogFormats(IniFileName));
  // Feeds_ must exist before OnEvent is set, because every event the log reports is handed on to
  // it. Its ReadFormats asks LogFormats afresh on each call.
  Feeds_ = std::make_unique<TSessionFeeds>(ProgramDir + UptallyStr::TableName, MetricsFolder(IniFileName));
  Feeds_->ReadFormats = [this] { return LogFormats(); };
  SessionLog->OnEvent = [this](const TLogEvent& event) { Feeds_->Event(event); };
  // The start moment is fixed now, so a "Started" row written after retries still carries the real
  // start.
  StartedAt_ = Environment.Clock();
  if (!OpenLog()) {
    // Another program holds the table: try again while the window runs.
    RetryDelayMs_ = kFirstRetryMs;
    RetriedForMs_ = 0;
    OpenRetryTimer_.SetInterval(RetryDelayMs_);
    OpenRetryTimer_.SetEnabled(true);
  }
}

bool TForm1::OpenLog() {
  // A held table only means "try again later" and nothing is written. Other exceptions from the
  // crash check propagate to the caller.
  try {
    CheckForCrash();
  } catch (const EFileInUse&) {
    return false;
  }
  SessionLog->Append(lrStarted, StartedAt_);
  // The flag is set before the formats are recorded. Because that recording runs under Guard, its
  // failure cannot undo the fact that "Started" is in the table.
  SessionLogged_ = true;
  App().Guard([this] { RecordLogFormats(IniFileName, SessionLog->WriteFormats()); });
  // Only the latest activation that came before the open is written, with the moment it happened.
  if (ActivationPending_) {
    ActivationPending_ = false;
    SessionLog->Append(lrRunning, ActivatedAt_);
  }
  return true;
}

void TForm1::RetryOpenLog() {
  // The timer is stopped before OpenLog, so no second tick overlaps a slow attempt. It is re-armed
  // only on a further failure, so once the exception is thrown nothing retries.
  OpenRetryTimer_.SetEnabled(false);
  // RetriedForMs_ counts the pause just waited, not the time OpenLog took.
  RetriedForMs_ += RetryDelayMs_;
  if (OpenLog()) return;
  if (RetriedForMs_ >= Environment.OpenRetryForMs) {
    const std::string table = ProgramDir + UptallyStr::TableName;
    throw Exception(Format(UptallyStr::TableHeldNotLogged, table.c_str()));
  }
  // Growing pauses: 0.5, 1, 2, 4, 8, 15, 15 ... seconds, about a minute in all.
  RetryDelayMs_ = std::min<uint32_t>({RetryDelayMs_ * 2, 15000, Environment.OpenRetryForMs - RetriedForMs_});
  OpenRetryTimer_.SetInterval(RetryDelayMs_);
  OpenRetryTimer_.SetEnabled(true);
}

void TForm1::CheckForCrash() { SessionLog->CheckForCrash(); }

void TForm1::AddLogEntry(TLogRemark remark) { SessionLog->Append(remark); }

void TForm1::CreateTableIfMissing() { SessionLog->CreateTableIfMissing(ProgramDir); }

void TForm1::FormActivate() {
  // Every activation writes "Running" once the session is logged. Before that, each activation
  // only overwrites ActivatedAt_.
  if (SessionLogged_) {
    CreateTableIfMissing();
    AddLogEntry(lrRunning);
  } else {
    ActivatedAt_ = Environment.Clock();  // written when the table opens
    ActivationPending_ = true;
  }
  // The click handlers re-check the menu and save the settings. An unknown RunMode keeps its value
  // and only resets the view to six rows.
  switch (RunMode) {
    case 0:
      Runnormal1Click();
      SetLeft(LeftOnDesktop(StartLeft));
      break;
    case 1:
      Systemtray1Click();
      SetLeft(LeftOnDesktop(StartLeft));
      break;
    case 2: Hidden1Click(); break;
    default: N6records1Click(); break;
  }
  App().OnMinimize = [this] { ApplicationMinimize(); };
  // Every activation re-arms the 10 ms first tick, so the six-minute heartbeat count starts again
  // from here.
  FirstTick = true;
  Timer1.SetEnabled(true);
}

void TForm1::Timer1Timer() {
  // The timer is off while the tick runs. If Heartbeat throws, the re-enable below is skipped and
  // the heartbeat stays stopped.
  Timer1.SetEnabled(false);
  if (FirstTick) {
    // The first tick minimises a hidden-mode window after activation and switches to the heartbeat
    // interval; it writes no row.
    if (RunMode == 2) App().Minimize();
    FirstTick = false;
    Timer1.SetInterval(kHeartbeatMs);
  } else if (SessionLogged_) {
    SessionLog->Heartbeat();
  }
  Timer1.SetEnabled(true);
}

void TForm1::FormCloseQuery(bool& /*canClose*/) {
  // canClose is left untouched, so the close always proceeds from here. The flag is cleared before
  // the write, so a failed write leaves nothing for FormCloseCancelled to undo.
  ShutDownWritten_ = false;
  Timer1.SetEnabled(false);
  OpenRetryTimer_.SetEnabled(false);
  if (!SessionLogged_) return;  // a session that is not in the log has no end in it either
  AddLogEntry(lrShutDown);
  ShutDownWritten_ = true;
}

void TForm1::FormCloseCancelled() {
  // Only a cancelled close that actually wrote "Shut Down" restores "Running" and the heartbeat.
  if (!ShutDownWritten_) return;
  ShutDownWritten_ = false;
  AddLogEntry(lrRunning);
  StartHeartbeat();
}

void TForm1::StartHeartbeat() {
  // Clearing FirstTick makes the next tick beat without minimising the window again.
  FirstTick = false;
  Timer1.SetInterval(kHeartbeatMs);
  Timer1.SetEnabled(true);
}

void TForm1::SystemSuspending() {
  // Only a session whose heartbeat runs goes to sleep in the log.
  if (Asleep_ || !SessionLogged_ || !Timer1.Enabled()) return;
  Timer1.SetEnabled(false);
  Asleep_ = true;
  AddLogEntry(lrSuspended);
}

void TForm1::SystemResumed() {
  // Only a suspend that wrote "Suspended" is answered with "Resumed" and "Running".
  if (!Asleep_) return;
  Asleep_ = false;
  AddLogEntry(lrResumed);
  AddLogEntry(lrRunning);
  StartHeartbeat();
}

void TForm1::FormClose(TCloseAction& /*action*/) { SaveSettings(); }

void TForm1::FormDestroy() { Shell_NotifyIcon(NIM_DELETE, TrayIconData); }

// --- settings ---

void TForm1::ReadSettings() {
  // Without an INI file, the defaults set in FormCreate and the window's current position stay.
  if (!FileExists(IniFileName)) return;
  IniFile = std::make_unique<TIniFile>(IniFileName);
  // The current top, left, row count and mode serve as defaults for missing keys.
  SetTop(IniFile->ReadInteger(UptallyStr::IniSection, UptallyStr::KeyFormTop, Top()));
  SetLeft(IniFile->ReadInteger(UptallyStr::IniSection, UptallyStr::KeyFormLeft, Left()));
  Rows = IniFile->ReadInteger(UptallyStr::IniSection, UptallyStr::KeyRows, Rows);
  RunMode = IniFile->ReadInteger(UptallyStr::IniSection, UptallyStr::KeyRunMode, RunMode);
  IniFile.reset();
}

void TForm1::SaveSettings() {
  // IniFile is released on both paths, so a failed write leaves no open settings object behind;
  // the error is rethrown.
  IniFile = std::make_unique<TIniFile>(IniFileName);
  try {
    // The four keys reach the file in one replacement (one wait for the disk, not four).
    IniFile->BeginUpdate();
    IniFile->WriteInteger(UptallyStr::IniSection, UptallyStr::KeyFormTop, Top());
    IniFile->WriteInteger(UptallyStr::IniSection, UptallyStr::KeyFormLeft, Left());
    IniFile->WriteInteger(UptallyStr::IniSection, UptallyStr::KeyRowsWritten, Rows);
    IniFile->WriteInteger(UptallyStr::IniSection, UptallyStr::KeyRunModeWritten, RunMode);
    IniFile->UpdateFile();
  } catch (...) {
    IniFile.reset();
    throw;
  }
  IniFile.reset();
}

std::string TForm1::HomePage() const {
  // The setting is read afresh on each call.
  std::string address = TIniFile(IniFileName).ReadString(UptallyStr::IniSection, UptallyStr::KeyHomePage, "");
  // Only a web address: the setting must not make the desktop run or open a local file.
  if (address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0) return address;
  return UptallyStr::DefaultHomePage;
}

// --- view sizes and run modes ---

void TForm1::SetViewSize(TMenuItem* item, int32_t height, int32_t rows) {
  // Exactly one of the three view items ends up checked.
  for (TMenuItem* each : {N6records1, N12records1, N18records1}) each->SetChecked(each == item);
  SetHeight(height);
  Rows = rows;
  // Each view change is saved at once.
  SaveSettings();
}

void TForm1::N6records1Click() { SetViewSize(N6records1, kHeight6, 6); }
void TForm1::N12records1Click() { SetViewSize(N12records1, kHeight12, 12); }
void TForm1::N18records1Click() { SetViewSize(N18records1, kHeight18, 18); }

void TForm1::SetRunMode(TMenuItem* item, int32_t mode) {
  // Exactly one run-mode item is checked, and the mode is saved at once.
  for (TMenuItem* each : {Runnormal1, Systemtray1, Hidden1}) each->SetChecked(each == item);
  RunMode = mode;
  SaveSettings();
}

// The autostart entry may have been changed outside the program: the mark is read again
// whenever the Setup menu opens.
void TForm1::Setup1Click() { Startwiththesession1->SetChecked(AutostartEnabled(UptallyStr::DesktopId)); }

void TForm1::Startwiththesession1Click() {
  // The toggle starts from the autostart entry as it is now, not from the menu's mark.
  const bool enabled = !AutostartEnabled(UptallyStr::DesktopId);
  SetAutostart(UptallyStr::DesktopId, enabled, App().ExeName());
  Startwiththesession1->SetChecked(enabled);
}

void TForm1::Runnormal1Click() { SetRunMode(Runnormal1, 0); }
void TForm1::Systemtray1Click() { SetRunMode(Systemtray1, 1); }
void TForm1::Hidden1Click() { SetRunMode(Hidden1, 2); }

int32_t TForm1::LeftOnDesktop(int32_t left) const {
  const TRect desktop = DesktopRect();
  const int32_t width = frameGeometry().width();
  // A desktop rectangle with no width leaves the position as it is.
  if (desktop.Right <= desktop.Left) return left;
  // With a desktop from 0 to 1920 and a frame 300 wide, left 1800 becomes 1620 and left -50
  // becomes 0. A frame wider than the desktop always lands at desktop.Left.
  return std::max(desktop.Left, std::min(left, desktop.Right - width));
}

// --- minimise and tray ---

void TForm1::ApplicationMinimize() {
  // Without a notification area a window hidden in system-tray mode could not come back.
  const bool toTray = RunMode == 1 && NotificationAreaAvailable();
  // Mode 0 shows the window and drops the tray icon. Mode 1 with a notification area hides the
  // window and adds the icon. Mode 1 without one leaves the window as it is. Mode 2 and above hide
  // the window with no icon.
  if (RunMode > 0 && (RunMode != 1 || toTray)) Hide();
  if (RunMode == 0) {
    Show();
    Shell_NotifyIcon(NIM_DELETE, TrayIconData);
  }
  if (toTray) Shell_NotifyIcon(NIM_ADD, TrayIconData);
}

void TForm1::FormMouseMove(TShiftState /*shift*/, int32_t x, int32_t /*y*/) {
  // x carries the tray's mouse message: a double-click restores the window and a right-button
  // release opens the tray menu.
  if (x == static_cast<int32_t>(WM_LBUTTONDBLCLK)) RestoreFromTray();
  else if (x == static_cast<int32_t>(WM_RBUTTONUP)) ShowTrayMenu();
}

void TForm1::RestoreFromTray() {
  Show();
  App().BringToFront();
  App().Restore();
  // The icon is removed once the window is back, so only a hidden window shows one.
  Shell_NotifyIcon(NIM_DELETE, TrayIconData);
}

void TForm1::ShowTrayMenu() {
  App().BringToFront();
  // The cursor position is read before pending messages are processed, so the menu opens where the
  // click happened.
  const TPoint at = GetCursorPos();
  App().ProcessMessages();
  PopupMenu1.Popup(at.X, at.Y);
}

void TForm1::Restore1Click() { RestoreFromTray(); }

void TForm1::Close1Click() {
  // The session still ends properly: "Shut Down" is written (the settings are not saved).
  CloseQuery();
  App().Terminate();
}

// --- menus and help ---

void TForm1::Packtable1Click() { Dbf1->CompactTable(); }

void TForm1::ExportasCSV1Click() {
  std::string fileName = ProgramDir + UptallyStr::CsvDefaultName;
  // A platform without a save display, or a cancelled dialog, exports nothing.
  if (!App().SaveFileDisplay || !App().SaveFileDisplay(UptallyStr::CsvCaption, fileName)) return;
  std::vector<std::vector<std::string>> rows;
  // Field text is stored in the ANSI code page, and the CSV gets it as UTF-8.
  auto utf8 = [](const std::string& text) { return CodePageToUtf8(GetACP(), text); };
  Dbf1->Open();
  // The bookmark returns the grid to its row after the scan, and DisableControls keeps the grid
  // from following each row. Controls are re-enabled on the error path too.
  TBookmark current = Dbf1->GetBookmark();
  Dbf1->DisableControls();
  try {
    for (Dbf1->First(); !Dbf1->Eof(); Dbf1->Next())
      rows.push_back({utf8(Dbf1DATUM->AsString()), utf8(Dbf1TIJD->AsString()), utf8(Dbf1REMARK->AsString())});
    if (!current.Empty()) Dbf1->GotoBookmark(current);
  } catch (...) {
    Dbf1->EnableControls();
    throw;
  }
  Dbf1->EnableControls();
  // The file is written only after every row has been read.
  WriteCsvFile(fileName, {UptallyStr::TitleDate, UptallyStr::TitleTime, UptallyStr::TitleRemark}, rows);
}

std::vector<TDateTimeFormats> TForm1::LogFormats() const {
  std::vector<TDateTimeFormats> formats = RecordedLogFormats(IniFileName);
  // Once chosen, the current write formats go first, so the newest formats are tried before those
  // recorded in the INI file.
  if (SessionLog->WriteFormatsChosen()) formats.insert(formats.begin(), SessionLog->WriteFormats());
  return formats;
}

void TForm1::Statistics1Click() {
  // The statistics window is made once and reused. Each click reloads it with the current formats
  // and the present moment.
  if (!StatsForm) App().CreateForm(StatsForm);
  StatsForm->ShowLog(ProgramDir + UptallyStr::TableName, LogFormats(), LocalToUnixTime(Environment.Clock()));
  StatsForm->Show();
  StatsForm->raise();
}

void TForm1::Close2Click() { Close(); }

void TForm1::FormKeyDown(uint16_t& key, TShiftState /*shift*/) {
  if (key == VK_F1) App().HelpContext(kHelpWindow);
}

void TForm1::Contents1Click() { App().HelpCommand(HELP_FINDER, 0); }

void TForm1::Index1Click() {
  App().HelpCommand(HELP_FORCEFILE, 0);
  // The zero-filled buffer keeps the macro terminated, and its address is passed as the command's
  // argument.
  char macro[256] = {};
  std::strncpy(macro, "SEARCH()", sizeof macro - 1);
  App().HelpCommand(HELP_COMMAND, reinterpret_cast<intptr_t>(macro));
}

void TForm1::ProgramHistory1Click() { App().HelpContext(kHelpHistory); }
void TForm1::MyMomepage1Click() { ShellOpen(HomePage()); }
void TForm1::About1Click() { App().HelpContext(kHelpAbout); }
