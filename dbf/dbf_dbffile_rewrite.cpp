// Rewriting the table file: packing out deleted records and changing the structure, and
// finishing or rolling back a rewrite that a killed process interrupted.
//
// Files, all named after the table: the new table ".pbf" and its memo ".pbt", the backups
// ".obf" and ".obt" (for a .dbt and a FoxPro .fpt alike). A rewrite
//   1. builds the new table and memo, with the new table's version byte 0 on disk ("not
//      finished"), and syncs both to the disk;
//   2. closes the table and keeps the old files as backups: ".obf"/".obt" become second
//      names of the table and memo (a copy where the file system has no hard links);
//   3. writes the new table's real version byte and syncs it: from here the new files are
//      complete;
//   4. moves the new memo over the memo, then the new table over the table, each rename
//      synced in the folder before the next (MoveFileOver); then reopens the table.
// At no instant is the table's name missing. A process killed before step 3 leaves new files
// whose version byte is 0: the next open removes them and the table is the old one. Killed
// after it, the new files are complete: the next open finishes the renames, and the table is
// the new one. The indexes are rebuilt for the new record numbers after step 4; a note beside
// the table (".rix"), made before step 3 and removed after the rebuild, makes the next
// writable open rebuild them when the process died in between. While the rewriting process
// lives it holds the new table open with writing denied to others, so an open elsewhere leaves
// its files alone.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "dbf/dbf_codec.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_filenames.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_foxpro.h"
#include "dbf/dbf_str.h"
#include "platform/system/exceptions.h"
#include "platform/system/file_replace.h"
#include "platform/system/format.h"
#include "platform/system/memory_stream.h"
#include "platform/system/paths.h"
#include "platform/system/stream_factory.h"

namespace {

// The names of a rewrite's files. Table and Memo are the names on disk (found without regard
// to case), or the names as given when there is no such file.
struct TRewriteNames {
  std::string Table, Memo, NewTable, NewMemo, Backup, BackupMemo;
  bool HasMemo = false;
};

std::string FoundOr(TFileSystem& fs, const std::string& name) {
  std::string found = fs.FindFile(name);
  return found.empty() ? name : found;
}

TRewriteNames RewriteNames(TFileSystem& fs, const std::string& fileName, const std::string& memoExtension) {
  TRewriteNames names;
  names.Table = FoundOr(fs, fileName);
  std::string memo = MemoFileName(fileName, memoExtension);
  std::string memoFound = fs.FindFile(memo);
  names.HasMemo = !memoFound.empty();
  names.Memo = names.HasMemo ? memoFound : memo;
  names.NewTable = RewriteTableFileName(fileName);
  names.NewMemo = RewriteMemoFileName(fileName);
  names.Backup = BackupTableFileName(fileName);
  names.BackupMemo = BackupMemoFileName(fileName);
  return names;
}

// The memo extension of a table whose new file has `version` when the table's files cannot tell:
// the memo file there is, else the one FoxPro's bytes go with.
std::string RecoveredMemoExtension(TFileSystem& fs, const std::string& fileName, uint8_t version) {
  if (!fs.FindFile(MemoFileName(fileName, DbfExt::kFpt)).empty()) return DbfExt::kFpt;
  if (!fs.FindFile(MemoFileName(fileName, DbfExt::kDbt)).empty()) return DbfExt::kDbt;
  return IsFoxProVersion(version) ? DbfExt::kFpt : DbfExt::kDbt;
}

// Whether the stream holds a table whose version byte is set: a new table of a rewrite is
// complete (its version byte stays 0 until then).
bool IsCompleteTable(TStream& stream) {
  uint8_t header[DbfHeader::kSizeDBase3] = {};
  TFileLevel level;
  return stream.ReadAt(0, header, sizeof header) == static_cast<int32_t>(sizeof header) &&
         DetectLevel(header[DbfHeader::kVersion], header[DbfHeader::kLanguageId], level);
}

uint8_t VersionOf(TStream& stream) {
  uint8_t version = 0;
  return stream.ReadAt(0, &version, 1) == 1 ? version : 0;
}

// The block number a memo field holds, -1 when it holds none or something that is no number
// (such a reference is left as it stands).
int32_t StoredMemoBlock(const TDbfFieldDef& field, const uint8_t* record) {
  const uint8_t* p = record + field.RecordOffset;
  if (field.IsBinaryType()) return static_cast<int32_t>(GetLE32(p));
  const char* text = reinterpret_cast<const char*>(p);
  int32_t begin = 0, end = field.Size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return begin == end ? -1 : ParseIntText(text + begin, end - begin, -1);
}

// Whether the field's null bit (Visual FoxPro's _NullFlags) says it holds no value.
bool HoldsNull(const TDbfFieldDef& field, const uint8_t* record) {
  return field.NullBit >= 0 && NullFlagBit(record, field.NullFlagsOffset, field.NullBit);
}

}  // namespace

