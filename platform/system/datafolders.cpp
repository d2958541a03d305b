/*
 * Finds the installed program's shared data folder and the XDG user and system folders from
 * environment variables, falling back to defaults when a variable is unset or relative. Tests and
 * creates folders through POSIX stat, access and mkdir.
 */
#include "platform/system/datafolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/system/paths.h"

namespace {

// An unset or relative value counts as absent and gives an empty string.
std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? std::string(value) : std::string();
}

// Without an absolute $HOME, /tmp is used as the home folder.
std::string Home() {
  std::string home = AbsoluteVariable("HOME");
  return home.empty() ? std::string("/tmp") : home;
}

std::string WithoutTrailingDelimiter(std::string folder) {
  while (folder.size() > 1 && folder.back() == kPathDelimiter) folder.pop_back();
  return folder;
}

}  // namespace

std::string InstalledDataFolder(const std::string& name, const std::string& programFolder) {
  const std::string folder = WithoutTrailingDelimiter(programFolder);
  if (ExtractFileName(folder) != "bin") return std::string();
  const std::string shared = ExtractFilePath(folder) + "share/" + name;
  return DirectoryExists(shared) ? shared + kPathDelimiter : std::string();
}

std::string UserDataHome() {
  std::string data = AbsoluteVariable("XDG_DATA_HOME");
  return WithoutTrailingDelimiter(data.empty() ? Home() + "/.local/share" : data);
}

std::string UserConfigHome() {
  std::string config = AbsoluteVariable("XDG_CONFIG_HOME");
  return WithoutTrailingDelimiter(config.empty() ? Home() + "/.config" : config);
}

std::vector<std::string> SystemConfigFolders() {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string list = dirs && dirs[0] ? dirs : "/etc/xdg";
  std::vector<std::string> folders;
  size_t start = 0;
  // Splits on ':', including the piece after the last colon; empty and relative pieces are
  // dropped, so "/a::b:/c/" gives /a and /c.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    if (!folder.empty() && folder[0] == kPathDelimiter) folders.push_back(WithoutTrailingDelimiter(folder));
    start = end + 1;
  }
  return folders;
}

bool DirectoryExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanReadFile(const std::string& name) { return ::access(name.c_str(), R_OK) == 0; }

bool CanWriteFile(const std::string& name) { return ::access(name.c_str(), W_OK) == 0; }

int MakeFolders(const std::string& folder) {
  const std::string path = WithoutTrailingDelimiter(folder);
  // Creates each prefix in turn, starting after a leading '/': for /x/y it makes /x, then /x/y. A
  // folder that already exists (EEXIST) is passed over.
  for (size_t slash = path.find(kPathDelimiter, 1); ; slash = path.find(kPathDelimiter, slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  // A plain file with the folder's own name also makes mkdir report EEXIST, so this final check
  // turns that case into ENOTDIR.
  return DirectoryExists(path) ? 0 : ENOTDIR;
}
