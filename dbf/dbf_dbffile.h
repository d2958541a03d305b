// TDbfFile: the table file. A TPagedFile that understands the .dbf layout (dbf_format.h).
//
// Owns its field definitions (Structure), its memo file (MemoStore) and every index file
// attached to it (AttachedIndexes); ProductionIndex and the IndexRegistry entries only refer
// to attached index files.
//
// Life: constructed with the full file name and the context it works in (dbf_context.h: file
// system, index opener, creation settings, clock); the owner sets Mode, CreateIfMissing,
// UseFloatFields, the two handlers and, to make a table, Level; then OpenDataFile. A file
// without structure (new, or zero lengths) is given one with WriteStructure. Records are
// worked on (dbf_dbffile_records.cpp); CommitHeader stamps date, count and end marker;
// CloseDataFile (or the destructor) closes indexes, memo and storage.
//
// Making a table is atomic: a table opened in a creating mode is written under its staging name
// (dbf_pgfile.h), as are the memo and index files made with it, and WriteStructure, once the
// structure and memo are complete, gives them their names (memo and indexes first, the table
// last) and syncs the folder. With HoldNewFiles set, WriteStructure leaves them staged, so that
// the owner can add the indexes first and then PublishNewFiles; an object destroyed before that
// removes what it staged. A process killed at any instant leaves no table (nor a half memo or
// index) under the real names: either the complete new files or what was there before.
//
// Opening keeps what the file says: the version byte is written back as it was read, fields keep
// their stored widths (the limits of new definitions apply only to WriteStructure), and a table
// without fields (header, terminator, one-byte records) opens with an empty Structure.
//
// Invariants while open with a structure:
//  1. The paged-file record length is the table's record length and the header copy is the
//     whole header.
//  2. Every definition of Structure lies inside the record: RecordOffset >= 1 and
//     RecordOffset + Size <= RecordLength, so the codec never leaves a record buffer.
//  3. PriorImage() holds RecordLength bytes.
//
// Durability: every write reaches the operating system before the call returns (dbf_pgfile.h),
// and the header's record count on disk follows the records as they are appended, so other
// programs (which count by the header) see them and a killed process loses nothing it reported
// done. Space a killed writer had reserved past its last record (zero bytes) does not count as
// records; the next open in an exclusive mode gives it back, and any writable open corrects a
// record count in the header that a crash left behind. RewriteTable (dbf_dbffile_rewrite.cpp)
// replaces the files so that the table is openable at every instant; an open finishes or rolls
// back a replacement that a killed process interrupted.
//
// Autoincrement fields ('+'; FoxPro: I flagged autoincrement): at level 7 and in the FoxPro
// layout the next value (and FoxPro's step) lives in the field's descriptor, read and written
// under the header lock in the shared modes. Tables below level 7 have no place for it: a field
// there is numbered one above the largest value present in the table, found by scanning the
// records not seen before.
//
// Appends: in the shared modes an append holds the header lock from taking its number until
// its record is written, so numbers are filled in order and a refused or failed append gives
// its number back (the file is cut again) instead of leaving a gap behind a later record. With
// indexes attached, the record is written marked deleted, gets its keys, and then its flag: a
// process killed on the way leaves a deleted record, and the live records are exactly the
// appends that reported success.
//
// FoxPro-family tables (dbf_foxpro.h) are read in their own layout when their version byte says
// so and the descriptors fit it (otherwise, as before, in the level-7 layout); their memos are in
// the .fpt. Byte 28 holds FoxPro's table flags there, not the .mdx flag. A table whose flags name
// a structural .cdx opens with CdxWarning() set, and its writes raise EDbfError until the owner
// sets WritesWithoutCdx: the engine does not keep a .cdx up to date.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf_codec.h"
#include "dbf/dbf_common.h"
#include "dbf/dbf_context.h"
#include "dbf/dbf_fields.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_idxlink.h"
#include "dbf/dbf_memo.h"
#include "dbf/dbf_pgfile.h"

// One field of a new table: name, type letter, size, decimals and FoxPro field flags.
struct TNewField {
  std::string Name;
  char Letter;
  int32_t Size;
  int32_t Decimals = 0;
  uint8_t Flags = 0;
};

class TDbfFile;

// Makes `name` a new empty table of `level` with the given fields and returns it open in `mode`
// (a creating mode: amMemory, amExclusiveNew or amSharedNew), with a ".dbt" memo file of
// 512-byte blocks when it has memo fields (FoxPro levels: a ".fpt" of 64-byte blocks).
std::unique_ptr<TDbfFile> CreateTableFile(const std::string& name, TAccessMode mode, TFileLevel level,
                                          const std::vector<TNewField>& fields, TDbfContext context = {});

class TDbfFile : public TPagedFile {
 public:
  explicit TDbfFile(std::string fileName, TDbfContext context = {});
  ~TDbfFile() override;

