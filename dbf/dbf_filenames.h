// Every name of a file that belongs to a table, made from the table's file name in this one
// place: the extension is replaced, the folder and the base name stay as given (letter case
// included). Finding an existing file without regard to case is the file system's (FindFile).
//
//   EXTENSION   FILE
//   .dbt        the memo file of a dBase table
//   .fpt        the memo file of a FoxPro table
//   .mdx        the production index (an .ndx is a separate single-tag index, named freely)
//   .cdx        FoxPro's structural index, which the engine does not keep
//   .pbf .pbt   the new table of a rewrite and its memo file
//   .obf .obt   the old table a rewrite keeps as a backup and its memo file
//   .rix        the note that the indexes are to be rebuilt for new record numbers
// Of any file, table or not:
//   .NAME.new   a new file while it is made, before it takes its name (hidden, beside it)
//   NAME.tmp    a file that replaces another (ReplacementFileName, platform/system/file_replace.h)
#pragma once

#include <string>

namespace DbfExt {
inline constexpr const char* kDbt = ".dbt";
inline constexpr const char* kFpt = ".fpt";
inline constexpr const char* kMdx = ".mdx";
inline constexpr const char* kNdx = ".ndx";
inline constexpr const char* kCdx = ".cdx";
inline constexpr const char* kRewriteTable = ".pbf";
inline constexpr const char* kRewriteMemo = ".pbt";
inline constexpr const char* kBackupTable = ".obf";
inline constexpr const char* kBackupMemo = ".obt";
inline constexpr const char* kPendingReindex = ".rix";
}  // namespace DbfExt

// The table's name with `extension` (with its dot) in place of its own.
std::string TableFileWith(const std::string& table, const char* extension);

inline std::string MemoFileName(const std::string& table, const std::string& memoExtension) {
  return TableFileWith(table, memoExtension.c_str());
}
inline std::string ProductionIndexFileName(const std::string& table) { return TableFileWith(table, DbfExt::kMdx); }
inline std::string StructuralIndexFileName(const std::string& table) { return TableFileWith(table, DbfExt::kCdx); }
inline std::string RewriteTableFileName(const std::string& table) { return TableFileWith(table, DbfExt::kRewriteTable); }
inline std::string RewriteMemoFileName(const std::string& table) { return TableFileWith(table, DbfExt::kRewriteMemo); }
inline std::string BackupTableFileName(const std::string& table) { return TableFileWith(table, DbfExt::kBackupTable); }
inline std::string BackupMemoFileName(const std::string& table) { return TableFileWith(table, DbfExt::kBackupMemo); }
inline std::string PendingReindexFileName(const std::string& table) {
  return TableFileWith(table, DbfExt::kPendingReindex);
}

// The name a new file is made under before it takes `name`: ".<name>.new" in the same folder.
std::string StagingFileName(const std::string& name);

// Whether the name's extension is `extension`, without regard to case.
bool HasFileExtension(const std::string& name, const char* extension);
