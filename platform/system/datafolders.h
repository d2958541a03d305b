// Where a program's files live beyond its own folder: the shared data of an installed program,
// the user's data and configuration folders (the XDG base directories), and whether the user
// may read or write a file.
//
// An installed program is known by its layout, not by whether its folder can be written (root
// can write /usr/bin): its folder is <prefix>/bin/ and <prefix>/share/<name>/ exists beside it,
// as `cmake --install` and the Debian package lay it out.
#pragma once

#include <string>
#include <vector>

// <prefix>/share/<name>/ when `programFolder` (ending in '/') is <prefix>/bin/ and that folder
// exists; "" for a program run from a folder of its own (a build tree, a copied folder).
std::string InstalledDataFolder(const std::string& name, const std::string& programFolder);

// $XDG_DATA_HOME, else ~/.local/share (relative values are ignored, as the standard asks);
// $XDG_CONFIG_HOME, else ~/.config. Neither ends in '/'.
std::string UserDataHome();
std::string UserConfigHome();
// $XDG_CONFIG_DIRS, else /etc/xdg: the system's configuration folders, most important first.
std::vector<std::string> SystemConfigFolders();

bool DirectoryExists(const std::string& name);
// Whether the user running the program may read / write the file or folder.
bool CanReadFile(const std::string& name);
bool CanWriteFile(const std::string& name);
// Makes the folder and every missing folder above it, for this user only (mode 0700); 0 when
// it exists afterwards, else the error number.
int MakeFolders(const std::string& folder);