// --- recovery -----------------------------------------------------------------------------

std::string TDbfFile::RecoverInterruptedRewrite() {
  TFileSystem& fs = FileSystem();
  const std::string newTable = RewriteTableFileName(FileName());
  if (strcasecmp(newTable.c_str(), FileName().c_str()) == 0) return {};  // the new table of a rewrite
  const std::string pending = fs.FindFile(newTable);
  if (pending.empty()) return {};
  // A rewrite in progress holds its new table with writing denied: leave its files alone. So
  // is a file this process may not write. Until the switch is done the table is read from
  // whichever name holds the generation of the memo file's name.
  std::unique_ptr<TStream> probe;
  try {
    probe = fs.OpenStream(pending, TFileMode::fmOpenReadWrite, TShareMode::shDenyWrite);
  } catch (const EFOpenError&) {
    return SwitchedNewTable();
  }
  const bool complete = IsCompleteTable(*probe);
  const TRewriteNames names = RewriteNames(fs, FileName(), RecoveredMemoExtension(fs, FileName(), VersionOf(*probe)));
  const std::string pendingMemo = fs.FindFile(names.NewMemo);
  if (complete) {
    // The new files are whole: finish the renames (the memo may have been moved already). A
    // reader in a folder it may not change reads the table from where it is.
    try {
      if (!pendingMemo.empty()) MoveFileOver(fs, pendingMemo, names.Memo);
      MoveFileOver(fs, pending, names.Table);
    } catch (const EStreamError&) {
      if (Mode() != amReadOnly) throw;
      probe.reset();
      return SwitchedNewTable();
    }
    return {};
  }
  if (Mode() == amReadOnly) return {};
  // Not finished: the table is the old one. Backups the interrupted rewrite had made as second
  // names of the live files would change along with them: they are no backups.
  probe.reset();
  fs.RemoveFile(pending);
  if (!pendingMemo.empty()) fs.RemoveFile(pendingMemo);
  if (fs.SameFile(names.Backup, names.Table)) fs.RemoveFile(names.Backup);
  if (names.HasMemo && fs.SameFile(names.BackupMemo, names.Memo)) fs.RemoveFile(names.BackupMemo);
  return {};
}

std::string TDbfFile::SwitchedNewTable() const {
  // The new table is complete and its memo file has taken the memo's name (or it has none):
  // the table's name holds the old table, the memo's name the new memos.
  TFileSystem& fs = FileSystem();
  const std::string pending = fs.FindFile(RewriteTableFileName(FileName()));
  if (pending.empty() || !fs.FindFile(RewriteMemoFileName(FileName())).empty()) return {};
  try {
    std::unique_ptr<TStream> stream = fs.OpenStream(pending, TFileMode::fmOpenRead, TShareMode::shDenyNone);
    return IsCompleteTable(*stream) ? pending : std::string();
  } catch (const EFOpenError&) {
    return {};  // gone meanwhile, or not readable here
  }
}

TDbfFile::TRewriteFiles TDbfFile::RewriteFilesNow() const {
  if (Mode() == amMemory) return {};
  TFileSystem& fs = FileSystem();
  return {fs.IdentityOf(FileName()), fs.IdentityOf(MemoFileName(FileName(), DbfExt::kDbt)),
          fs.IdentityOf(MemoFileName(FileName(), DbfExt::kFpt)), fs.IdentityOf(RewriteTableFileName(FileName())),
          fs.IdentityOf(RewriteMemoFileName(FileName()))};
}

