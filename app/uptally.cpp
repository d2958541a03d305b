// Uptally: a logbook of when this computer was in use.
//
// A second start finds the first through its title, asks it to come back and ends without
// touching the table; the first creates its main window and runs until it is ended.
#include "app/uptally1.h"
#include "app/logfolder.h"
#include "app/uptally_desktop.h"
#include "app/uptally_str.h"
#include "platform/forms/application.h"
#include "platform/forms/display.h"
#include "platform/forms/instance.h"

int main(int argc, char** argv) {
  if (!RequireGraphicalSession(UptallyStr::Title)) return 1;
  TApplication application(argc, argv);
  if (SignalRunningInstance("TApplication", UptallyStr::Title)) return 0;
  application.SetTitle(UptallyStr::Title);
  SetUpDesktopProgram(application);
  // A log that is there but cannot be used is named, never replaced by a new one elsewhere.
  std::string logFolder;
  if (!application.Guard([&] { logFolder = LogFolder(); })) return 1;
  TForm1::Environment.ProgramDir = logFolder;
  TForm1* form1 = nullptr;
  application.CreateForm(form1);
  application.Run();
  return 0;
}
