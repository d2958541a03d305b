/*
 * Exercises the main window built by TProgramRun: its menus and help contexts, the Statistics item
 * and its chart, minimising in each run mode, hidden start, position restore, help commands, the
 * home-page link, deleting and packing rows, and CSV export. TUrlCatcher registers as the
 * desktop's handler for http and https, so the addresses the program asks to open are recorded in
 * the test. Errors and questions the program raises are collected on run.t and checked from there.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QDesktopServices>
#include <QMenuBar>
#include <QUrl>

#include "app_test_util.h"
#include "app/statsform.h"
#include "platform/forms/application.h"
#include "platform/forms/barchart.h"
#include "platform/forms/dbgrids.h"
#include "platform/forms/helpviewer.h"
#include "platform/forms/trayicon.h"

namespace {

// Receives the addresses the program asks the desktop to open.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Once a handler is set, QDesktopServices::openUrl calls Open by name with the URL instead of
  // passing it to the system. The destructor removes both handlers so that later tests are not
  // routed here.
  TUrlCatcher() {
    QDesktopServices::setUrlHandler("https", this, "Open");
    QDesktopServices::setUrlHandler("http", this, "Open");
  }
  ~TUrlCatcher() override {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
  }
  // Addresses in the order they were asked for.
  std::vector<std::string> Opened;
 public slots:
  // Declared as a slot because QDesktopServices invokes it by its name.
  void Open(const QUrl& url) { Opened.push_back(url.toString().toStdString()); }
};

}  // namespace

// Each item keeps its exact caption, including leading or trailing spaces. Help contexts are 1100
// for File items and 1200 for Setup and View items. Help items use 1300, while separators and the
// tray menu's Restore and Close use 0.
TEST(MainWindow, MenusCarryTheDesignsCaptionsAndHelpContexts) {
  TTempDir dir;
  TProgramRun run(dir.Path());
  TForm1& f = *run.Form;
  struct Case {
    TMenuItem* item;
    const char* caption;
    int32_t context;
  } cases[] = {
      {f.File1, "&File      ", 1100},     {f.Packtable1, "&Pack table", 1100},  {f.ExportasCSV1, "&CSV export", 1100},
      {f.N1, "-", 0},                     {f.Close2, "E&xit", 1100},            {f.Setup1, "&Setup    ", 1200},
      {f.Runnormal1, "Run &normal", 1200}, {f.Systemtray1, "&System tray", 1200}, {f.Hidden1, "Run &hidden", 1200},
      {f.N4, "-", 0},                     {f.View1, "&View", 1200},             {f.N6records1, " 6 records", 1200},
      {f.N12records1, "12 records", 1200}, {f.N18records1, "18 records", 1200},  {f.Help1, "&Help", 1300},
      {f.Contents1, "&Contents", 1300},   {f.Index1, "&Index", 1300},           {f.ProgramHistory1, "&Program History", 1300},
      {f.N2, "-", 0},                     {f.MyMomepage1, "&My Home Page", 1300}, {f.N3, "-", 0},
      {f.About1, "&About", 1300},         {f.Restore1, "Restore", 0},           {f.Close1, "Close", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.item->Caption(), c.caption);
    EXPECT_EQ(c.item->HelpContext, c.context) << c.caption;
  }
  // Three top-level menus with Help last. Run normal and six rows are checked at start.
  QList<QAction*> bar = f.menuBar()->actions();
  ASSERT_EQ(bar.size(), 3);
  EXPECT_EQ(bar[2]->text().toStdString(), "&Help");
  EXPECT_TRUE(f.Runnormal1->Checked());
  EXPECT_TRUE(f.N6records1->Checked());
  EXPECT_EQ(f.Caption(), " Uptally");
  EXPECT_EQ(f.ClientWidth(), 280);
}

TEST(MainWindow, StatisticsJoinsTheFileMenuAndShowsTheFiguresAndThirtyDays) {
  TTempDir dir;
  // The clock starts at 08:00, and it is moved to 10:30 before the click, so today's bar is 2.5
  // hours of uptime.
  TProgramRun run(dir.Path(), TProgramRun::Time(2024, 3, 1, 8, 0, 0));
  ASSERT_TRUE(run.Activate());
  TForm1& f = *run.Form;
  // The design's items keep their order; the new one comes after CSV export with its own help.
  ASSERT_EQ(f.File1->Count(), 5);
  EXPECT_EQ(&(*f.File1)[0], f.Packtable1);
  EXPECT_EQ(&(*f.File1)[1], f.ExportasCSV1);
  EXPECT_EQ(&(*f.File1)[2], f.Statistics1);
  EXPECT_EQ(&(*f.File1)[3], f.N1);
  EXPECT_EQ(&(*f.File1)[4], f.Close2);
  EXPECT_EQ(f.Statistics1->Caption(), "&Statistics");
  EXPECT_EQ(f.Statistics1->HelpContext, 1400);

  run.Now = TProgramRun::Time(2024, 3, 1, 10, 30, 0);
  f.Statistics1->Click();
  ASSERT_NE(f.StatsForm, nullptr);
  EXPECT_TRUE(f.StatsForm->isVisible());
  const std::vector<TBar>& bars = f.StatsForm->Chart1->Bars();
  // Thirty bars labelled month-day, ending with the day of the click.
  ASSERT_EQ(bars.size(), 30u);
  EXPECT_EQ(bars.back().Label, "03-01");
  EXPECT_DOUBLE_EQ(bars.back().Value, 2.5);
  EXPECT_EQ(bars.front().Label, "02-01");
  const std::vector<std::string>& text = f.StatsForm->Chart1->Text();
  // The text lines include the startup count, padded to a fixed column.
  EXPECT_NE(std::find(text.begin(), text.end(), "Startups                         1"), text.end());
  EXPECT_TRUE(run.t.Errors.empty());

  run.t.App.HelpFile = std::string(UPTALLY_SOURCE_DIR) + "/app/UPTALLY.HLP";
  // F1 on the statistics window opens help at that window's context, 1400, not at the main
  // window's.
  uint16_t key = VK_F1;
  f.StatsForm->FormKeyDown(key, 0);
  ASSERT_NE(run.t.App.HelpViewer(), nullptr) << (run.t.Errors.empty() ? "" : run.t.Errors[0]);
  EXPECT_EQ(run.t.App.HelpViewer()->CurrentContext(), 1400);
}

// Mode 0 just minimises. Mode 1 hides the window behind a notification-area icon only when an area
// exists, and otherwise behaves like mode 0. Modes 2 and 3 hide the window without an icon, and -1
// leaves it shown.
TEST(MainWindow, TheMinimiseHandlerFollowsTheRunMode) {
  struct Case {
    int32_t runMode;
    int notificationArea;
    bool visible;
    bool icon;
  } cases[] = {
      {0, 1, true, false}, {1, 1, false, true}, {1, 0, true, false},  // no area: a normal window
      {2, 1, false, false}, {3, 1, false, false}, {-1, 1, true, false},
  };
  for (const Case& c : cases) {
    TTempDir dir;
    TProgramRun run(dir.Path());
    ASSERT_TRUE(run.Activate());
    SetNotificationAreaForTesting(c.notificationArea);
    run.Form->RunMode = c.runMode;
    run.Form->ApplicationMinimize();
    EXPECT_EQ(run.Form->isVisible(), c.visible) << c.runMode;
    EXPECT_EQ(NotifyIconOf(run.Form, 0) != nullptr, c.icon) << c.runMode;
    if (c.icon) {  // a click on the icon brings the window back and removes the icon
      run.Form->FormMouseMove(0, 515, 0);
      EXPECT_TRUE(run.Form->isVisible());
      EXPECT_EQ(NotifyIconOf(run.Form, 0), nullptr);
    }
    // Reset after each case so that later cases and tests are not affected.
    SetNotificationAreaForTesting(-1);
  }
}

// Mode 2 sets the icon tip at creation and marks the window invisible. The first timer tick hides
// and minimises it, and App.Restore shows it again. In normal mode the tip stays empty.
TEST(MainWindow, HiddenModeHidesTheWindowAtTheFirstTickAndTheTipIsSetOnlyThen) {
  TTempDir dir;
  WriteTextFile(dir / "uptally.ini", "[MainForm]\nRunMode=2\n");
  TProgramRun run(dir.Path());
  EXPECT_STREQ(run.Form->TrayIconData.szTip, "Uptally");
  EXPECT_FALSE(run.Form->isVisible());  // marked invisible; the run shows it
  ASSERT_TRUE(run.Activate());
  ASSERT_TRUE(run.FirstTickDone());
  EXPECT_FALSE(run.Form->isVisible());
  EXPECT_EQ(run.Form->WindowState(), wsMinimized);
  run.t.App.Restore();  // as a second start asks
  EXPECT_TRUE(run.Form->isVisible());

  TTempDir other;
  TProgramRun normal(other.Path());
  EXPECT_STREQ(normal.Form->TrayIconData.szTip, "");
}

// The saved left position is applied at activation. A value far off the desktop is replaced by the
// desktop's left edge.
TEST(MainWindow, ActivationPutsTheWindowBackAtItsLeftPositionOnTheDesktop) {
  TTempDir dir;
  WriteTextFile(dir / "uptally.ini", "[MainForm]\nForm_Left=40\n");
  TProgramRun run(dir.Path());
  ASSERT_TRUE(run.Activate());
  EXPECT_EQ(run.Form->Left(), 40);

  TTempDir far;
  WriteTextFile(far / "uptally.ini", "[MainForm]\nForm_Left=-30000\n");
  TProgramRun lost(far.Path());
  ASSERT_TRUE(lost.Activate());
  EXPECT_EQ(lost.Form->Left(), DesktopRect().Left);
}

// F1 on the main window opens context 100, Program History opens 9500, About opens 9999, and
// Contents returns to 100. A missing help file gives one error that names it.
TEST(MainWindow, HelpCommandsAndTheHomePage) {
  TTempDir dir;
  TProgramRun run(dir.Path());
  run.t.App.HelpFile = std::string(UPTALLY_SOURCE_DIR) + "/app/UPTALLY.HLP";
  uint16_t key = VK_F1;
  run.Form->FormKeyDown(key, 0);
  ASSERT_NE(run.t.App.HelpViewer(), nullptr);
  EXPECT_EQ(run.t.App.HelpViewer()->CurrentContext(), 100);
  run.Form->ProgramHistory1Click();
  EXPECT_EQ(run.t.App.HelpViewer()->CurrentContext(), 9500);
  run.Form->About1Click();
  EXPECT_EQ(run.t.App.HelpViewer()->CurrentContext(), 9999);
  run.Form->Index1Click();
  run.Form->Contents1Click();
  EXPECT_EQ(run.t.App.HelpViewer()->CurrentContext(), 100);
  EXPECT_TRUE(run.t.Errors.empty());

  run.t.App.HelpFile = "MISSING.HLP";
  run.Form->About1Click();
  EXPECT_EQ(run.t.Errors, std::vector<std::string>{"Uptally: The help file MISSING.HLP was not found."});

  TUrlCatcher catcher;
  // The home page link opens the default address, and it still does when HomePage names a file:
  // URL. An https HomePage is opened as given, and because the ini is rewritten between clicks,
  // the key is read at each click.
  run.Form->MyMomepage1Click();
  WriteTextFile(dir / "uptally.ini", "[MainForm]\nHomePage=file:///bin/sh\n");
  run.Form->MyMomepage1Click();
  WriteTextFile(dir / "uptally.ini", "[MainForm]\nHomePage=https://example.org/me\n");
  run.Form->MyMomepage1Click();
  EXPECT_EQ(catcher.Opened,
            (std::vector<std::string>{"https://uptally.org/", "https://uptally.org/", "https://example.org/me"}));
}

// After activation the grid shows two rows, the second with "Running". Deleting the selected row
// asks for one confirmation, and Pack table then shrinks the file and leaves only the row that was
// not deleted.
TEST(MainWindow, DeletedRowsLeaveTheTableWhenItIsPacked) {
  TTempDir dir;
  TProgramRun run(dir.Path());
  ASSERT_TRUE(run.Activate());
  run.Form->Show();
  TDBGrid& grid = *run.Form->DBGrid1;
  grid.Model().Flush();
  ASSERT_EQ(grid.model()->rowCount(), 2);
  EXPECT_EQ(grid.model()->index(1, 2).data().toString().toStdString(), "Running");
  grid.selectRow(0);
  grid.DeleteSelected();
  EXPECT_EQ(run.t.Questions, std::vector<std::string>{"Delete record?"});
  grid.Model().Flush();
  EXPECT_EQ(grid.model()->rowCount(), 1);
  const size_t before = ReadFileBytes(dir / "UPTALLY.DBF").size();
  run.Form->Packtable1->Click();
  EXPECT_TRUE(run.t.Errors.empty());
  EXPECT_LT(ReadFileBytes(dir / "UPTALLY.DBF").size(), before);
  EXPECT_EQ(Remarks(dir.Path()), std::vector<std::string>{"Running"});
  // The help names the table kept from before the pack as it is on the disk (names are
  // case-sensitive here).
  EXPECT_TRUE(FileExists(dir / "UPTALLY.obf"));
  EXPECT_NE(ReadTextFile(std::string(UPTALLY_SOURCE_DIR) + "/app/UPTALLY.HLP").find("UPTALLY.obf"), std::string::npos);
}

// The remark gets a quote, a comma and a cp1252 byte. The export writes a header, ends lines with
// CRLF, quotes the field and doubles its inner quotes, and converts the byte to UTF-8. The save
// dialog is offered uptally.csv in the data folder.
TEST(MainWindow, CsvExportWritesTheRowsAsRfc4180Utf8) {
  TTempDir dir;
  TProgramRun run(dir.Path());
  run.Form->Dbf1->Last();
  run.Form->Dbf1->Edit();
  run.Form->Dbf1REMARK->SetAsString("a \"b\", \xE9");  // cp1252 e-acute
  run.Form->Dbf1->Post();
  std::string asked;
  run.t.App.SaveFileDisplay = [&](const std::string&, std::string& name) {
    asked = name;
    name = dir / "log.csv";
    return true;
  };
  run.Form->ExportasCSV1->Click();
  EXPECT_EQ(asked, dir / "uptally.csv");
  EXPECT_EQ(ReadTextFile(dir / "log.csv"),
            "Date,Time,Remark\r\n01.03.2024,08:00:00,\"a \"\"b\"\", \xC3\xA9\"\r\n");
  run.t.App.SaveFileDisplay = [&](const std::string&, std::string& name) {
    name = dir / "no-such-folder/log.csv";
    return true;
  };
  run.Form->ExportasCSV1->Click();
  // A target in a folder that does not exist gives one "Cannot write" error.
  EXPECT_EQ(run.t.Errors, std::vector<std::string>{"Uptally: Cannot write " + dir / "no-such-folder/log.csv."});
}

#include "window_test.moc"