  // --- overrides ---
  void SetRecordLength(int32_t length) override;
  void EnterExclusive() override;
  void LeaveExclusive() override;
  // Stamps date and record count into the header, commits it and writes the end marker.
  void CommitHeader() override;
  // Records at the end made only of zero bytes were never written: a writer's reserve.
  int32_t ExcludeUnwrittenTail(int32_t count) override;

  // --- open, create, close ---
  void OpenDataFile();
  // Makes the file a new empty table of Level with the given definitions (their names become
  // upper case and their RecordOffsets are set). A FoxPro level gets the FoxPro layout, a
  // ".dbt" memo extension becoming ".fpt", and at Visual FoxPro a _NullFlags field when a field
  // is nullable or of varying length.
  void WriteStructure(TDbfFieldDefs& definitions, const std::string& memoExtension, int32_t memoBlockSize);
  // The same with the memo file a new table of Level gets: a ".dbt" of 512-byte blocks, at the
  // FoxPro levels a ".fpt" of 64-byte blocks.
  void WriteStructure(TDbfFieldDefs& definitions);
  // Gives the staged files of a table being made their names (see Making a table above).
  void PublishNewFiles();
  bool HoldNewFiles() const { return HoldNewFiles_; }
  void SetHoldNewFiles(bool on) { HoldNewFiles_ = on; }
  void CloseDataFile();

  bool HasMemoFields() const;
  uint8_t LanguageDriverId() const;
  std::string LanguageDriverName() const;
  int TableCodePage() const;
  TDbfFieldDef* FindField(const std::string& name);

  // --- field values (the codec, dbf_codec.h, on field `index` of Structure) ---
  bool ReadFieldValue(int32_t index, TFieldType type, void* value, const uint8_t* record) const {
    return DecodeField(CheckedField(index), type, value, record);
  }
  void WriteFieldValue(int32_t index, TFieldType type, uint8_t* record, const void* value) {
    EncodeField(CheckedField(index), type, record, value);
  }

  // --- records (dbf_dbffile_records.cpp) ---
  void FillBlankRecord(uint8_t* record);
  bool AppendRecord(uint8_t* record);
  void BeginRecordEdit(int32_t n, uint8_t* record);
  bool CommitRecordEdit(int32_t n, uint8_t* record);
  void NotifyRecordDeleted(int32_t n, uint8_t* record);
  void StampLockField(uint8_t* record);
  void AssignAutoIncrement(uint8_t* record);
  // Packs (drops deleted records) and/or restructures into new files that then replace the
  // table's; the table keeps its level, language driver, production-index link, field
  // properties and autoincrement counters. The previous files stay as ".obf"/".obt".
  void RewriteTable(TDbfFieldDefs* newStructure, bool dropDeleted);
  TAttachedIndex* IndexFileByName(const std::string& name);

  // --- indexes (dbf_dbffile_index.cpp) ---
  // Opens (create off) or makes and fills (create on) the index registered as `name`: a name
  // with an extension is an index file of its own, one without a tag of the production .mdx.
  // `options` is a TIndexOptions set; the expression is taken in upper case.
  void AttachIndex(const std::string& name, const std::string& expression, uint8_t options, bool create);
  // Fills the tag of that name (every tag when the name is empty) from all records.
  void RebuildIndex(TAttachedIndex* index, const std::string& tagName);
  // Writes the note that makes the next writable open rebuild every index (an index engine
  // calls it when a change of an index failed half way); a failure to write it is swallowed.
  void MarkIndexesForRebuild();
  // Makes every record that was never written (its flag neither live nor deleted: a number an
  // append took and never filled) a blank deleted record; returns how many. Exclusive only.
  int32_t MarkUnwrittenRecordsDeleted();

  // --- memos of fields (the memo file's blocks stay inside) ---
  // Whether memo field `index` of `record` refers to a memo (a value that is no block is none).
  bool HoldsMemo(int32_t index, const uint8_t* record) const;
  // Reads the memo that memo field `index` of `record` refers to into `stream` (emptied first,
  // rewound at the end) and returns its first block; 0 (the stream untouched) when the field
  // refers to none (blank, not a number, or no memo file).
  int32_t LoadFieldMemo(int32_t index, const uint8_t* record, TStream& stream);
  // Writes the stream's whole content as a new memo of field `index` (in new blocks: until the
  // record is written it keeps referring to its old memo) and the memo's first block into the
  // field of `record` (0 for an empty stream); returns that block. EDbfError when the field
  // is no memo field; a table without memo file takes only an empty stream (block 0).
  int32_t StoreFieldMemo(int32_t index, uint8_t* record, TStream& stream);

