// File names and files: existence with the case-insensitive fallback, name parts, deleting
// and renaming, and the program's own folder. The path delimiter is '/'.
#pragma once

#include <string>

inline constexpr char kPathDelimiter = '/';

bool FileExists(const std::string& name);
// The name of an existing file: `name` itself when it exists, otherwise the one entry of its
// folder whose name matches it without regard to case (the first in directory order when
// several do); empty when there is none.
std::string FindExistingFile(const std::string& name);

// "dir/base.ext" -> "dir/" ; "base.ext" -> "".
std::string ExtractFilePath(const std::string& name);
// "dir/base.ext" -> "base.ext".
std::string ExtractFileName(const std::string& name);
// The extension with its dot ("" when there is none).
std::string ExtractFileExt(const std::string& name);
// Replaces (or adds) the extension; `extension` includes the dot.
std::string ChangeFileExt(const std::string& name, const std::string& extension);
// An absolute, normalised form of the name ('.' and '..' folded), against the working folder.
std::string ExpandFileName(const std::string& name);

// Both return whether they succeeded; neither raises.
bool DeleteFileNamed(const std::string& name);
bool RenameFileNamed(const std::string& from, const std::string& to);

// The folder of the running program, ending in '/'.
std::string ProgramFolder();

// Waits until what was written to the file (through any descriptor or mapping) is on the
// disk; false when the file cannot be opened or the disk refused.
bool SyncFileNamed(const std::string& name);

// Where a program keeps the files it writes beside itself: $XDG_DATA_HOME/<name> (default
// ~/.local/share/<name>, made for this user when missing) for an installed program (see
// datafolders.h) or one whose folder cannot be written; else its own folder. Ends in '/'.
std::string ProgramDataFolder(const std::string& name);