bool TDbfFile::MemoPairHolds() {
  if (!MemoStore_ || Mode() == amMemory || ModeCreatesFile() || !Stream() || !MemoStore_->Stream()) return true;
  // The names are looked at in this order: whether a switch is under way (the new table whole,
  // its memo file moved), then the memo's name, then the table's. A table and a memo file of
  // different generations can only have been taken while the memo's name had changed and the
  // table's had not: during a switch, which the first look then sees.
  const std::string switched = SwitchedNewTable();
  TFileSystem& fs = FileSystem();
  if (!(fs.IdentityOf(FoundOr(fs, MemoStore_->FileName())) == MemoStore_->Stream()->Identity())) return false;
  return fs.IdentityOf(switched.empty() ? FoundOr(fs, FileName()) : switched) == Stream()->Identity();
}

// --- rewriting ----------------------------------------------------------------------------

void TDbfFile::RewriteTable(TDbfFieldDefs* newStructure, bool dropDeleted) {
  if (RecordLength() <= 0 || (!newStructure && !dropDeleted)) return;
  RequireExclusive();
  CheckWritable();
  // Closing a memory table would lose it: it has no file to rewrite.
  if (Mode() == amMemory) throw EDbfError(DbfStr::RewriteInMemory);
  const bool restructure = newStructure != nullptr;
  TDbfFieldDefs& target = restructure ? *newStructure : *Structure_;
  // The indexes are closed with the old table; they are opened again and rebuilt for the new
  // record numbers at the end.
  const std::vector<std::string> separateIndexes = SeparateIndexNames();

  auto fresh = std::make_unique<TDbfFile>(RewriteTableFileName(FileName()), Context_);
  fresh->SetCreateIfMissing(true);
  fresh->SetMode(amExclusiveNew);
  fresh->SetStageNewFile(false);  // ".pbf" is a name of its own, which an open recovers
  fresh->SetUseFloatFields(UseFloatFields());
  fresh->OnIndexMissing = OnIndexMissing;
  fresh->OnLocaleError = OnLocaleError;
  fresh->Level = Level;
  fresh->Unfinished_ = true;  // its version byte stays 0 until the new files are complete
  fresh->KeepStructure_ = !restructure;
  if (HasMemoFields()) fresh->MemoVersion_ = HeaderBuffer()[DbfHeader::kVersion];
  fresh->OpenDataFile();
  fresh->Layout_ = &Layout();  // also a layout the version byte had before FoxPro's was known
  const int32_t blockSize = MemoStore_ ? MemoStore_->BlockSize() : Layout().MemoBlockSize;
  fresh->WriteStructure(target, DbfExt::kRewriteMemo, blockSize);
  KeepTableIdentity(*fresh, restructure);

  const int32_t written = CopyRecordsInto(*fresh, target, restructure, dropDeleted);
  CarryAutoIncrement(*fresh, target, restructure);
  fresh->CommitHeader();
  if (fresh->MemoStore()) fresh->MemoStore()->SyncStorage();
  fresh->SyncStorage();

  // Reopen without making the file empty again, whatever mode made it.
  if (Mode() == amExclusiveNew) SetMode(amExclusive);
  if (!AttachedIndexes_.empty()) NotePendingReindex(separateIndexes);
  try {
    ReplaceFilesWith(*fresh);
    fresh->CloseDataFile();
  } catch (const Exception&) {
    // The table is closed by now: let it open again as the old or the new one, whichever the
    // files are, so the object stays usable; the first error is the one reported.
    fresh.reset();
    try {
      if (!IsOpen_) OpenDataFile();
    } catch (const Exception&) {
    }
    throw;
  }
  fresh.reset();
  AutoIncrementScanned_ = 0;
  ReindexAtOpen_ = false;
  try {
    OpenDataFile();
  } catch (...) {
    ReindexAtOpen_ = true;
    throw;
  }
  ReindexAtOpen_ = true;
  ResizeToRecords(written);
  CommitHeader();
  ReattachAndRebuild(separateIndexes);
}

