/*
 * Implements the single application object. The constructor makes or adopts the QApplication,
 * registers the global Application pointer, sends unhandled dataset errors to ShowException, and
 * starts a session-end watcher whose three handlers call back into this object. Forms are kept in
 * creation order, and the first is the main form. Run shows the main form and enters the Qt loop,
 * and it sets InMessageLoop_ around the loop so that an exit() from Qt inside it becomes
 * DisplayLost. Message boxes and the save dialog go through replaceable function members. Each
 * help command reloads the help file into one viewer that is made on first use.
 */
#include "platform/forms/application.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPixmap>

#include "platform/data/errordisplay.h"
#include "platform/forms/display.h"
#include "platform/forms/form.h"
#include "platform/forms/forms_str.h"
#include "platform/forms/helpviewer.h"
#include "platform/forms/instance.h"
#include "platform/forms/qtext.h"
#include "platform/forms/sessionend.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"

TApplication* Application = nullptr;

namespace {

// Parent for modal dialogs: the main form only while it is visible, otherwise null, which gives a
// top-level dialog.
QWidget* DialogParent() {
  TForm* main = Application ? Application->MainForm() : nullptr;
  return main && main->isVisible() ? main : nullptr;
}

void ShowErrorBox(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Critical, AnsiToQString(caption), AnsiToQString(text), QMessageBox::Ok,
                  DialogParent());
  // Plain text keeps error texts that contain angle brackets from being read as rich text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool AskYesNo(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Question, AnsiToQString(caption), AnsiToQString(text),
                  QMessageBox::Ok | QMessageBox::Cancel, DialogParent());
  box.setTextFormat(Qt::PlainText);
  // Only the Ok button counts as yes; Cancel, Escape or closing the box give false.
  return box.exec() == QMessageBox::Ok;
}

bool AskSaveFileName(const std::string& caption, std::string& fileName) {
  QString chosen = QFileDialog::getSaveFileName(DialogParent(), AnsiToQString(caption), QString::fromStdString(fileName));
  // An empty result means the dialog was cancelled; fileName then keeps the suggestion.
  if (chosen.isEmpty()) return false;
  fileName = chosen.toStdString();  // file names are bytes of the system's encoding (UTF-8)
  return true;
}

// Runs at exit(): an exit while the message loop runs is Qt giving up on the display.
void ExitDuringMessageLoop() {
  // The flag is true only between the two assignments around exec() in Run, so an exit() before
  // the loop or after it returned does nothing here.
  if (Application && Application->InMessageLoop()) Application->DisplayLost();
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : ErrorDisplay(ShowErrorBox), ConfirmDisplay(AskYesNo), SaveFileDisplay(AskSaveFileName) {
  // An existing QApplication is used as it is and not owned; OwnedQApplication_ stays empty then.
  if (!QCoreApplication::instance()) {
    TDisplayFailureGuard displayFailure;
    OwnedQApplication_ = std::make_unique<QApplication>(argc, argv);
  }
  // A hidden or tray-only main window must not end the program.
  qApp->setQuitOnLastWindowClosed(false);
  // Set before any dialog can appear, since DialogParent and ExitDuringMessageLoop reach this
  // object only through the global.
  Application = this;
  // Errors that reach no caller (a dataset's reported exceptions) go to this error display.
  SetErrorDisplay([this](const std::exception& error) { ShowException(error); });
  SessionEndWatcher_ = std::make_unique<TSessionEndWatcher>(
      QCoreApplication::applicationName().toStdString(), TSessionEndWatcher::THandlers{[this] { return QueryEndSessionAllowed(); },
                                               [this] { EndSession(); }, [this] { EndSessionCancelled(); }});
}

TApplication::~TApplication() {
  // The watcher goes first so its handlers, which call into this object and the main form, cannot
  // run during teardown.
  SessionEndWatcher_.reset();
  InstanceServer_.reset();
  HelpViewer_.reset();
  // Every form's DoDestroy runs, newest first, before any form is freed; pop_back then frees them
  // in the same order, so the main form goes last.
  for (auto it = Forms_.rbegin(); it != Forms_.rend(); ++it) (*it)->DoDestroy();
  while (!Forms_.empty()) Forms_.pop_back();
  if (Application == this) {
    SetErrorDisplay({});
    Application = nullptr;
  }
}

void TApplication::SetTitle(const std::string& title) {
  Title_ = title;
  // Each call replaces the instance server, so the program is found only under its latest title.
  InstanceServer_ = std::make_unique<TInstanceServer>();
  InstanceServer_->Listen("TApplication", title, [this] {
    TForm* main = MainForm();
    if (main && (!main->isVisible() || main->isMinimized())) Restore();
    else BringToFront();
  });
}

void TApplication::SetIconXpm(const char* const* xpm) { SetIcon(QIcon(QPixmap(xpm))); }

void TApplication::SetIcon(const QIcon& icon) {
  Icon_ = icon;
  qApp->setWindowIcon(Icon_);
}

void TApplication::SetIconFiles(const std::string& pattern, const std::vector<int>& sizes) {
  QIcon icon;
  // Example: the pattern ":/app/%1x%1.png" with sizes {16, 32} adds ":/app/16x16.png" at 16x16 and
  // ":/app/32x32.png" at 32x32.
  for (int size : sizes) icon.addFile(QString::fromStdString(pattern).arg(size), QSize(size, size));
  SetIcon(icon);
}

void TApplication::SetDesktopIdentity(const std::string& desktopId, const std::string& name) {
  QGuiApplication::setDesktopFileName(QString::fromStdString(desktopId));
  // The name trays show for the icon. (A display name would be appended to window titles.)
  QGuiApplication::setApplicationName(QString::fromStdString(name));
}

std::string TApplication::ExeName() const { return QCoreApplication::applicationFilePath().toStdString(); }

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  Forms_.push_back(std::move(form));
  // DoCreate runs after the form is stored, so MainForm() already answers inside the first form's
  // OnCreate.
  Forms_.back()->DoCreate();
}

