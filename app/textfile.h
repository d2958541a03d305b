// Writing a whole file so that readers see the old one or the new one, never a part: the text
// goes to a file beside the final name, which is then renamed over it.
#pragma once

#include <string>

// False (and nothing left behind) when the file could not be written.
bool ReplaceFileText(const std::string& fileName, const std::string& text);