int32_t TDbfFile::CopyRecordsInto(TDbfFile& fresh, const TDbfFieldDefs& target, bool restructure, bool dropDeleted) {
  // A pack copies each record into the new table as it is: both must have one record length.
  if (!restructure && fresh.RecordLength() != RecordLength())
    throw EDbfError(Format(DbfStr::RewriteLengthMismatch, fresh.RecordLength(), RecordLength()));
  std::vector<uint8_t> oldRecord(static_cast<size_t>(RecordLength()));
  std::vector<uint8_t> newRecord(static_cast<size_t>(fresh.RecordLength()));
  TMemoryStream memo;
  int32_t written = 0;
  const int32_t count = CountRecords();
  for (int32_t i = 1; i <= count; ++i) {
    FetchPage(i, oldRecord.data());
    if (oldRecord[0] == DbfRecord::kDeleted && dropDeleted) continue;
    uint8_t* out = oldRecord.data();
    if (restructure) {
      fresh.FillBlankRecord(newRecord.data());
      out = newRecord.data();
    }
    if (restructure || MemoStore_) {
      for (int32_t k = 0; k < fresh.Structure().Count(); ++k) {
        const TDbfFieldDef& to = fresh.Structure().Items(k);
        // Fields the new structure has beyond the definitions (FoxPro's _NullFlags) have none.
        int32_t source = !restructure ? k : k < target.Count() ? target.Items(k).SourceIndex : -1;
        if (source < 0 || source >= Structure_->Count() || to.IsSystemField()) continue;  // a new field stays blank
        const TDbfFieldDef& from = Structure_->Items(source);
        if (restructure && to.IsVaryingType() && from.IsVaryingType()) {
          // The length goes with the value, wherever the new size puts it.
          std::vector<uint8_t> value(static_cast<size_t>(from.Size()) + 2);
          if (DecodeField(from, ftVarBytes, value.data(), oldRecord.data())) EncodeField(to, ftVarBytes, out, value.data());
          continue;
        }
        if (!to.IsMemoType()) {
          if (restructure)
            std::memcpy(out + to.RecordOffset, oldRecord.data() + from.RecordOffset,
                        static_cast<size_t>(std::min(from.Size(), to.Size())));
          continue;
        }
        // A memo goes into the new memo file with its block type; only a memo field can feed one.
        if (!from.IsMemoType() || !MemoStore_) continue;
        if (HoldsNull(from, oldRecord.data())) {
          // A null memo stays null: the reference is emptied and the null bit kept.
          EncodeField(to, ftInteger, out, nullptr);
          continue;
        }
        const int32_t block = StoredMemoBlock(from, oldRecord.data());
        if (block < 0) continue;
        memo.Clear();
        MemoStore_->LoadMemo(block, memo);
        memo.Seek(0);
        int32_t newBlock = 0;
        fresh.MemoStore()->StoreTypedMemo(newBlock, 0, memo, MemoStore_->MemoType(block));
        EncodeField(to, ftInteger, out, &newBlock);
      }
      if (restructure && fresh.FoxProLayout()) CopyNullBits(fresh, target, oldRecord.data(), out);
    }
    fresh.StorePage(++written, out);
  }
  return written;
}

void TDbfFile::KeepTableIdentity(TDbfFile& fresh, bool restructure) const {
  // The new header was built from this process's creation settings; the table keeps what it
  // was: its language driver (byte 29, and the level-7 name), its production index link, and
  // its version byte unless the restructure added or removed the memo fields that byte marks.
  uint8_t* to = fresh.HeaderBuffer();
  const uint8_t* from = HeaderBuffer();
  if (FoxProLayout()) return KeepFoxProIdentity(fresh, restructure);
  to[DbfHeader::kMdxFlag] = from[DbfHeader::kMdxFlag];
  to[DbfHeader::kLanguageId] = from[DbfHeader::kLanguageId];
  if (Layout().LanguageDriverName && HeaderLength() >= DbfHeader::kSizeDBase7 && fresh.HeaderLength() >= DbfHeader::kSizeDBase7)
    std::memcpy(to + DbfHeader::kLanguageName, from + DbfHeader::kLanguageName, DbfHeader::kLanguageNameSize);
  // FoxPro's bytes in an older layout would turn into bytes no reader accepts with a memo mark.
  const bool foxPro = Traits().Layout->FoxPro;
  if (foxPro || !restructure || fresh.HasMemoFields() == HasMemoFields()) fresh.FinishedVersion_ = from[DbfHeader::kVersion];
  fresh.TPagedFile::CommitHeader();
  fresh.WriteFieldProperties();
}

