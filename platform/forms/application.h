// TApplication: the one application object of a program with windows.
//
// It starts the run time (the QApplication), owns the forms it creates (the first one is
// the main form), runs the message loop until Terminate, carries the title, the help file and
// the icon, minimises and restores the program, shows errors that reach an event handler,
// makes the program findable by a second start once its title is set, and ends the program
// when the desktop session ends.
//
// Invariants:
//  1. At most one TApplication exists at a time; the global `Application` points to it.
//  2. Forms are destroyed in the reverse order of their creation, each after its OnDestroy
//     ran, when the application object is destroyed.
//  3. The error and confirmation displays are replaceable (tests record what would be shown);
//     by default they are modal message boxes owned by the main form.
//  4. A program that Qt ends with exit() while the message loop runs (it does so when the
//     display connection breaks: "The X11 connection broke") first gets the end of the
//     session: the main form's close query runs, its errors go to standard error.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>

class QApplication;
class TForm;
class THelpViewer;
class TInstanceServer;
class TSessionEndWatcher;

using TNotifyEvent = std::function<void()>;

// The help commands the application passes to its help viewer (the platform's numbers).
enum THelpCommand : uint32_t {
  HELP_CONTEXT = 1,     // data: context number
  HELP_QUIT = 2,        // close the help window
  HELP_CONTENTS = 3,    // the contents topic
  HELP_FORCEFILE = 9,   // make sure the help file is shown
  HELP_FINDER = 11,     // the contents list
  HELP_COMMAND = 0x102  // data: a zero-terminated macro text; "SEARCH()" opens the search
};

class TApplication {
 public:
  // Starts the run time; makes the QApplication from argc/argv when none exists yet.
  TApplication(int& argc, char** argv);
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  ~TApplication();

  const std::string& Title() const { return Title_; }
  // Sets the title; from then on a second start of the program finds this one under it.
  void SetTitle(const std::string& title);
  std::string HelpFile;
  const QIcon& Icon() const { return Icon_; }
  // The program's icon from an XPM image (the text lines of the image, as an array).
  void SetIconXpm(const char* const* xpm);
  // The program's icon, for its windows and its tray icon.
  void SetIcon(const QIcon& icon);
  // The program's icon from one image file per size: `pattern` names each file with %1 for
  // the size in pixels (a resource path such as ":/name/%1x%1.png").
  void SetIconFiles(const std::string& pattern, const std::vector<int>& sizes);
  // The desktop-entry id that desktops and trays match the program's windows to, and the
  // program's name as trays show it.
  void SetDesktopIdentity(const std::string& desktopId, const std::string& name);
  // The path of the running program file.
  std::string ExeName() const;

  // Makes a form of class F; `form` is set before the form's OnCreate runs. F is made with
  // (TApplication&); the first form made becomes the main form.
  template <class F>
  void CreateForm(F*& form) {
    auto made = std::make_unique<F>(*this);
    form = made.get();
    AddForm(std::move(made));
  }
  TForm* MainForm() const { return Forms_.empty() ? nullptr : Forms_.front().get(); }

  // Shows the main form (minimised when its state says so) and processes messages until
  // Terminate is called.
  void Run();
  // Ends the message loop; no close query runs.
  void Terminate();
  bool Terminated() const { return Terminated_; }
  // Minimises the main form and calls OnMinimize (the form's own minimise does the same).
  void Minimize();
  // Shows the main form again when it was minimised or hidden.
  void Restore();
  void BringToFront();
  void ProcessMessages();

  // Help on the help file, relative to the program's folder unless absolute. False when the
  // help could not be shown (the reason has been displayed).
  bool HelpContext(int32_t context);
  bool HelpCommand(uint32_t command, intptr_t data);
  THelpViewer* HelpViewer() const { return HelpViewer_.get(); }

  // The error display: the error's text (a period added when missing), the title as caption.
  void ShowException(const std::exception& error);
  // Runs an event handler; an error it raises is displayed and false returned.
  bool Guard(const std::function<void()>& handler);
  // Asks a yes/no question captioned with the title.
  bool Confirm(const std::string& text);

  TNotifyEvent OnMinimize;
  std::function<void(const std::string& caption, const std::string& text)> ErrorDisplay;
  std::function<bool(const std::string& caption, const std::string& text)> ConfirmDisplay;
  // Asks for the name of a file to write (`fileName` holds the suggestion); false: cancelled.
  std::function<bool(const std::string& caption, std::string& fileName)> SaveFileDisplay;

  // Called by the main form when it became minimised (by the user or by Minimize).
  void MainFormMinimized();
  // The end of the desktop session (TSessionEndWatcher): the main form's close query runs,
  // then the program halts (OnDestroy runs, OnClose does not); a session end that is called
  // off raises the main form's OnCloseCancelled.
  bool SessionEnding() const { return SessionEnding_; }
  // Whether the close query of a session end ran and the end has not been called off.
  bool SessionEndQueried() const;
  bool QueryEndSessionAllowed();
  void EndSession();
  void EndSessionCancelled();
  // The display went away under the running program (see invariant 4).
  void DisplayLost();
  bool InMessageLoop() const { return InMessageLoop_; }
  TSessionEndWatcher* SessionEndWatcher() const { return SessionEndWatcher_.get(); }

 private:
  void AddForm(std::unique_ptr<TForm> form);
  std::string HelpFileName() const;
  bool LoadHelp();

  std::unique_ptr<QApplication> OwnedQApplication_;
  std::string Title_;
  QIcon Icon_;
  std::vector<std::unique_ptr<TForm>> Forms_;
  bool Terminated_ = false;
  bool SessionEnding_ = false;
  bool InMessageLoop_ = false;
  std::unique_ptr<THelpViewer> HelpViewer_;
  std::unique_ptr<TInstanceServer> InstanceServer_;
  std::unique_ptr<TSessionEndWatcher> SessionEndWatcher_;
};

// The one application object (null when there is none).
extern TApplication* Application;
