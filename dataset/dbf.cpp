// TDbf: properties, finding the table, opening and closing, field definitions both ways,
// making a table, the character mode, the order (IndexName) and packing. The record hooks are
// in dbf_records.cpp.
#include "dataset/dbf.h"

#include <cstring>
#include <vector>

#include "dataset/dbf_blob.h"
#include "dataset/dbf_masterlink.h"
#include "index/dbf_idxcur.h"
#include "dbf/dbf_filenames.h"
#include "index/dbf_idxfile.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_foxpro.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_str.h"
#include "platform/data/dbconsts.h"
#include "platform/data/try_finally.h"
#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"

namespace {

// Whether an index definition names an .ndx file (extension compared without regard to case).
bool IsNdxName(const std::string& name) { return HasFileExtension(name, DbfExt::kNdx); }

}  // namespace

TDbf::TDbf() : TDbf(WithIndexEngine()) {}

TDbf::TDbf(TDbfContext context)
    : Context_(CompletedContext(std::move(context))),
      Indexes_(std::make_unique<TDbfIndexDefs>(this)),
      MasterLink_(std::make_unique<TDbfMasterLink>(this)) {
  SetBookmarkSize(4);
  MasterLink_->OnMasterChange = [this] { MasterMoved(); };
  MasterLink_->OnMasterDisable = [this] { MasterGone(); };
  SetFilePath(std::string());
}

TDbf::~TDbf() {
  Destroying();
  try {
    Close();
  } catch (const std::exception& error) {
    // A destructor cannot raise; close explicitly to receive this error.
    ReportException(error);
  }
  ReleaseBlobStreams();  // also those handed out while closed
}

// --- properties -----------------------------------------------------------------------------

void TDbf::SetExclusive(bool on) {
  CheckInactive();
  Exclusive_ = on;
}

void TDbf::SetReadOnly(bool on) {
  CheckInactive();
  ReadOnly_ = on;
}

void TDbf::SetUseFloatFields(bool on) {
  CheckInactive();
  UseFloatFields_ = on;
}

void TDbf::SetFilePath(const std::string& path) {
  CheckInactive();
  FilePath_ = EnsureTrailingBackslash(path);
  TableFolder_ = ResolveFolder(ProgramFolder(), FilePath_);
}

void TDbf::SetTableName(const std::string& name) {
  CheckInactive();
  const std::string folder = ExtractFilePath(name);
  TableName_ = ExtractFileName(name);
  if (!folder.empty()) SetFilePath(folder);
}

void TDbf::SetFormatLevel(int32_t level) {
  CheckInactive();
  FormatLevel_ = level;
}

void TDbf::SetShowDeleted(bool on) {
  if (on == ShowDeleted_) return;
  if (Active()) CheckBrowseMode();
  ShowDeleted_ = on;
  if (Cursor_) Refetch(0);
}

bool TDbf::IsModifiable() { return !ReadOnly_ && CharMode_ != 0; }

// --- table files ----------------------------------------------------------------------------

std::unique_ptr<TDbfFile> TDbf::NewTableFile(TAccessMode mode, bool createIfMissing) const {
  auto file = std::make_unique<TDbfFile>(TableFolder_ + TableName_, Context_);
  file->SetMode(mode);
  file->SetCreateIfMissing(createIfMissing);
  file->SetUseFloatFields(UseFloatFields_);
  file->OnLocaleError = OnLocaleError;
  file->OnIndexMissing = OnIndexMissing;
  return file;
}

void TDbf::SetFormatLevelFromFile() {
  FormatLevel_ = DbfFile_->Traits().FormatLevel;
}

// --- opening and closing --------------------------------------------------------------------

void TDbf::OpenTable() {
  DbfFile_.reset();
  OpenComplete_ = false;
  if (Context_.FileSystem->FindFile(TableFolder_ + TableName_).empty()) MakeTable();
  DbfFile_ = NewTableFile(ReadOnly_ ? amReadOnly : Exclusive_ ? amExclusive : amShared,
                          OpenMode == omAutoCreate || OpenMode == omTemporary);
  DbfFile_->OpenDataFile();
  if (DbfFile_->OpenCancelled()) throw EAbort(DbConsts::Operation);  // the handler refused: silently
  SetFormatLevelFromFile();
  // A structure is written only into a file that has none: a table whose header names no
  // field still holds its records, which writing a structure would drop.
  if (DbfFile_->HeaderLength() != 0) LoadDefsFromFile();
  else if (FieldDefs().Count() == 0) RebuildDefsFromFields();
  else WriteTableFromDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ChooseCharMode();
  AttachIndexFiles();
  ApplyIndexName(1);
  Cursor_->ToBeforeFirst();
  OpenComplete_ = true;
}

