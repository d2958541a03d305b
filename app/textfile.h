// Writing a whole export or feed file so that readers, and the disk after a crash, see the old
// file or the new one, never a part (see platform/system/file_replace.h).
#pragma once

#include <string>

// False (and nothing left behind) when the file could not be written.
bool ReplaceFileText(const std::string& fileName, const std::string& text);