  // --- fields ---
  // The surroundings the table works in; its memo and index files share them.
  const TDbfContext& Context() const { return Context_; }
  TAttachedIndex* ProductionIndex() const { return ProductionIndex_; }
  TMemoFile* MemoStore() const { return MemoStore_.get(); }
  TDbfFieldDefs& Structure() { return *Structure_; }
  const TDbfFieldDefs& Structure() const { return *Structure_; }
  std::vector<std::pair<std::string, TAttachedIndex*>>& IndexRegistry() { return IndexRegistry_; }
  const std::vector<std::unique_ptr<TAttachedIndex>>& AttachedIndexes() const { return AttachedIndexes_; }
  TFileLevel Level = flDBase4;
  uint8_t* PriorImage();
  int32_t LockFieldOffset() const { return LockFieldOffset_; }
  int32_t LockFieldSize() const { return LockFieldSize_; }
  int32_t LockNameLength() const { return LockNameLength_; }
  bool OpenCancelled() const { return OpenCancelled_; }
  bool HasLockField() const { return HasLockField_; }
  bool HasAutoIncrement() const { return HasAutoIncrement_; }
  bool IsOpen() const { return IsOpen_; }
  TDbfLocaleErrorEvent OnLocaleError;
  TDbfIndexMissingEvent OnIndexMissing;

  bool UseFloatFields() const { return Structure_->UseFloatFields; }
  void SetUseFloatFields(bool on) { Structure_->UseFloatFields = on; }

  // --- layout (FoxPro family: dbf_foxpro.h) ---
  // The layout the table is read and written in.
  const TDbfLayout& Layout() const { return Layout_ ? *Layout_ : LayoutOf(Level); }
  // What the table's level means (dbf_format.h).
  const TLevelTraits& Traits() const { return LevelTraits(Level); }
  bool FoxProLayout() const { return Layout().FoxPro; }
  // ".fpt" for the FoxPro layout, ".dbt" otherwise.
  std::string MemoExtension() const;
  // Not empty when the table names a structural .cdx that the engine does not keep up to date.
  const std::string& CdxWarning() const { return CdxWarning_; }
  // The owner accepts that writes leave that .cdx out of date; without it they raise EDbfError.
  bool WritesWithoutCdx = false;