void TDbf::CloseTable() {
  ReleaseBlobStreams();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  TryFinally(
      [&] {
        if (DbfFile_ && DbfFile_->IsOpen() && OpenComplete_ && !ReadOnly_) DbfFile_->CommitHeader();
        if (DbfFile_) DbfFile_->CloseDataFile();
      },
      [&] {
        Cursor_.reset();
        DbfFile_.reset();
        OpenComplete_ = false;
        EditRecord_ = -1;
      });
}

void TDbf::ChooseCharMode() {
  int codePage = DbfFile_->TableCodePage();
  if (codePage == 0) codePage = Context_.Settings->FallbackCodePage;
  TableCodePage_ = codePage;
  if (codePage == GetACP()) {
    CharMode_ = 1;
  } else if (codePage == GetOEMCP()) {
    CharMode_ = 2;
  } else if (Context_.Settings->HasCodePage(codePage)) {
    CharMode_ = 3;
  } else {
    int32_t action = 0;
    if (OnLanguageWarning) OnLanguageWarning(*this, action);
    if (action == 0) CharMode_ = 0;
    else if (action == 1) CharMode_ = 2;
    else if (action == 2) CharMode_ = 1;
  }
}

// --- field definitions ----------------------------------------------------------------------

void TDbf::LoadDefsFromFile() {
  FieldDefs().Clear();
  TDbfFieldDefs& structure = DbfFile_->Structure();
  for (int32_t k = 0; k < structure.Count(); ++k) {
    TDbfFieldDef& field = structure.Items(k);
    std::string name = field.FieldName();
    for (int suffix = 2; FieldDefs().IndexOf(name) >= 0; ++suffix) name = field.FieldName() + std::to_string(suffix);
    field.SetFieldName(name);
    const TFieldType type = field.FieldType();
    TFieldDef& def = FieldDefs().Add(name, type, type == ftString || type == ftBCD ? field.Size() : 0, false);
    if (type == ftAutoInc) def.Attributes |= faReadonly;
    // Bookkeeping fields (dBase's lock field, FoxPro's _NullFlags) are not the user's data.
    if (field.LockFieldMark || field.IsSystemField()) def.Attributes |= faHiddenCol;
  }
  LoadIndexDefsFromFile();
}

void TDbf::LoadIndexDefsFromFile() {
  // The tag definitions come from the production index as it is; other files stay listed.
  for (int32_t i = Indexes_->Count() - 1; i >= 0; --i)
    if (ExtractFileExt(Indexes_->Items(i).IndexFile).empty()) Indexes_->Delete(i);
  TAttachedIndex* production = DbfFile_->ProductionIndex();
  if (!production) return;
  for (const auto& [name, index] : DbfFile_->IndexRegistry())
    if (index == production) production->DescribeTag(name, Indexes_->Add());
}

void TDbf::AttachIndexFiles() {
  for (int32_t i = 0; i < Indexes_->Count(); ++i) {
    const TDbfIndexDef& def = Indexes_->Items(i);
    if (IsNdxName(def.IndexFile)) DbfFile_->AttachIndex(ResolveIndexName(def.IndexFile), def.SortField, def.Options, false);
  }
}

std::string TDbf::ResolveIndexName(const std::string& name) const {
  return ExtractFileExt(name).empty() ? name : ResolveFileName(TableFolder_, name);
}

void TDbf::LoadFieldDefs() {
  CheckInactive();
  if (DbfFile_) {
    LoadDefsFromFile();
    return;
  }
  DbfFile_ = NewTableFile(amReadOnly, false);
  TryFinally(
      [&] {
        DbfFile_->OpenDataFile();
        LoadDefsFromFile();
      },
      [&] { DbfFile_.reset(); });
}

