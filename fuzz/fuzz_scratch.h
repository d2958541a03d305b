// The scratch folder of a table fuzz target: made once under TMPDIR, holding the table and
// memo file of one input at a time (named t.dbf and t.dbt, the memo also as t.fpt) and
// whatever a run makes beside them; the files go before each input and, with the folder, when
// the process ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"

namespace fuzz_scratch {

inline std::string& Folder() {
  static std::string folder;
  return folder;
}

inline void RemoveFiles() {
  for (const char* ext : {".dbf", ".dbt", ".fpt", ".obf", ".obt", ".pbf", ".pbt", ".mdx", ".cdx"}) {
    unlink((Folder() + "/t" + ext).c_str());
    unlink((Folder() + "/.t" + ext + ".new").c_str());  // a new file not yet given its name
  }
}

inline void RemoveFolder() {
  RemoveFiles();
  rmdir(Folder().c_str());
}

// Makes the folder (named after the target) and arranges its removal at exit.
inline void Make(const char* target) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/uptally-" + target + "-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  Folder() = pattern;
  std::atexit(RemoveFolder);
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Replaces the files of the last input by the table and memo file of `in`.
inline void WriteInput(const TFuzzInput& in) {
  RemoveFiles();
  WriteFile(Folder() + "/t.dbf", in.Table);
  if (in.Memo.empty()) return;
  // The memo bytes serve as a dBase .dbt and as a FoxPro .fpt: the table takes the one it names.
  WriteFile(Folder() + "/t.dbt", in.Memo);
  WriteFile(Folder() + "/t.fpt", in.Memo);
}

}  // namespace fuzz_scratch
