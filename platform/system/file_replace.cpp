#include "platform/system/file_replace.h"

#include <algorithm>
#include <memory>

#include "platform/system/exceptions.h"
#include "platform/system/paths.h"

std::string ReplacementFileName(const std::string& name) { return name + ".tmp"; }

void ReplaceFile(TFileSystem& fileSystem, const std::string& name, const TWriteContents& write, bool* renamed) {
  if (renamed) *renamed = false;
  const std::string target = fileSystem.LinkTarget(name);
  const std::string temporary = ReplacementFileName(target);
  std::unique_ptr<TStream> stream;
  // Writing denied to others: a second replace of the same file at the same time fails on
  // opening instead of mixing its bytes into these (and leaves this file alone).
  stream = fileSystem.OpenStream(temporary, TFileMode::fmCreate, TShareMode::shDenyWrite);
  try {
    fileSystem.TakePermissions(target, temporary);
    stream->SetSize(0);
    write(*stream);
    stream->Sync();
    stream.reset();
    fileSystem.RenameFile(temporary, target);
  } catch (...) {
    stream.reset();
    try {
      fileSystem.RemoveFile(temporary);
    } catch (const Exception&) {
      // A file left beside is taken over by the next replace; the first failure is reported.
    }
    throw;
  }
  if (renamed) *renamed = true;
  fileSystem.SyncFolder(ExtractFilePath(target));
}

void MoveFileOver(TFileSystem& fileSystem, const std::string& from, const std::string& to) {
  fileSystem.RenameFile(from, to);
  fileSystem.SyncFolder(ExtractFilePath(to));
}

void ReplaceFileContents(const std::string& name, const std::string& bytes) {
  try {
    ReplaceFile(FileSystem(), name, [&](TStream& stream) {
      for (size_t done = 0; done < bytes.size();) {
        const size_t chunk = std::min<size_t>(bytes.size() - done, 1 << 30);
        stream.WriteAt(static_cast<int64_t>(done), bytes.data() + done, static_cast<int32_t>(chunk));
        done += chunk;
      }
    });
  } catch (const Exception& error) {
    throw EStreamError("Cannot write " + name + ": " + error.what());
  }
}
