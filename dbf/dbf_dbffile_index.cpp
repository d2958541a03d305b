// The table file's side of its indexes: attaching index files and tags, filling them, and
// bringing them back in line after the table was rewritten.
#include <algorithm>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_filenames.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_str.h"
#include "platform/system/exceptions.h"
#include "platform/system/file_replace.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"
#include "platform/system/stream_factory.h"

namespace {

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The mode of an index file opened (or, with `create`, made) for a table in `tableMode`.
TAccessMode IndexModeFor(TAccessMode tableMode, bool create) {
  switch (tableMode) {
    case amMemory: return amMemory;
    case amExclusiveNew:
    case amExclusive: return create ? amExclusiveNew : amExclusive;
    case amSharedNew:
    case amShared: return create ? amSharedNew : amShared;
    case amReadOnly: return amReadOnly;
  }
  return amReadOnly;
}

}  // namespace

void TDbfFile::AttachIndex(const std::string& name, const std::string& expression, uint8_t options, bool create) {
  TAttachedIndex* index = IndexFileByName(name);
  const bool registered = index != nullptr;  // made again, or attached once more
  bool madeFile = false;
  if (index == nullptr) {
    const bool separateFile = !ExtractFileExt(name).empty();
    // Byte 28 of a FoxPro table names its structural .cdx, not an .mdx: marking it would send
    // FoxPro looking for a .cdx that is not there.
    if (!separateFile && FoxProLayout()) throw EDbfError(Format(DbfStr::NoProductionIndexInFoxPro, name.c_str()));
    if (!separateFile && ProductionIndex_ != nullptr) {
      index = ProductionIndex_;
    } else {
      if (!Context_.IndexOpener) throw EDbfError(DbfStr::NoIndexEngine);
      const std::string fileName = separateFile ? name : ProductionIndexFileName(FileName());
      // A file that is there already keeps what it holds until its new tag is complete; one
      // that does not open as an index is made anew, as is every one of a table being made
      // (what lies under its name belongs to the table being replaced).
      const bool exists = !ModeCreatesFile() && !FileSystem().FindFile(fileName).empty();
      std::unique_ptr<TAttachedIndex> opened;
      try {
        opened = Context_.IndexOpener(*this, fileName, IndexModeFor(Mode(), create && !exists), true, OnLocaleError);
      } catch (const EDbfError&) {
        if (!create || !exists) throw;
        opened = Context_.IndexOpener(*this, fileName, IndexModeFor(Mode(), true), true, OnLocaleError);
      }
      if (!opened) return;  // the locale handler asked to skip it
      index = opened.get();
      AttachedIndexes_.push_back(std::move(opened));
      madeFile = index->IndexPagedFile().ModeCreatesFile();
      if (!separateFile) {
        ProductionIndex_ = index;
        // Written at once: a table whose .mdx exists must say so, also after a crash.
        SetProductionIndexFlag(1);
      }
      // A table open read-only makes no tag in a file it only reads.
      if (!madeFile && Mode() == amReadOnly) create = false;
    }
  }
  if (create) {
    try {
      index->MakeTag(UpperCase(expression), name, options);
    } catch (...) {
      // The index is as it was; a file made for the tag goes again.
      if (madeFile) ForgetIndex(index);
      throw;
    }
    if (Mode() == amReadOnly) index->ReopenReadOnly();
  }
  if (!registered) IndexRegistry_.emplace_back(name, index);
}

void TDbfFile::SetProductionIndexFlag(uint8_t flag) {
  if (HeaderLength() <= DbfHeader::kMdxFlag || HeaderBuffer()[DbfHeader::kMdxFlag] == flag) return;
  HeaderBuffer()[DbfHeader::kMdxFlag] = flag;
  if (Mode() != amReadOnly) WriteAt(HeaderBuffer() + DbfHeader::kMdxFlag, 1, DbfHeader::kMdxFlag);
}

void TDbfFile::ForgetIndex(TAttachedIndex* index) {
  try {
    const std::string fileName = index->IndexPagedFile().StorageFileName();  // never a file it did not make
    if (index == ProductionIndex_) {
      ProductionIndex_ = nullptr;
      SetProductionIndexFlag(0);
    }
    auto owned = std::find_if(AttachedIndexes_.begin(), AttachedIndexes_.end(),
                              [&](const std::unique_ptr<TAttachedIndex>& i) { return i.get() == index; });
    if (owned != AttachedIndexes_.end()) AttachedIndexes_.erase(owned);
    DeleteFileNamed(fileName);
  } catch (const Exception&) {
    // The failure that brought us here is the one reported.
  }
}

