// TDbf: the dataset that presents one dBase table (a .dbf file with its .dbt memo file) as
// records and fields of the data-access framework.
//
// It owns, while open, the table file (TDbfFile) and one cursor that it walks the table with
// (TDbfCursor: physical order; TIndexCursor: the order of the index named by IndexName, with
// key ranges); always, its index definitions (Indexes) and its master link. Properties decide where the table is (FilePath, TableName,
// resolved to TableFolder against the program's folder), how it is opened (Exclusive:
// read-write denying other writers, no record locks; ReadOnly; otherwise shared with record
// locks) and what is shown (ShowDeleted). Opening a missing table makes it first from the field
// definitions or, when there are none, from the persistent fields.
//
// Record buffer, as the framework's buffers hold it:
//   OFFSET  SIZE           MEANING
//        0  4              bookmark: the cursor's position mark (the record number); -1 after
//                          a failed fetch, 0 in a blank record
//        4  1              bookmark flag (TBookmarkFlag)
//        5  RecordLength   the record image exactly as the table stores it
//   5 + RL  CalcFieldsSize the calculated-value area
// followed by 3 spare bytes.
//
// Editing locks the record (shared mode) for the length of the edit; posting an insert
// appends at the end of the table whatever row the framework inserted it at. Text passes
// through TranslateText between the program's ANSI code page and the table's (CharMode).
//
// Invariants while open:
//  1. DbfFile_ and Cursor_ exist; the cursor walks DbfFile_.
//  2. EditRecord_ is the record locked for the current edit, or -1 outside the edit state.
//  3. BlobStreams_ lists exactly the streams handed out over this opening that are still alive;
//     closing or destroying the dataset detaches them, so a stream kept longer touches nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/dbf_indexdefs.h"
#include "dbf/dbf_common.h"
#include "dbf/dbf_cursor.h"
#include "dbf/dbf_dbffile.h"
#include "platform/data/dataset.h"

class TDataSource;
class TDbfBlobStream;
class TDbfMasterLink;

enum TDbfOpenMode : uint8_t { omNormal, omAutoCreate, omTemporary };
enum TDbfStorage : uint8_t { stoMemory, stoAuto, stoFile };

class TDbf;

// Replaces the built-in character translation: translate the NUL-terminated `source` into at
// most `capacity` bytes of `destination` (terminator included) towards the table (toOem) or
// back; return the length of the result, or -1 for the length of the text in destination.
using TTranslateEvent =
    std::function<int32_t(TDbf& dbf, const char* source, char* destination, int32_t capacity, bool toOem)>;
// Asked when the table's code page is unknown here; Action 0 leaves the dataset unmodifiable,
// 1 treats the table as OEM, 2 as ANSI.
using TLanguageWarningEvent = std::function<void(TDbf& dbf, int32_t& action)>;

class TDbf : public TDataSet {
 public:
  // A dataset whose tables work in the real surroundings, with the index engine.
  TDbf();
  // A dataset whose tables work in `context` (file system, index opener, settings, clock).
  explicit TDbf(TDbfContext context);
  ~TDbf() override;