void TDbf::AddDefsFromFields() {
  for (int32_t i = 0; i < Fields().Count(); ++i) {
    TField& f = Fields()[i];
    if (f.FieldKind() == fkData) FieldDefs().Add(f.FieldName(), f.DataType(), f.Size(), f.Required);
  }
}

void TDbf::RebuildDefsFromFields() {
  FieldDefs().Clear();
  AddDefsFromFields();
  WriteTableFromDefs();
}

void TDbf::WriteTableFromDefs() {
  TDbfFieldDefs list;
  list.FoxPro = LayoutOf(DbfFile_->Level).FoxPro;  // the letters FoxPro gives the types
  const bool nulls = DbfFile_->Traits().NullFlags;
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef& def = FieldDefs()[i];
    TDbfFieldDef& field = list.Add();
    field.SetFieldName(def.Name);
    field.SetFieldType(def.DataType);
    // Visual FoxPro tells a missing value from an empty one in the fields that may lack one.
    if (nulls && !def.Required && def.DataType != ftAutoInc) field.FieldFlags |= FoxPro::kFieldNullable;
    if ((def.Size & 0xFFFF) != 0) {
      field.SetSize(def.Size & 0xFFFF);
      field.SetPrecision(def.Precision);
    } else {
      field.ApplyTypeDefaults();
    }
  }
  DbfFile_->WriteStructure(list);
}

void TDbf::RefreshIndexDefs() { FieldDefs().Update(); }

// --- making a table -------------------------------------------------------------------------

void TDbf::MakeTableFrom(TDbfFieldDefs* definitions) {
  CheckInactive();
  DbfFile_.reset();
  // With nothing to make the table from, refuse before any file is touched.
  bool anyField = definitions ? definitions->Count() > 0 : FieldDefs().Count() > 0;
  for (int32_t i = 0; i < Fields().Count() && !definitions && !anyField; ++i)
    anyField = Fields()[i].FieldKind() == fkData;
  if (!anyField) throw EDbfError(Format(DbfStr::InvalidFieldCount, 0));

  DbfFile_ = NewTableFile(amExclusiveNew, true);
  DbfFile_->Level = LevelOfFormat(FormatLevel_);
  // The files are made under other names and take theirs together once the indexes are in
  // them too; a failure, or a killed process, leaves the names as they were.
  DbfFile_->SetHoldNewFiles(true);
  TryFinally(
      [&] {
        DbfFile_->OpenDataFile();
        if (definitions) DbfFile_->WriteStructure(*definitions);
        else if (FieldDefs().Count() == 0) RebuildDefsFromFields();
        else WriteTableFromDefs();
        std::vector<TDbfIndexDef> indexes;
        for (int32_t i = 0; i < Indexes_->Count(); ++i) indexes.push_back(Indexes_->Items(i));
        CreateIndexesFromDefs(*DbfFile_, indexes, TableFolder_);
        DbfFile_->PublishNewFiles();
        DbfFile_->CloseDataFile();
      },
      [&] { DbfFile_.reset(); });  // what was not published goes with the file objects
}

// --- order and packing ----------------------------------------------------------------------

void TDbf::SetIndexName(const std::string& name) {
  if (!DbfFile_ || !Cursor_) {
    IndexName_ = name;
    return;
  }
  // The pending edit is posted in the old order, and the active record is the one to keep.
  const bool browsing = Active();
  if (browsing) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  const int32_t recNo = !browsing || IsEmpty() ? 1 : Cursor_->RecordAtCursor();
  IndexName_ = name;
  ApplyIndexName(recNo);
  if (browsing) {
    CursorPosChanged();
    Refetch(0);
  }
}

void TDbf::ApplyIndexName(int32_t recNo) {
  // A name that is no open index (or none) keeps the physical order; no error.
  TAttachedIndex* index = IndexName_.empty() ? nullptr : DbfFile_->IndexFileByName(ResolveIndexName(IndexName_));
  Cursor_.reset();
  EmptyRange_ = false;
  if (index) {
    index->SelectTagByName(IndexName_);
    Cursor_ = index->NewCursor();
    RecheckMaster();
  } else {
    Cursor_ = std::make_unique<TDbfCursor>(DbfFile_.get());
  }
  Cursor_->MoveToRecord(recNo);
}

