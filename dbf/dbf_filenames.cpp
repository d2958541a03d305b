/*
 * Derives a table's related file names from its own name through the path helpers, and compares
 * extensions without regard to case.
 */
#include "dbf/dbf_filenames.h"

#include <strings.h>

#include "platform/system/paths.h"

std::string TableFileWith(const std::string& table, const char* extension) { return ChangeFileExt(table, extension); }

std::string StagingFileName(const std::string& name) {
  return ExtractFilePath(name) + "." + ExtractFileName(name) + ".new";
}

bool HasFileExtension(const std::string& name, const char* extension) {
  return strcasecmp(ExtractFileExt(name).c_str(), extension) == 0;
}
