#include "app/uptally_desktop.h"

#include <QGuiApplication>

#include "app/uptally_str.h"
#include "platform/forms/application.h"
#include "platform/system/datafolders.h"
#include "platform/system/paths.h"

QIcon UptallyIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/uptally/icons/%1x%1.png").arg(size), QSize(size, size));
  return icon;
}

std::string UptallyHelpFile() {
  const std::string installed = InstalledDataFolder(UptallyStr::DataName, ProgramFolder());
  return installed.empty() ? std::string(UptallyStr::HelpFile) : installed + UptallyStr::HelpFile;
}

void SetUpDesktopProgram(TApplication& application) {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(UptallyStr::DesktopId));
  // The name trays show for the icon. (A display name would be appended to window titles.)
  QGuiApplication::setApplicationName(QString::fromLatin1(UptallyStr::Title));
  application.SetIcon(UptallyIcon());
  application.HelpFile = UptallyHelpFile();
}
