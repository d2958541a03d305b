// A file system for tests that tell which files a table worked on: the operating system's
// files, with the name of every stream opened.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/system/paths.h"
#include "platform/system/stream_factory.h"

struct TRecordingFiles : TFileSystem {
  std::vector<std::string> Opened;  // file names without folder, in order
  std::unique_ptr<TStream> OpenStream(const std::string& name, TFileMode mode, TShareMode share) override {
    Opened.push_back(ExtractFileName(name));
    return TFileSystem::OpenStream(name, mode, share);
  }
  // Whether a stream was opened on a file whose name holds `part`.
  bool OpenedAny(const std::string& part) const {
    for (const std::string& name : Opened)
      if (name.find(part) != std::string::npos) return true;
    return false;
  }
};