  // --- properties ---
  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool on);
  // Folder of the table, relative to the program's folder unless absolute; ends in '/'.
  const std::string& FilePath() const { return FilePath_; }
  void SetFilePath(const std::string& path);
  // File name of the table; a folder part in it goes to FilePath.
  const std::string& TableName() const { return TableName_; }
  void SetTableName(const std::string& name);
  // The absolute folder of the table, ending in '/'.
  const std::string& TableFolder() const { return TableFolder_; }
  // The index definitions: .ndx files to open with the table, the production index's tags
  // (read at opening), and what MakeTable creates. Setting them copies the items.
  TDbfIndexDefs& Indexes() { return *Indexes_; }
  void SetIndexes(const TDbfIndexDefs& indexes) { Indexes_->Assign(indexes); }
  // The tag of the production index, or the .ndx file (relative to TableFolder), that orders
  // the records; empty, or a name that is no open index, for the physical order. Switching
  // keeps the current record current.
  const std::string& IndexName() const { return IndexName_; }
  void SetIndexName(const std::string& name);
  TDbfOpenMode OpenMode = omNormal;
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool on);
  bool ShowDeleted() const { return ShowDeleted_; }
  void SetShowDeleted(bool on);
  // Kept with the component; it changes no behaviour.
  TDbfStorage Storage = stoFile;
  bool UseFloatFields() const { return UseFloatFields_; }
  void SetUseFloatFields(bool on);
  std::string Version() const { return "5.99"; }
  // 3, 4 or 7 (dBase), 25 (FoxPro 2.x) or 30 (Visual FoxPro): the level the next MakeTable
  // makes; opening a table sets it from the table.
  int32_t FormatLevel() const { return FormatLevel_; }
  void SetFormatLevel(int32_t level);
  // 0 none (not modifiable), 1 ANSI, 2 OEM, 3 another code page.
  uint8_t CharMode() const { return CharMode_; }
  // The code page the table's text is taken to be in (set when the table opens).
  int TableCodePage() const { return TableCodePage_; }

  // --- events ---
  TTranslateEvent OnTranslate;
  TLanguageWarningEvent OnLanguageWarning;
  TDbfLocaleErrorEvent OnLocaleError;
  TDbfIndexMissingEvent OnIndexMissing;
  std::function<void(TDbf& dbf)> OnCompareRecord;  // published, never raised

  // --- operations ---
  // Makes (or empties) the table file from the field definitions, or from the persistent
  // fields when there are none; the dataset must be closed.
  void MakeTable() { MakeTableFrom(nullptr); }
  void MakeTableFrom(TDbfFieldDefs* definitions);
  // Posts pending changes, then rewrites the table without its deleted records (exclusive
  // access only); the record that was current stays current.
  void CompactTable();
  // --- key ranges and master/detail ---
  // Limits an index order to the keys from `low` to `high` (values that the index turns into
  // its key form: text for a character key, a number for a numeric or date key) and moves to
  // the first record; false, and no range, when no key at or after `low` exists. A physical
  // order has no keys: never a range.
  bool LimitToKeys(const TKeyVariant& low, const TKeyVariant& high);
  // Drops the range and shows the whole order again.
  void LiftRange();
  // The master dataset's source; "Circular datalinks are not allowed" when it leads back here.
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* source);
  // The expression evaluated on the master's current record; the detail shows the records
  // whose key in the current index equals it.
  const std::string& MasterFields() const;
  void SetMasterFields(const std::string& text);

  // The surroundings its tables work in.
  const TDbfContext& Context() const { return Context_; }
  // The open table file; none while closed.
  TDbfFile* DbfFile() const { return DbfFile_.get(); }
  // The physical record number of the current record (0 when there is none).
  int32_t PhysicalRecNo();

 protected:
  // --- record hooks ---
  std::unique_ptr<uint8_t[]> NewRecordBuffer() override;
  void DisposeRecordBuffer(std::unique_ptr<uint8_t[]>& buffer) override { buffer.reset(); }
  void ReadBookmark(const uint8_t* buffer, void* data) override;
  TBookmarkFlag ReadBookmarkFlag(const uint8_t* buffer) override;
  TGetResult FetchRecord(uint8_t* buffer, TGetMode mode, bool doCheck) override;
  int32_t StoredRecordSize() override;
  void CloseTable() override;
  void DeleteCurrent() override;
  void CursorToStart() override;
  void CursorToBookmark(const void* bookmark) override;
  void LoadFieldDefs() override;
  void BlankRecord(uint8_t* buffer) override;
  void CursorToEnd() override;
  void OpenTable() override;
  void StoreRecord() override;
  void CursorToBuffer(uint8_t* buffer) override;
  bool HasCursor() override { return Cursor_ != nullptr; }
  void WriteBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) override;
  void WriteBookmark(uint8_t* buffer, const void* data) override;
  void StoreFieldData(TField* field, const void* source) override;

  // --- further overrides ---
  void ClearCalculated(uint8_t* buffer) override;
  bool IsModifiable() override;
  int32_t RecordTotal() override;
  int32_t CurrentRecordNumber() override;
  void CancelEditHook() override;
  void BeginEditHook() override;
  void ApplyFiltered(bool on) override;
  void GotoRecordNumber(int32_t recNo) override;
  void RefreshIndexDefs() override;
  TDataSource* MasterSourceOf() override { return MasterSource(); }
  int32_t OrderBookmarks(const uint8_t* a, const uint8_t* b) override;
  std::unique_ptr<TStream> OpenBlobStream(TField& field, TBlobStreamMode mode) override;
  bool FetchFieldData(TField* field, void* buffer) override;
  int32_t TranslateText(const char* source, char* destination, int32_t capacity, bool toTable) override;

 private:
  friend class TDbfBlobStream;
  friend class TDbfMasterLink;

  // The record image that field access works on (none when there is no record).
  uint8_t* CurrentRecordData();
  uint8_t* ImageOf(uint8_t* buffer) const { return buffer + 5; }
  // A table file object for TableFolder + TableName, with this dataset's settings.
  std::unique_ptr<TDbfFile> NewTableFile(TAccessMode mode, bool createIfMissing) const;
  void LoadDefsFromFile();
  void AddDefsFromFields();
  void RebuildDefsFromFields();
  void WriteTableFromDefs();
  void SetFormatLevelFromFile();
  void ChooseCharMode();
  // Replaces the cursor by one for IndexName and puts it on physical record `recNo`.
  void ApplyIndexName(int32_t recNo);
  // An index file name with an extension resolved against TableFolder; a tag name unchanged.
  std::string ResolveIndexName(const std::string& name) const;
  void AttachIndexFiles();
  void LoadIndexDefsFromFile();
  int32_t DeletedBefore(int32_t recNo);
  // Master/detail steps: the master moved (or its expression changed), follow it.
  void MasterMoved();
  void LimitToMaster();
  void RecheckMaster();
  void MasterGone();
  // Whether the cursor walks an index (keys and ranges) rather than the physical order.
  bool IndexOrdered() const;
  // Tells every blob stream still out that the table and fields it refers to are going.
  void ReleaseBlobStreams();

  TDbfContext Context_;
  std::unique_ptr<TDbfFile> DbfFile_;
  std::unique_ptr<TVirtualCursor> Cursor_;
  std::string TableName_;
  std::string FilePath_;
  std::string TableFolder_;
  std::string IndexName_;
  bool ReadOnly_ = false;
  uint8_t* FilterRecord_ = nullptr;  // the record shown to the filter handler
  int32_t EditRecord_ = -1;
  int32_t FormatLevel_ = 4;
  bool Exclusive_ = false;
  bool ShowDeleted_ = false;
  bool UseFloatFields_ = true;
  bool OpenComplete_ = false;  // the open got as far as the cursor; closing commits the header
  uint8_t CharMode_ = 1;
  int TableCodePage_ = 0;
  std::unique_ptr<TDbfIndexDefs> Indexes_;
  std::unique_ptr<TDbfMasterLink> MasterLink_;
  // The detail of a master that has no current record, or whose key no record of the detail
  // has: no record is shown.
  bool EmptyRange_ = false;
  // The blob streams handed out and not yet released (not owned: their callers own them).
  std::vector<TDbfBlobStream*> BlobStreams_;
};
