// Replacing a whole file so that a reader, or the disk after a crash or a power cut, holds the
// old contents or the new ones, never a part or a gap. The one way every file is replaced:
//   1. the new bytes go to a file beside the name (same folder, so the rename is one step:
//      ReplacementFileName), made with the permission bits of the file it replaces;
//   2. that file is synced to the disk;
//   3. it is renamed over the name;
//   4. the folder is synced, so that the rename itself survives a power cut.
// Every step goes through a TFileSystem, so a test can fail or kill the process at each one.
//
// A symbolic link keeps pointing where it did: the file it names is the one replaced. A file
// replaced keeps its permission bits; a new one gets rw-r--r-- (readable by others, as the
// feeds and exports written through it must be). A file the process may not write is not
// replaced.
#pragma once

#include <functional>
#include <string>

#include "platform/system/stream.h"
#include "platform/system/stream_factory.h"

// Puts the new contents into the stream it is given (empty, open for writing).
using TWriteContents = std::function<void(TStream& stream)>;

// The file a replace of `name` writes before it takes the name: "<name>.tmp". A file of that
// name left by a killed process is taken over by the next replace.
std::string ReplacementFileName(const std::string& name);

// Replaces the file `name` (made when missing) with what `write` puts into the stream. Raises
// what the failing step raised; before the rename the old file is then untouched and the file
// beside it removed again. `renamed` (when given) turns true once the new file has the name:
// a failure after that (the folder's sync) leaves the new file in place.
void ReplaceFile(TFileSystem& fileSystem, const std::string& name, const TWriteContents& write,
                 bool* renamed = nullptr);

// Steps 3 and 4 for a file that is already whole and synced under the name `from`: it takes
// the name `to` (replacing a file of that name) and the folder of `to` is synced. When a
// protocol moves several files in a fixed order, each move is on the disk before the next.
void MoveFileOver(TFileSystem& fileSystem, const std::string& from, const std::string& to);

// ReplaceFile over the installed file system with `bytes`. Raises EStreamError naming `name`
// and the reason when the file cannot be replaced; the old file is then untouched and no file
// is left beside it.
void ReplaceFileContents(const std::string& name, const std::string& bytes);