void TDbfFile::KeepFoxProIdentity(TDbfFile& fresh, bool restructure) const {
  // A FoxPro table keeps its code-page mark, its table flags (the memo flag follows the memo
  // fields of a new structure), its backlink to a database container, and its version byte
  // (a new structure gets the byte FoxPro gives its fields).
  uint8_t* to = fresh.HeaderBuffer();
  const uint8_t* from = HeaderBuffer();
  to[DbfHeader::kLanguageId] = from[DbfHeader::kLanguageId];
  const uint8_t memoFlag = FoxPro::kTableHasMemo;
  to[FoxPro::kTableFlags] = restructure ? static_cast<uint8_t>((from[FoxPro::kTableFlags] & ~memoFlag) | (to[FoxPro::kTableFlags] & memoFlag))
                                        : from[FoxPro::kTableFlags];
  if (!restructure) fresh.FinishedVersion_ = from[DbfHeader::kVersion];
  // The backlink follows the terminator, in both headers where they have room for it.
  const int32_t layoutEnd = Layout().DescriptorsEnd(Structure_->Count());
  const int32_t freshEnd = fresh.Layout().DescriptorsEnd(fresh.Structure().Count());
  const int32_t n = std::min(HeaderLength() - layoutEnd, fresh.HeaderLength() - freshEnd);
  if (n > 0) std::memcpy(to + freshEnd, from + layoutEnd, static_cast<size_t>(std::min(n, FoxPro::kBacklinkSize)));
  fresh.TPagedFile::CommitHeader();
}

void TDbfFile::CopyNullBits(const TDbfFile& fresh, const TDbfFieldDefs& target, const uint8_t* from, uint8_t* to) const {
  const TDbfFieldDefs& fields = fresh.Structure();
  for (int32_t k = 0; k < fields.Count() && k < target.Count(); ++k) {
    const TDbfFieldDef& field = fields.Items(k);
    const int32_t source = target.Items(k).SourceIndex;
    if (source < 0 || source >= Structure_->Count()) continue;
    const TDbfFieldDef& old = Structure_->Items(source);
    if (field.NullBit >= 0) {
      const bool isNull = old.NullBit >= 0 && NullFlagBit(from, old.NullFlagsOffset, old.NullBit);
      SetNullFlagBit(to, field.NullFlagsOffset, field.NullBit, isNull);
    }
  }
}

void TDbfFile::CarryAutoIncrement(TDbfFile& fresh, const TDbfFieldDefs& target, bool restructure) {
  // Only level-7 and FoxPro descriptors keep a counter; below that the next value comes from
  // the records.
  if (fresh.Layout().CounterOffset < 0) return;
  std::vector<uint8_t> record(static_cast<size_t>(fresh.RecordLength()));
  for (int32_t k = 0; k < fresh.Structure().Count(); ++k) {
    TDbfFieldDef& to = fresh.Structure().Items(k);
    if (!to.IsAutoIncrement()) continue;
    const int32_t source = !restructure ? k : k < target.Count() ? target.Items(k).SourceIndex : -1;
    const bool counted = source >= 0 && source < Structure_->Count() && Structure_->Items(source).IsAutoIncrement();
    // A new FoxPro counter starts at 1, as FoxPro starts it.
    uint32_t next = counted ? static_cast<uint32_t>(Structure_->Items(source).NextCounter) : to.FoxPro() ? 1 : 0;
    if (!counted) {
      // The values came from a field without a counter: hand out numbers above all of them.
      for (int32_t n = 1; n <= fresh.CountRecords(); ++n) {
        fresh.FetchPage(n, record.data());
        int32_t value = 0;
        if (DecodeField(to, ftInteger, &value, record.data()) && value >= 0 && static_cast<uint32_t>(value) >= next)
          next = static_cast<uint32_t>(value) + 1;
      }
    }
    to.NextCounter = static_cast<int32_t>(next);
    fresh.WriteCounter(to);
  }
}