void TApplication::Run() {
  if (TForm* main = MainForm(); main && !Terminated_) {
    if (main->WindowState() == wsMinimized) Minimize();
    else main->Show();
  }
  // Checked again, because showing the main form may have led to Terminate.
  if (Terminated_) return;
  // Installed as late as possible: exit() destroys the objects made after it first, and the
  // close query needs those the program made while starting.
  static const bool exitHandlerInstalled = std::atexit(ExitDuringMessageLoop) == 0;
  (void)exitHandlerInstalled;
  InMessageLoop_ = true;
  QApplication::exec();
  InMessageLoop_ = false;
}

void TApplication::Terminate() {
  // Set first so that Run, if called afterwards, neither shows the main form nor enters the loop.
  Terminated_ = true;
  // exit(), not quit(): quit() would first send every window a close request.
  QCoreApplication::exit(0);
}

void TApplication::Minimize() {
  TForm* main = MainForm();
  if (!main || main->isMinimized()) return;
  // The minimised bit is OR'd in, so maximised or full-screen bits survive for the restore.
  main->setWindowState(main->windowState() | Qt::WindowMinimized);  // raises MainFormMinimized
}

void TApplication::MainFormMinimized() {
  if (OnMinimize) Guard(OnMinimize);
}

void TApplication::Restore() {
  TForm* main = MainForm();
  if (!main) return;
  main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
  main->show();
  BringToFront();
}

void TApplication::BringToFront() {
  if (TForm* main = MainForm()) {
    main->raise();
    main->activateWindow();
  }
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::ShowException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error)) return;  // the silent exception
  std::string text = error.what();
  // Example: "Disk full" is shown as "Disk full."; "Done." and an empty text stay as they are.
  if (!text.empty() && text.back() != '.') text += '.';
  if (ErrorDisplay) ErrorDisplay(Title_, text);
}

bool TApplication::Guard(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& error) {
    ShowException(error);
    return false;
  }
}

bool TApplication::Confirm(const std::string& text) { return ConfirmDisplay && ConfirmDisplay(Title_, text); }

std::string TApplication::HelpFileName() const {
  if (HelpFile.empty()) return std::string();
  // Example: with HelpFile "app.hlp" the name is ProgramFolder() followed by "app.hlp"; a HelpFile
  // that begins with the path delimiter is used as it is.
  std::string name = HelpFile[0] == kPathDelimiter ? HelpFile : ProgramFolder() + HelpFile;
  std::string existing = FindExistingFile(name);
  return existing.empty() ? name : existing;
}

bool TApplication::LoadHelp() {
  const std::string name = HelpFileName();
  // The file is checked and read on every help request except HELP_QUIT.
  if (name.empty() || !FileExists(name)) {
    ShowException(Exception(Format(FormsStr::HelpFileMissing, HelpFile.c_str())));
    return false;
  }
  return Guard([&] {
    THelpFile file;
    try {
      file = THelpFile::Load(name);
    } catch (const Exception& error) {
      // A load failure is rewrapped with the help file's name; other exception types reach Guard
      // unchanged.
      throw Exception(Format(FormsStr::HelpFileDamaged, HelpFile.c_str(), error.what()));
    }
    if (!HelpViewer_) HelpViewer_ = std::make_unique<THelpViewer>();
    HelpViewer_->SetHelpFile(std::move(file), Title_);
  });
}

bool TApplication::HelpContext(int32_t context) { return HelpCommand(HELP_CONTEXT, context); }

bool TApplication::HelpCommand(uint32_t command, intptr_t data) {
  // HELP_QUIT never loads the file, and it succeeds even when no viewer exists.
  if (command == HELP_QUIT) {
    if (HelpViewer_) HelpViewer_->hide();
    return true;
  }
  if (!LoadHelp()) return false;
  switch (command) {
    case HELP_CONTEXT: return HelpViewer_->ShowContext(static_cast<int32_t>(data));
    case HELP_CONTENTS:
    case HELP_FINDER:
    case HELP_FORCEFILE: HelpViewer_->ShowContents(); return true;
    case HELP_COMMAND: {
      // The macro text: the caller's zero-terminated buffer (256 bytes by convention).
      const char* macro = reinterpret_cast<const char*>(data);
      // The 9 bytes compared include the terminating zero, so only exactly "SEARCH()" opens the
      // search; "SEARCH(x)" gives false.
      if (macro && std::strncmp(macro, "SEARCH()", 9) == 0) {
        HelpViewer_->ShowSearch();
        return true;
      }
      return false;
    }
    default: return false;
  }
}

bool TApplication::QueryEndSessionAllowed() {
  TForm* main = MainForm();
  return !main || main->CloseQuery();
}

bool TApplication::SessionEndQueried() const { return SessionEndWatcher_ && SessionEndWatcher_->QueryDone(); }

void TApplication::EndSession() {
  SessionEnding_ = true;
  Terminate();
}

void TApplication::DisplayLost() {
  InMessageLoop_ = false;
  SessionEnding_ = true;
  // No window can show anything any more.
  ErrorDisplay = [](const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  };
  // The answer is ignored because the display is gone; any errors the close query raises now go to
  // standard error.
  QueryEndSessionAllowed();
}

void TApplication::EndSessionCancelled() {
  TForm* main = MainForm();
  if (main && main->OnCloseCancelled) Guard(main->OnCloseCancelled);
}
