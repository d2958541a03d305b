/*
 * Registers the program with the desktop: id and title, icons in eight sizes from 16 to 256
 * pixels, and the help file's path.
 */
#include "app/uptally_desktop.h"

#include "app/uptally_str.h"
#include "platform/forms/application.h"
#include "platform/system/datafolders.h"
#include "platform/system/paths.h"

std::string UptallyHelpFile() {
  const std::string installed = InstalledDataFolder(UptallyStr::DataName, ProgramFolder());
  // An empty folder result falls back to the bare file name.
  return installed.empty() ? std::string(UptallyStr::HelpFile) : installed + UptallyStr::HelpFile;
}

void SetUpDesktopProgram(TApplication& application) {
  application.SetDesktopIdentity(UptallyStr::DesktopId, UptallyStr::Title);
  application.SetIconFiles(":/uptally/icons/%1x%1.png", {16, 22, 24, 32, 48, 64, 128, 256});
  application.HelpFile = UptallyHelpFile();
}
