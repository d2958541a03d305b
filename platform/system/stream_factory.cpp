#include "platform/system/stream_factory.h"

#include "platform/system/memory_stream.h"

namespace {
TStreamFactory& InstalledFactory() {
  static TStreamFactory factory;
  return factory;
}
}  // namespace

std::unique_ptr<TStream> DefaultStream(const std::string& name, TFileMode mode, TShareMode share) {
  if (name.empty()) return std::make_unique<TMemoryStream>();
  return std::make_unique<TFileStream>(name, mode, share);
}

std::unique_ptr<TStream> OpenFileStream(const std::string& name, TFileMode mode, TShareMode share) {
  if (InstalledFactory()) return InstalledFactory()(name, mode, share);
  return DefaultStream(name, mode, share);
}

std::unique_ptr<TStream> OpenMemoryStream() {
  if (InstalledFactory()) return InstalledFactory()(std::string(), TFileMode::fmCreate, TShareMode::shDenyWrite);
  return DefaultStream(std::string(), TFileMode::fmCreate, TShareMode::shDenyWrite);
}

void TEST_SetStreamFactory(TStreamFactory factory) { InstalledFactory() = std::move(factory); }
