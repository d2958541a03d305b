// Uptally: a logbook of when this computer was in use.
//
// With arguments it answers from the log on the command line (statistics, days, export, help,
// version) and ends, without a display, a window or the running logbook. Without arguments a
// second start finds the first through its title, asks it to come back and ends without
// touching the table; the first creates its main window and runs until it is ended.
#include <cstdio>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/uptally1.h"
#include "app/logfolder.h"
#include "app/uptally_desktop.h"
#include "app/uptally_str.h"
#include "platform/forms/application.h"
#include "platform/forms/display.h"
#include "platform/forms/instance.h"
#include "platform/system/exceptions.h"

namespace {

int AnswerCommandLine(int argc, char** argv) {
  TCommandLineEnvironment environment;
  try {
    environment.LogFolder = LogFolderForReading();
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::string out, err;
  const int status = RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), environment, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (IsCommandLine(argc, argv)) return AnswerCommandLine(argc, argv);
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
