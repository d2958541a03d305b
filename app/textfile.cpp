#include "app/textfile.h"

#include <cstdio>

#include "platform/system/paths.h"

bool ReplaceFileText(const std::string& fileName, const std::string& text) {
  const std::string partial = fileName + ".part";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  bool ok = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out) ok = std::fclose(out) == 0 && ok;
  if (ok && RenameFileNamed(partial, fileName)) return true;
  DeleteFileNamed(partial);
  return false;
}