void TDbfFile::WriteFieldProperties() {
  // The level-7 field-properties area: required flags and minimum, maximum and default values,
  // laid out after the terminator as the format describes, the header length grown to hold it.
  if (!Layout().FieldProperties || CountRecords() > 0) return;
  struct TEntry {
    int32_t Field;
    uint8_t Kind;
    const uint8_t* Data;
    int32_t Size;
  };
  std::vector<TEntry> entries;
  for (int32_t k = 0; k < Structure_->Count(); ++k) {
    TDbfFieldDef& field = Structure_->Items(k);
    if (field.Required()) entries.push_back({k + 1, DbfProperties::kRequired, nullptr, 0});
    if (field.ImageSize() < field.Size() || field.Size() <= 0) continue;
    if (field.MinimumPresent) entries.push_back({k + 1, DbfProperties::kMinimum, field.MinimumImage(), field.Size()});
    if (field.MaximumPresent) entries.push_back({k + 1, DbfProperties::kMaximum, field.MaximumImage(), field.Size()});
    if (field.DefaultPresent) entries.push_back({k + 1, DbfProperties::kDefault, field.DefaultImage(), field.Size()});
  }
  if (entries.empty()) return;
  constexpr int32_t kAreaHeaderSize = DbfProperties::kAreaHeaderSize, kEntrySize = DbfProperties::kEntrySize;
  const int32_t dataStart = kAreaHeaderSize + kEntrySize * static_cast<int32_t>(entries.size());
  int32_t areaSize = dataStart;
  for (const TEntry& e : entries) areaSize += e.Size;
  const int64_t headerLength = static_cast<int64_t>(HeaderLength()) + areaSize;
  if (headerLength > 0xFFFF) throw EDbfError(DbfStr::StructureTooLarge);

  std::vector<uint8_t> area(static_cast<size_t>(areaSize), 0);
  uint8_t* const areaEnd = area.data() + area.size();
  EncodePropertyAreaHeader({static_cast<uint16_t>(entries.size()), static_cast<uint16_t>(kAreaHeaderSize),
                            static_cast<uint16_t>(dataStart), static_cast<uint16_t>(areaSize)},
                           area.data(), areaEnd);
  int32_t data = dataStart;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TEntry& e = entries[i];
    TPropertyEntry entry;
    entry.Field = static_cast<uint16_t>(e.Field);
    entry.Kind = e.Kind;
    entry.TypeCode = Structure_->Items(e.Field - 1).Traits().PropertyCode;
    entry.DataOffset = static_cast<uint16_t>(e.Data ? data : 0);
    entry.DataLength = static_cast<uint16_t>(e.Size);
    EncodePropertyEntry(entry, area.data() + kAreaHeaderSize + kEntrySize * static_cast<int32_t>(i), areaEnd);
    if (e.Data) std::memcpy(area.data() + data, e.Data, static_cast<size_t>(e.Size));
    data += e.Size;
  }
  WriteAt(area.data(), areaSize, HeaderStart() + HeaderLength());
  PutLE16(HeaderBuffer() + DbfHeader::kHeaderLength, static_cast<uint16_t>(headerLength));
  TPagedFile::CommitHeader();
  RestoreGeometryFromHeader();
  CommitHeader();
}

void TDbfFile::ReplaceFilesWith(TDbfFile& fresh) {
  TFileSystem& fs = FileSystem();
  CloseDataFile();
  const TRewriteNames names = RewriteNames(fs, FileName(), MemoExtension());
  const std::string backup = FoundOr(fs, names.Backup);
  const std::string backupMemo = FoundOr(fs, names.BackupMemo);
  fs.RemoveFile(backup);
  fs.RemoveFile(backupMemo);
  fs.LinkOrCopyFile(names.Table, names.Backup);
  if (names.HasMemo) fs.LinkOrCopyFile(names.Memo, names.BackupMemo);
  // The new files are complete once their version byte is on the disk.
  fresh.Unfinished_ = false;
  fresh.HeaderBuffer()[DbfHeader::kVersion] = fresh.FinishedVersion_;
  fresh.WriteAt(&fresh.FinishedVersion_, 1, fresh.HeaderStart() + DbfHeader::kVersion);
  fresh.SyncStorage();
  // The memo's move is on the disk before the table's: after a power cut the table's name
  // never holds the new table beside the old memo file.
  if (fresh.MemoStore()) MoveFileOver(fs, fresh.MemoStore()->FileName(), names.Memo);
  MoveFileOver(fs, fresh.FileName(), names.Table);
  // A memo file the new structure has no use for lives on as the backup only.
  if (!fresh.MemoStore() && names.HasMemo) {
    fs.RemoveFile(names.Memo);
    fs.SyncFolder(ExtractFilePath(FileName()));
  }
}
