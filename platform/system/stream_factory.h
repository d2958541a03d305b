// Where the engine gets its streams. Files are opened through OpenFileStream and in-memory
// storage through OpenMemoryStream; tests may install a factory that wraps them (for example
// in a TFaultStream) with TEST_SetStreamFactory.
#pragma once

#include <functional>
#include <memory>

#include "platform/system/file_stream.h"

// name is empty for a memory stream.
using TStreamFactory =
    std::function<std::unique_ptr<TStream>(const std::string& name, TFileMode mode, TShareMode share)>;

std::unique_ptr<TStream> OpenFileStream(const std::string& name, TFileMode mode, TShareMode share);
std::unique_ptr<TStream> OpenMemoryStream();

// Test hook: every later stream comes from `factory`; an empty function restores the default.
void TEST_SetStreamFactory(TStreamFactory factory);
// The default construction, for factories that wrap it.
std::unique_ptr<TStream> DefaultStream(const std::string& name, TFileMode mode, TShareMode share);
