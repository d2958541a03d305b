/*
 * The native file system is built on POSIX calls. Streams come from DefaultStream, and the name
 * operations call stat, unlink, rename, link, realpath and chmod directly. Each failure goes
 * through RaiseFileError, which throws an EStreamError naming the operation, the file and the
 * system's error text. The one instance is a function-local static, which NativeFileSystem hands
 * out through a shared_ptr that owns nothing.
 */
#include "platform/system/stream_factory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/memory_stream.h"
#include "platform/system/paths.h"

namespace {

[[noreturn]] void RaiseFileError(const char* what, const std::string& name, int error) {
  throw EStreamError(Format("%s failed for file %s. %s", what, name.c_str(), std::strerror(error)));
}

void CopyFileContents(const std::string& from, const std::string& to) {
  TFileStream source(from, TFileMode::fmOpenRead, TShareMode::shDenyNone);
  TFileStream target(to, TFileMode::fmCreate, TShareMode::shDenyNone);
  target.CopyAllFrom(source);
  // Sync puts the copy on the disk before returning, as LinkOrCopyFile promises.
  target.Sync();
}

}  // namespace

std::unique_ptr<TStream> DefaultStream(const std::string& name, TFileMode mode, TShareMode share) {
  if (name.empty()) return std::make_unique<TMemoryStream>();
  return std::make_unique<TFileStream>(name, mode, share);
}

std::unique_ptr<TStream> TFileSystem::OpenStream(const std::string& name, TFileMode mode, TShareMode share) {
  return DefaultStream(name, mode, share);
}

std::string TFileSystem::FindFile(const std::string& name) {
  struct stat st {};
  // An empty name skips stat. ENOENT and ENOTDIR only mean the name is missing, so they fall
  // through to the case-insensitive search; any other lookup error raises.
  if (!name.empty() && stat(name.c_str(), &st) != 0 && errno != ENOENT && errno != ENOTDIR)
    RaiseFileError("Looking up", name, errno);
  return FindExistingFile(name);
}

void TFileSystem::RemoveFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) RaiseFileError("Removing", name, errno);
}

void TFileSystem::RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) RaiseFileError("Renaming", from + " to " + to, errno);
}

void TFileSystem::LinkOrCopyFile(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return;
  int error = errno;
  // These errors (not permitted, different devices, too many links, unsupported) mean the pair
  // cannot be linked, so the contents are copied instead; any other error raises.
  if (error != EPERM && error != EXDEV && error != EMLINK && error != ENOTSUP) RaiseFileError("Linking", from + " to " + to, error);
  CopyFileContents(from, to);
}

bool TFileSystem::SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

TFileIdentity TFileSystem::IdentityOf(const std::string& name) {
  struct stat st {};
  if (name.empty() || stat(name.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

void TFileSystem::SyncFolder(const std::string& folder) {
  std::string name = folder.empty() ? std::string(".") : folder;
  int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseFileError("Opening the folder", name, errno);
  int result = ::fsync(fd);
  // errno is read before close, because close may overwrite it.
  int error = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; their renames are as durable as they get.
  if (result != 0 && error != EINVAL && error != EROFS) RaiseFileError("Syncing the folder", name, error);
}

std::string TFileSystem::LinkTarget(const std::string& name) {
  std::string target = name;
  // realpath with a null buffer returns memory from malloc, hence the free. On failure the name
  // comes back unchanged.
  if (char* real = ::realpath(name.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  return target;
}

void TFileSystem::TakePermissions(const std::string& name, const std::string& replacement) {
  struct stat old {};
  mode_t mode = 0644;
  if (::stat(name.c_str(), &old) == 0) {
    if (::access(name.c_str(), W_OK) != 0) RaiseFileError("Writing", name, errno);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type, so st_mode 0100640 becomes 0640.
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    RaiseFileError("Looking up", name, errno);
  }
  if (::chmod(replacement.c_str(), mode) != 0) RaiseFileError("Setting the permissions", replacement, errno);
}

std::shared_ptr<TFileSystem> NativeFileSystem() {
  static TFileSystem native;
  // The aliasing constructor with an empty owner gives a pointer with no control block, so nothing
  // is ever deleted.
  return std::shared_ptr<TFileSystem>(std::shared_ptr<TFileSystem>(), &native);
}

TFileSystem& FileSystem() { return *NativeFileSystem(); }
