/*
 * Handles file names as strings split at kPathDelimiter and wraps a few POSIX file calls.
 * ExtractFilePath keeps the trailing delimiter, so folder plus name rebuilds the path, and
 * ChangeFileExt and FindExistingFile rely on that split. ExpandFileName makes a name absolute
 * against the working directory and folds it as text, without consulting the file system.
 * ProgramDataFolder chooses between the program's own folder and a folder under the user's data
 * home.
 */
#include "platform/system/paths.h"

#include "platform/system/datafolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

bool FileExists(const std::string& name) {
  struct stat st {};
  // An empty name is refused before stat, and a directory never counts as a file.
  return !name.empty() && stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string FindExistingFile(const std::string& name) {
  if (FileExists(name)) return name;
  std::string folder = ExtractFilePath(name);
  std::string base = ExtractFileName(name);
  if (base.empty()) return std::string();
  // Falls back to a case-insensitive scan of the folder and takes the first matching entry that is
  // not a directory; a name ending in the delimiter has no base and finds nothing.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::string();
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, base.c_str()) == 0 && FileExists(folder + entry->d_name)) {
      found = folder + entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string ExtractFilePath(const std::string& name) {
  size_t slash = name.rfind(kPathDelimiter);
  // "/a/b.dbf" gives "/a/"; a name without a delimiter gives an empty string.
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& name) {
  size_t slash = name.rfind(kPathDelimiter);
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& name) {
  std::string base = ExtractFileName(name);
  size_t dot = base.rfind('.');
  // Only the base name is searched, so a dot in a folder name is ignored; "x.tar.gz" gives ".gz",
  // with the dot.
  return dot == std::string::npos ? std::string() : base.substr(dot);
}

std::string ChangeFileExt(const std::string& name, const std::string& extension) {
  std::string folder = ExtractFilePath(name);
  std::string base = ExtractFileName(name);
  size_t dot = base.rfind('.');
  // Only the last extension is cut: "x.tar.gz" with ".bak" gives "x.tar.bak".
  if (dot != std::string::npos) base.resize(dot);
  return folder + base + extension;
}

std::string ExpandFileName(const std::string& name) {
  std::string full = name;
  if (full.empty() || full[0] != kPathDelimiter) {
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size()) != nullptr) full = std::string(cwd.data()) + "/" + full;
  }
  // Fold "." and ".." and repeated delimiters.
  std::vector<std::string> parts;
  size_t start = 0;
  // Runs until start passes the end, so the part after the last delimiter is taken; "/a/./b/../c"
  // yields the parts a and c, giving "/a/c", and a ".." at the root is dropped.
  while (start <= full.size()) {
    size_t end = full.find(kPathDelimiter, start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  if (out.empty()) out.push_back(kPathDelimiter);
  // A trailing delimiter in the input is kept, so "/a/b/" stays "/a/b/".
  if (full.back() == kPathDelimiter && out.back() != kPathDelimiter) out += kPathDelimiter;
  return out;
}

bool DeleteFileNamed(const std::string& name) { return ::unlink(name.c_str()) == 0; }

bool RenameFileNamed(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // readlink writes no terminating null, so n bounds the string; when the link cannot be read,
  // "./" is returned.
  if (n <= 0) return "./";
  return ExtractFilePath(std::string(buffer.data(), static_cast<size_t>(n)));
}

bool SyncFileNamed(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Opens the file read-only only to flush its data to disk with fdatasync.
  bool ok = ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string ProgramDataFolder(const std::string& name) {
  std::string own = ProgramFolder();
  // The program's own folder is used only when InstalledDataFolder returns an empty name and the
  // folder is writable; otherwise a folder under UserDataHome is created and returned with a
  // trailing delimiter.
  if (InstalledDataFolder(name, own).empty() && CanWriteFile(own)) return own;
  const std::string folder = UserDataHome() + "/" + name;
  MakeFolders(folder);
  return folder + "/";
}