int32_t TDbf::PhysicalRecNo() {
  if (!Active() || IsEmpty() || ReadBookmarkFlag(ActiveBuffer()) != bfCurrent) return 0;
  UpdateCursorPos();
  return Cursor_->RecordAtCursor();
}

int32_t TDbf::DeletedBefore(int32_t recNo) {
  int32_t deleted = 0;
  for (int32_t n = 1; n < recNo; ++n) {
    uint8_t flag = 0;
    DbfFile_->ReadAt(&flag, 1, DbfFile_->OffsetOfPage(n));
    if (flag == DbfRecord::kDeleted) ++deleted;
  }
  return deleted;
}

void TDbf::CompactTable() {
  CheckBrowseMode();
  // The table's records are renumbered: the buffers shown refer to the old numbers, so they are
  // read again, around the record that was current.
  const int32_t current = PhysicalRecNo();
  const int32_t deleted = current > 0 ? DeletedBefore(current) : 0;
  DbfFile_->RewriteTable(nullptr, true);
  ApplyIndexName(current > 0 ? current - deleted : 1);
  CursorPosChanged();
  if (current > 0) Refetch(0);
  else First();
}

// --- key ranges and master/detail -----------------------------------------------------------

bool TDbf::LimitToKeys(const TKeyVariant& low, const TKeyVariant& high) {
  // The cursor exists from the opening on (a detail limits itself while it opens).
  if (!Cursor_) DatabaseError(DbConsts::DataSetClosed);
  Cursor_->DropRange();
  EmptyRange_ = false;
  // The keys in the cursor's form, each in a place of its own; none in a physical order.
  double lowNumber = 0, highNumber = 0;
  std::string lowText, highText;
  const void* lowKey = Cursor_->KeyFromValue(low, lowNumber, lowText);
  const void* highKey = Cursor_->KeyFromValue(high, highNumber, highText);
  if (!lowKey || !highKey || !Cursor_->SeekKey(lowKey, 1)) return false;
  Cursor_->MarkRangeStart();
  const int32_t start = Cursor_->OrderNumber();
  if (!Cursor_->SeekKey(highKey, 2)) Cursor_->ToAfterLast();
  // The last entry before the one past the high key. When there is none, or it comes before
  // the range's start, no key lies between low and high: the range is empty.
  const bool stepped = Cursor_->StepBack();
  EmptyRange_ = !stepped || Cursor_->OrderNumber() < start;
  Cursor_->MarkRangeEnd();
  if (Active()) First();
  return true;
}

void TDbf::LiftRange() {
  if (Cursor_) Cursor_->DropRange();
  const bool wasEmpty = EmptyRange_;
  EmptyRange_ = false;
  if (!Active()) return;
  if (wasEmpty || IsEmpty()) First();  // no record to keep current
  else Refresh();
}

TDataSource* TDbf::MasterSource() const { return MasterLink_->DataSource(); }

void TDbf::SetMasterSource(TDataSource* source) {
  if (source && IsLinkedTo(source)) DatabaseError(DbConsts::CircularDataLink);
  MasterLink_->SetDataSource(source);
}

const std::string& TDbf::MasterFields() const { return MasterLink_->MasterFields(); }

void TDbf::SetMasterFields(const std::string& text) { MasterLink_->SetMasterFields(text); }

void TDbf::MasterMoved() {
  CheckBrowseMode();
  LimitToMaster();
}

void TDbf::LimitToMaster() {
  // A physical order has no keys: the detail stays whole.
  if (!IndexOrdered()) return;
  const TKeyVariant key = MasterLink_->MasterKey();
  if (!std::holds_alternative<std::monostate>(key) && LimitToKeys(key, key)) return;
  // A master without a current record, or with a key that no record of the detail has, has
  // no detail records: none is shown (rather than all of them).
  Cursor_->DropRange();
  EmptyRange_ = true;
  if (Active()) First();
}

bool TDbf::IndexOrdered() const { return Cursor_ && dynamic_cast<TDbfCursor*>(Cursor_.get()) == nullptr; }

void TDbf::RecheckMaster() {
  if (MasterLink_->Active() && MasterLink_->Parsed()) LimitToMaster();
}

void TDbf::MasterGone() { LiftRange(); }
