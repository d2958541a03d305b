/*
 * Reads and writes the desktop autostart entry of a desktop id. AutostartEnabled looks first at
 * the user's file and only falls back to the first system folder holding one. SetAutostart either
 * deletes the user's file, when no system entry exists to mask, or writes a complete entry whose
 * Hidden key is the opposite of `enabled`. The program path passes through two layers of escaping
 * before it reaches Exec: argument quoting, then string-value escaping.
 */
#include "app/autostart.h"

#include <cerrno>
#include <cstring>

#include "app/uptally_str.h"
#include "platform/forms/inifiles.h"
#include "platform/system/datafolders.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"

namespace {

constexpr const char* kSection = "Desktop Entry";

// Folders are searched in SystemConfigFolders order and the first existing file wins; an empty
// string means no folder has one.
std::string SystemEntry(const std::string& id) {
  for (const std::string& folder : SystemConfigFolders()) {
    const std::string name = folder + "/autostart/" + id + ".desktop";
    if (FileExists(name)) return name;
  }
  return std::string();
}

// A string value of a desktop entry: its backslashes escaped.
std::string DesktopStringValue(const std::string& text) {
  std::string value;
  // For example, `a\b` becomes `a\\b`.
  for (char c : text) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return value;
}

bool EntryStarts(const std::string& fileName) {
  // A missing Hidden key counts as starting; only the exact text "true" hides the entry.
  return FileExists(fileName) && TIniFile(fileName).ReadString(kSection, "Hidden", "false") != "true";
}

}  // namespace

std::string AutostartFileName(const std::string& id) { return UserConfigHome() + "/autostart/" + id + ".desktop"; }

bool AutostartEnabled(const std::string& id) {
  const std::string own = AutostartFileName(id);
  // An existing user file decides alone, even when a system entry also exists.
  if (FileExists(own)) return EntryStarts(own);
  const std::string system = SystemEntry(id);
  return !system.empty() && EntryStarts(system);
}

std::string DesktopExecArgument(const std::string& program) {
  std::string argument;
  bool quote = false;
  for (char c : program) {
    // Any of these characters forces the whole argument into double quotes.
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c)) quote = true;
    // Inside the quotes, these four characters need a backslash.
    if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
    // Exec field codes begin with '%', so a literal percent is doubled.
    argument += c == '%' ? std::string("%%") : std::string(1, c);
  }
  if (quote) argument = "\"" + argument + "\"";
  // Example: `a\b` becomes `"a\\b"` here, then `"a\\\\b"` in the file.
  return DesktopStringValue(argument);
}

void SetAutostart(const std::string& id, bool enabled, const std::string& program) {
  const std::string fileName = AutostartFileName(id);
  // A system entry can only be switched off by a user file with Hidden=true, so deleting is enough
  // only when there is none.
  if (!enabled && SystemEntry(id).empty()) {
    if (FileExists(fileName) && !DeleteFileNamed(fileName))
      throw Exception(Format(UptallyStr::AutostartNotRemoved, fileName.c_str(), std::strerror(errno)));
    return;
  }
  const std::string folder = ExtractFilePath(fileName);
  if (const int error = MakeFolders(folder); error != 0)
    throw Exception(Format(UptallyStr::FolderNotMade, folder.c_str(), std::strerror(error)));
  TIniFile entry(fileName);
  entry.BeginUpdate();
  entry.WriteString(kSection, "Type", "Application");
  entry.WriteString(kSection, "Name", UptallyStr::Title);
  entry.WriteString(kSection, "Comment", UptallyStr::AutostartComment);
  entry.WriteString(kSection, "Exec", DesktopExecArgument(program));
  entry.WriteString(kSection, "TryExec", DesktopStringValue(program));
  entry.WriteString(kSection, "Icon", id);
  entry.WriteString(kSection, "Terminal", "false");
  // The GNOME key and Hidden are both written so that either kind of session reads the same
  // choice.
  entry.WriteString(kSection, "X-GNOME-Autostart-enabled", enabled ? "true" : "false");
  entry.WriteString(kSection, "Hidden", enabled ? "false" : "true");
  entry.UpdateFile();
}