 private:
  // The definition at `index`; EDbfError when there is none.
  const TDbfFieldDef& CheckedField(int32_t index) const {
    if (index < 0 || index >= Structure_->Count()) RaiseInvalidFieldIndex(index);
    return Structure_->Items(index);
  }
  [[noreturn]] static void RaiseInvalidFieldIndex(int32_t index);
  void LoadFieldList();
  // Appends the field of descriptor `d` at record offset `offset` (advanced past it).
  void LoadField(const TFieldDescriptor& d, int32_t& offset, int32_t recordLength);
  // The file's byte at `offset` (0 past the end).
  uint8_t ByteAt(int64_t offset);
  void ReadFieldProperties(int64_t areaStart);
  // Picks the layout (FoxPro's own or the one the version byte had before) and reads the fields.
  void LoadStructure();
  // FoxPro layout: notes a structural .cdx the flags name.
  void CheckStructuralIndex();
  // Raises EDbfError when writes would leave a structural .cdx out of date.
  void CheckWritable() const;
  // WriteStructure's steps: the table's own definitions, and the header of the layout.
  void BuildStructure(TDbfFieldDefs& definitions, const TDbfLayout& layout);
  void InitHeader(const TDbfLayout& layout);
  void OpenMemoFile(const std::string& extension, bool createIfMissing, int32_t blockSize);
  void OpenProductionIndex();
  // Index files other than the production index, by the names they were attached with.
  std::vector<std::string> SeparateIndexNames() const;
  // Takes away an index file AttachIndex made but could not fill, and the file.
  void ForgetIndex(TAttachedIndex* index);
  // Header byte 28 (the table has a production index), written at once.
  void SetProductionIndexFlag(uint8_t flag);
  void ReattachAndRebuild(const std::vector<std::string>& separateIndexes);
  // A rewrite renumbers the records before it rebuilds the indexes: a file beside the table
  // (".rix", holding the separate index files' names) says, from before the new files are
  // complete until the rebuild is done, that the indexes must be rebuilt. A writable open
  // that finds it does the rebuild (a process killed in between leaves no index silently out
  // of line with the records).
  std::string PendingReindexName() const;
  void NotePendingReindex(const std::vector<std::string>& separateIndexes);
  void FinishPendingReindex();
  // OpenDataFile's steps: opens the storage (from the storage name set) and reads the table
  // (false: it has no structure); and closes what an open took, also when it did not finish.
  bool LoadTable();
  void ReleaseFiles();
  void ReleaseFilesQuietly();
  void RestoreGeometryFromHeader();
  // Marks `field` (at `offset`, `size` bytes) as the table's lock field when it is one.
  void NoteLockField(TDbfFieldDef& field, int32_t offset, int32_t size);
  // After a crash: gives back a killed writer's reserve (exclusive modes) and makes the
  // header's record count right, on disk in the writable modes.
  void RepairRecordCount();
  // Writes the record count into the header copy and the file's header.
  void WriteRecordCount();
  // Rewriting (dbf_dbffile_rewrite.cpp).
  // Finishes or rolls back a rewrite a killed process left half done, where this process may.
  // Returns the file to read the table from: empty for the table's own name, or the new table
  // of a rewrite whose switch is under way (or was interrupted) after its memo file took the
  // memo's name, where the table's name still holds the old table.
  std::string RecoverInterruptedRewrite();
  // The new table of a rewrite whose switch is under way or was interrupted after its memo file
  // took the memo's name; empty when there is none.
  std::string SwitchedNewTable() const;
  // Which files the names of a rewrite refer to at this moment, to tell whether they moved.
  struct TRewriteFiles {
    TFileIdentity Table, Memo, FoxMemo, NewTable, NewMemo;
    bool operator==(const TRewriteFiles&) const = default;
  };
  TRewriteFiles RewriteFilesNow() const;
  // Whether the open table and its memo file are a pair: of one generation of the table.
  bool MemoPairHolds();
  int32_t CopyRecordsInto(TDbfFile& fresh, const TDbfFieldDefs& target, bool restructure, bool dropDeleted);
  void KeepTableIdentity(TDbfFile& fresh, bool restructure) const;
  void KeepFoxProIdentity(TDbfFile& fresh, bool restructure) const;
  // Restructuring a FoxPro table: a new record gets the null bits of the fields it was fed from.
  void CopyNullBits(const TDbfFile& fresh, const TDbfFieldDefs& target, const uint8_t* from, uint8_t* to) const;
  void CarryAutoIncrement(TDbfFile& fresh, const TDbfFieldDefs& target, bool restructure);
  void WriteFieldProperties();
  void ReplaceFilesWith(TDbfFile& fresh);
  void ForEachIndex(const std::function<void(TAttachedIndex&)>& action);
  // `action` on every index file; when one fails, `undo` on those done before it, so that a
  // refused key change leaves every index as it was.
  void ForEachIndexUndoing(const std::function<void(TAttachedIndex&)>& action,
                           const std::function<void(TAttachedIndex&)>& undo);
  // Raises EDbfError unless 1 <= n <= CountRecords(): record 0 would be the header.
  void CheckRecordNumber(int32_t n);
  // After a failed append that took number n: the file loses the record again, or it stays
  // marked deleted when it is no longer the last.
  void GiveUpRecordNumber(int32_t n);
  void WriteCounter(const TDbfFieldDef& field);
  void RefreshCountersFromFile();
  void ScanAutoIncrementValues();

  TDbfContext Context_;
  TAttachedIndex* ProductionIndex_ = nullptr;  // refers into AttachedIndexes_
  std::unique_ptr<TMemoFile> MemoStore_;
  std::unique_ptr<TDbfFieldDefs> Structure_;
  std::vector<std::pair<std::string, TAttachedIndex*>> IndexRegistry_;  // entries refer into AttachedIndexes_
  std::vector<std::unique_ptr<TAttachedIndex>> AttachedIndexes_;
  std::vector<uint8_t> PriorImage_;
  int32_t LockFieldOffset_ = 0;
  int32_t LockFieldSize_ = 0;
  int32_t LockNameLength_ = 0;
  bool OpenCancelled_ = false;
  bool HasLockField_ = false;
  bool HasAutoIncrement_ = false;
  bool IsOpen_ = false;
  const TDbfLayout* Layout_ = nullptr;  // null: the layout of Level (a table being made)
  std::string CdxWarning_;
  // Autoincrement below level 7: records already scanned for the largest value, and whether
  // AppendRecord holds the header lock until its record is written.
  int32_t AutoIncrementScanned_ = 0;
  bool AppendHeaderLock_ = false;
  std::vector<uint8_t> AppendImage_;  // the record of an append while it is marked deleted
  // Set on the new table of a rewrite before WriteStructure: its version byte is 0 on disk and
  // in the header copy until the rewrite is complete, and the byte it is to get is kept here.
  bool Unfinished_ = false;
  uint8_t FinishedVersion_ = 0;
  // Set on the new table of a rewrite of a table with memos: the version byte (the table's,
  // which the new table keeps) whose memo layout its memo file is written in.
  uint8_t MemoVersion_ = 0;
  // Set on the new table of a pack: WriteStructure copies the fields as they are, so that the
  // records can be copied byte for byte.
  bool KeepStructure_ = false;
  // Off while a rewrite reopens the table: the rewrite rebuilds the indexes itself.
  bool ReindexAtOpen_ = true;
  bool HoldNewFiles_ = false;
};
