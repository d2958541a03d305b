// Where the log table UPTALLY.DBF and the settings file uptally.ini live.
//
// An installed program (bin/ beside share/uptally) keeps them in the user's data folder,
// $XDG_DATA_HOME/uptally (default ~/.local/share/uptally), whoever runs it. A program run
// from a folder of its own keeps them beside itself when it can write there, and in the user's
// data folder when it cannot and holds no log. A log that is there but cannot be read or
// written is never replaced by a second, empty one elsewhere: the choice fails with an error
// that names the file and says what to do.
#pragma once

#include <functional>
#include <string>

// What the choice looks at; LogFolder() passes the real ones, tests their own.
struct TLogFolderProbe {
  std::string ProgramFolder;    // ends in '/'
  std::string InstalledData;    // share/uptally/ of an installed program, "" otherwise
  std::string UserDataFolder;   // $XDG_DATA_HOME/uptally/
  std::function<bool(const std::string&)> CanRead, CanWrite;
  // Makes the user's data folder; 0 or the error number.
  std::function<int(const std::string&)> MakeFolder;
};

// The folder (ending in '/') for the log and the settings; raises Exception naming the file
// that stands in the way.
std::string ChooseLogFolder(const TLogFolderProbe& probe);
// ChooseLogFolder for this program as it runs.
std::string LogFolder();
// The folder where the command line reads the log: as LogFolder(), but nothing is made and a
// log that can be read but not written is still the log.
std::string LogFolderForReading();
