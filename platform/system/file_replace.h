// Replacing a whole file so that a reader, or the disk after a crash or a power cut, holds the
// old contents or the new ones, never a part: the bytes go to a new file beside the name
// (same folder, so the rename is one step), which is synced, renamed over the name, and the
// folder synced so that the rename itself survives.
//
// A symbolic link keeps pointing where it did: the file it names is the one replaced. A file
// replaced keeps its permission bits; a new one gets 0644 (readable by
// others, as the feeds and exports written through it must be).
#pragma once

#include <string>

// Raises EStreamError naming `name` and the system's reason when the file cannot be written;
// the old file is then untouched and no temporary file is left.
void ReplaceFileContents(const std::string& name, const std::string& bytes);