void TDbfFile::RebuildIndex(TAttachedIndex* index, const std::string& tagName) {
  if (index == nullptr) return;
  // A separate index file is registered under its file name; its one tag is rebuilt.
  const bool separate = index != ProductionIndex_;
  index->RebuildTags(separate ? std::string() : tagName);
}

std::vector<std::string> TDbfFile::SeparateIndexNames() const {
  std::vector<std::string> names;
  for (const auto& entry : IndexRegistry_)
    if (entry.second != ProductionIndex_) names.push_back(entry.first);
  return names;
}

void TDbfFile::MarkIndexesForRebuild() {
  try {
    NotePendingReindex(SeparateIndexNames());
  } catch (const Exception&) {
    // Nothing more can be done here; the check reports the index as it is.
  }
}

void TDbfFile::ReattachAndRebuild(const std::vector<std::string>& separateIndexes) {
  for (const std::string& name : separateIndexes) AttachIndex(name, std::string(), 0, false);
  for (auto& index : AttachedIndexes_) index->RebuildTags(std::string());
  FileSystem().RemoveFile(PendingReindexName());
}

std::string TDbfFile::PendingReindexName() const { return PendingReindexFileName(FileName()); }

// The note lists the separate index files beside the table by their names in its folder, one
// a line, so that it still holds when the folder is moved or copied. (Only those are rebuilt
// from it; files elsewhere are not named.)
void TDbfFile::NotePendingReindex(const std::vector<std::string>& separateIndexes) {
  const std::string folder = ExtractFilePath(ExpandFileName(FileName()));
  std::string text;
  for (const std::string& name : separateIndexes) {
    const std::string full = ExpandFileName(name);
    if (ExtractFilePath(full) == folder) text += ExtractFileName(full) + "\n";
  }
  // A note there already (a rebuild still owed) stays whole until the new one takes its place.
  ReplaceFile(FileSystem(), PendingReindexName(), [&](TStream& note) {
    note.WriteAt(0, text.data(), static_cast<int32_t>(text.size()));  // a failed write raises
  });
}

void TDbfFile::FinishPendingReindex() {
  // Without an index engine in the process the note stays for a process that has one.
  if (!ReindexAtOpen_ || Mode() == amReadOnly || Mode() == amMemory || !Context_.IndexOpener) return;
  TFileSystem& fs = FileSystem();
  const std::string noteName = fs.FindFile(PendingReindexName());
  if (noteName.empty()) return;
  std::string text;
  {
    std::unique_ptr<TStream> note = fs.OpenStream(noteName, TFileMode::fmOpenRead, TShareMode::shDenyNone);
    const int64_t size = std::min<int64_t>(note->Size(), 1 << 20);  // names only: a larger file is damaged
    text.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    text.resize(static_cast<size_t>(std::max(note->ReadAt(0, text.data(), static_cast<int32_t>(text.size())), 0)));
  }
  // The separate index files the rewrite had open are opened again; one that is gone or does
  // not open is passed over. Only .ndx files beside the table are taken from the note: it is a
  // file like any other and must not steer a rewrite at files elsewhere. A line names one by
  // its name in the table's folder; a full name (as notes held before) counts where it lies in
  // the table's folder, or, when no such file is there any more (the folder was moved), by its
  // name beside the table. Every index then gets the keys of the records as they are now.
  const std::string folder = ExtractFilePath(ExpandFileName(FileName()));
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    const std::string path = ExtractFilePath(name);
    if (path.empty() || (path != folder && path[0] == kPathDelimiter && fs.FindFile(name).empty()))
      name = folder + ExtractFileName(name);
    if (ExtractFilePath(name) != folder || !HasFileExtension(name, DbfExt::kNdx) ||
        fs.FindFile(name).empty())
      continue;
    try {
      AttachIndex(name, std::string(), 0, false);
    } catch (const Exception&) {
      // Not an index file this engine opens: left as it is.
    }
  }
  for (auto& index : AttachedIndexes_) index->RebuildTags(std::string());
  fs.RemoveFile(noteName);
}

void TDbfFile::ForEachIndexUndoing(const std::function<void(TAttachedIndex&)>& action,
                                   const std::function<void(TAttachedIndex&)>& undo) {
  size_t done = 0;
  try {
    for (; done < AttachedIndexes_.size(); ++done) action(*AttachedIndexes_[done]);
  } catch (...) {
    for (size_t i = 0; i < done; ++i) {
      try {
        undo(*AttachedIndexes_[i]);
      } catch (const Exception&) {
        // The first failure is the one reported.
      }
    }
    throw;
  }
}
