#include "platform/system/file_replace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/exceptions.h"
#include "platform/system/paths.h"

namespace {

[[noreturn]] void RaiseCannotReplace(const std::string& name, int error) {
  throw EStreamError("Cannot write " + name + ": " + std::strerror(error));
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file a name stands for: through a symbolic link to its target.
std::string RealTarget(const std::string& name) {
  std::string target = name;
  if (char* real = ::realpath(name.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  return target;
}

void SyncFolderOf(const std::string& file) {
  const std::string folder = ExtractFilePath(file);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

void ReplaceFileContents(const std::string& name, const std::string& bytes) {
  const std::string target = RealTarget(name);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && ::access(target.c_str(), W_OK) != 0) RaiseCannotReplace(name, errno);

  const std::string pattern = target + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) RaiseCannotReplace(name, errno);
  const mode_t mode = exists ? (old.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.data(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.data());
    RaiseCannotReplace(name, error);
  }
  SyncFolderOf(target);
}
