/*
 * Writes the whole text with ReplaceFileContents and reports a stream error as false instead of
 * throwing.
 */
#include "app/textfile.h"

#include "platform/system/exceptions.h"
#include "platform/system/file_replace.h"

bool ReplaceFileText(const std::string& fileName, const std::string& text) {
  try {
    ReplaceFileContents(fileName, text);
    return true;
  } catch (const EStreamError&) {
    return false;
  }
}
