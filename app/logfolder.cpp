#include "app/logfolder.h"

#include <cstring>

#include "app/uptally_str.h"
#include "platform/system/datafolders.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"

namespace {

// The folder when a log in it can be used; raises when a log is there that cannot.
std::string CheckLogIn(const std::string& folder, const TLogFolderProbe& probe) {
  const std::string table = FindExistingFile(folder + UptallyStr::TableName);
  if (table.empty()) return folder;
  if (!probe.CanRead(table)) throw Exception(Format(UptallyStr::LogNotReadable, table.c_str(), table.c_str()));
  if (!probe.CanWrite(table) || !probe.CanWrite(folder))
    throw Exception(Format(UptallyStr::LogNotWritable, table.c_str(), probe.UserDataFolder.c_str()));
  return folder;
}

std::string UserFolder(const TLogFolderProbe& probe) {
  if (const int error = probe.MakeFolder(probe.UserDataFolder); error != 0)
    throw Exception(Format(UptallyStr::LogFolderNotMade, probe.UserDataFolder.c_str(), std::strerror(error)));
  return CheckLogIn(probe.UserDataFolder, probe);
}

}  // namespace

std::string ChooseLogFolder(const TLogFolderProbe& probe) {
  if (!probe.InstalledData.empty()) return UserFolder(probe);
  // A log beside the program is the user's log, even where the folder cannot be written now.
  if (!FindExistingFile(probe.ProgramFolder + UptallyStr::TableName).empty()) return CheckLogIn(probe.ProgramFolder, probe);
  return probe.CanWrite(probe.ProgramFolder) ? probe.ProgramFolder : UserFolder(probe);
}

namespace {

TLogFolderProbe RealProbe() {
  TLogFolderProbe probe;
  probe.ProgramFolder = ProgramFolder();
  probe.InstalledData = InstalledDataFolder(UptallyStr::DataName, probe.ProgramFolder);
  probe.UserDataFolder = UserDataHome() + "/" + UptallyStr::DataName + "/";
  probe.CanRead = CanReadFile;
  probe.CanWrite = CanWriteFile;
  probe.MakeFolder = MakeFolders;
  return probe;
}

}  // namespace

std::string LogFolder() { return ChooseLogFolder(RealProbe()); }

std::string LogFolderForReading() {
  TLogFolderProbe probe = RealProbe();
  // Reading makes nothing and needs no write access to the log; where a program that cannot
  // write its own folder keeps the log still depends on whether it can write that folder.
  probe.CanWrite = [](const std::string& path) { return path.empty() || path.back() != '/' || CanWriteFile(path); };
  probe.MakeFolder = [](const std::string&) { return 0; };
  return ChooseLogFolder(probe);
}
