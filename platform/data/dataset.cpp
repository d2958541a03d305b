// TDataSet: opening and closing, fields, states, events and editing. Buffers, navigation,
// bookmarks and locate are in dataset_navigation.cpp.
#include "platform/data/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/data/datasource.h"
#include "platform/data/dbconsts.h"
#include "platform/data/errordisplay.h"
#include "platform/data/try_finally.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {
// Master chains longer than this are taken for loops that do not pass the dataset asked about.
constexpr int kMaxLinkChain = 1000;
}  // namespace

// Sizes are clamped into 0..kMaxSize, so Size_ fits both the byte buffer and the uint8_t cast.
void TBookmark::Resize(int32_t size) { Size_ = static_cast<uint8_t>(std::clamp(size, 0, kMaxSize)); }

bool TBookmark::operator==(const TBookmark& other) const {
  // Bytes past Size_ play no part in equality.
  return Size_ == other.Size_ && std::memcmp(Bytes_.data(), other.Bytes_.data(), Size_) == 0;
}

void TFieldDefs::Update() {
  // Without an owning dataset there is nothing to reload; with one, the dataset must be closed, or
  // CheckInactive throws.
  if (!Owner_) return;
  Owner_->CheckInactive();
  Owner_->LoadFieldDefs();
}

TDataSet::TDataSet() : Fields_(this), FieldDefs_(this) {}

TDataSet::~TDataSet() {
  // The derived dataset has closed itself; what is left are links from data sources.
  State_ = dsInactive;
  Buffers_.clear();
  // The loop runs over a copy so it is not disturbed if detaching a source changes DataSources_.
  for (TDataSource* source : std::vector<TDataSource*>(DataSources_)) source->SetDataSet(nullptr);
}

// --- opening and closing ------------------------------------------------------------------

void TDataSet::SetActive(bool active) {
  // Opening an open dataset or closing a closed one does nothing.
  if (active == Active()) return;
  if (active) {
    DoEvent(BeforeOpen);
    // OpenCursor cleans up after its own failures; failures after it are unwound below.
    OpenCursor();
    try {
      SetState(dsBrowse);  // links hear of the open here, and may refuse it (a detail's expression)
    } catch (...) {
      // A failed open leaves the dataset closed; the first error is the one reported.
      try {
        SetState(dsInactive);
      } catch (...) {
      }
      // CloseCursor runs even when the state change failed, so the table and buffers are released
      // before the rethrow.
      try {
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    DoEvent(AfterOpen);
    // AfterScroll fires only when there is a record to stand on.
    if (!IsEmpty()) DoEvent(AfterScroll);
    return;
  }
  // Close events are skipped while the dataset is being destroyed.
  if (!IsDestroying()) DoEvent(BeforeClose);
  // An edit that was not posted is dropped; whatever it holds (a record lock) is given back.
  if (State_ == dsEdit || State_ == dsInsert) CancelEditHook();
  // The sources hear of the close before the table and buffers are freed.
  SetState(dsInactive);
  CloseCursor();
  if (!IsDestroying()) DoEvent(AfterClose);
}

void TDataSet::OpenCursor() {
  // This is true when no fields existed before opening; CloseCursor resets it.
  DefaultFields_ = Fields_.Count() == 0;
  try {
    OpenTable();
    // One buffer comes first, then the set is sized for the attached sources before records are
    // read from the start.
    AllocateBuffers(1);
    UpdateBufferCount();
    ClearBuffers();
    CursorToStart();
    GetNextRecords();
    Bof_ = true;
  } catch (...) {
    // The original error matters; what closing the half-opened source says does not.
    try {
      CloseCursor();
    } catch (...) {
    }
    throw;
  }
}

void TDataSet::CloseCursor() {
  FreeBuffers();
  // DefaultFields_ is reset even when CloseTable throws.
  TryFinally([&] { CloseTable(); }, [&] { DefaultFields_ = false; });
}

void TDataSet::AddFieldObject(std::unique_ptr<TField> field) {
  CheckInactive();
  Fields_.Add(std::move(field));
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(DbConsts::DataSetOpen);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(DbConsts::DataSetClosed);
}

void TDataSet::DatabaseError(const std::string& message) { throw EDatabaseError(message); }

// The size is clamped to what a TBookmark can hold.
void TDataSet::SetBookmarkSize(int32_t size) { BookmarkSize_ = std::clamp(size, 0, TBookmark::kMaxSize); }

void TDataSet::ReportException(const std::exception& error) { ShowError(error); }

bool TDataSet::IsLinkedTo(TDataSource* source) {
  // The walk goes from the source through each dataset's master source and is true once it reaches
  // this dataset; a missing source or dataset ends it with false.
  for (int steps = 0; source && steps < kMaxLinkChain; ++steps) {
    TDataSet* dataSet = source->DataSet();
    if (!dataSet) return false;
    if (dataSet == this) return true;
    source = dataSet->MasterSourceOf();
  }
  return false;
}

// --- states and events --------------------------------------------------------------------

void TDataSet::SetState(TDataSetState state) {
  if (State_ == state) return;
  State_ = state;
  // Every real state change clears Modified_, and repeating the current state sends no event.
  Modified_ = false;
  DataEvent(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
  TDataSetState saved = State_;
  State_ = state;
  // SetTempState and RestoreState must pair: while the depth is above zero, DataEvent passes
  // nothing to the sources.
  ++TempStateDepth_;
  return saved;
}

void TDataSet::RestoreState(TDataSetState state) {
  State_ = state;
  --TempStateDepth_;
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int32_t distance) {
  // A field change marks the record modified only for data fields, and it recalculates the active
  // buffer's calculated fields except while keys are being set.
  if (event == deFieldChange) {
    if (field && field->FieldKind() == fkData) Modified_ = true;
    if (State_ != dsSetKey && CalcFieldsSize_ > 0 && ActiveBuffer()) {
      ClearCalculated(ActiveBuffer());
      GetCalcFields(ActiveBuffer());
    }
  }
  if (TempStateDepth_ > 0) return;
  if (DisableCount_ == 0) {
    // By position, not over a copy: events are frequent, and a source may detach meanwhile.
    for (size_t i = 0; i < DataSources_.size(); ++i) DataSources_[i]->DataEvent(event, field, distance);
  } else if ((event == deUpdateState && State_ == dsInactive) || event == deLayoutChange) {
    EnableEvent_ = deLayoutChange;
  }
}

void TDataSet::FieldChanged(TField* field) {
  DataEvent(deFieldChange, field);
  // The sources hear of the change before the field's own handler runs.
  if (field && field->OnChange) field->OnChange(*field);
}

void TDataSet::DisableControls() {
  // Only the outermost DisableControls records the state and the default event to send on
  // re-enabling.
  if (DisableCount_ == 0) {
    DisableState_ = State_;
    EnableEvent_ = deDataSetChange;
  }
  ++DisableCount_;
}

void TDataSet::EnableControls() {
  if (DisableCount_ == 0) return;
  // Calls are counted, so only the last EnableControls sends the held events, and a call at zero
  // is ignored.
  if (--DisableCount_ > 0) return;
  if (DisableState_ != State_) DataEvent(deUpdateState);
  // For example, if the dataset was disabled in browse and closed meanwhile, deUpdateState is sent
  // but the held event is not.
  if (DisableState_ != dsInactive && State_ != dsInactive) DataEvent(EnableEvent_);
}

void TDataSet::AddDataSource(TDataSource* source) {
  DataSources_.push_back(source);
  // The buffer count follows the attached sources, so it is recomputed on each attach and detach.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  // Every occurrence of the source is removed.
  DataSources_.erase(std::remove(DataSources_.begin(), DataSources_.end(), source), DataSources_.end());
  UpdateBufferCount();
}

// --- fields ---------------------------------------------------------------------------------

void TDataSet::CreateFields() {
  for (int32_t i = 0; i < FieldDefs_.Count(); ++i) {
    const TFieldDef& def = FieldDefs_[i];
    // Hidden columns get no field, and types NewFieldForType cannot build are skipped.
    if (def.Attributes & faHiddenCol) continue;
    std::unique_ptr<TField> field = NewFieldForType(def.DataType, def.Name, def.Size);
    if (!field) continue;
    field->Required = def.Required;
    field->ReadOnly = (def.Attributes & faReadonly) != 0;
    Fields_.Add(std::move(field));
  }
}

namespace {
bool CompatibleTypes(TFieldType field, TFieldType def) {
  // Besides equal types, an integer field may read an autoincrement column, and float and currency
  // may read each other.
  return field == def || (field == ftInteger && def == ftAutoInc) || (field == ftFloat && def == ftCurrency) ||
         (field == ftCurrency && def == ftFloat);
}
}  // namespace

void TDataSet::BindFields(bool binding) {
  // Unbinding sets each FieldNo_ to 0. Binding lays non-data fields back to back in the calculated
  // area, so sizes 4 and 8 give offsets 0 and 4 and a CalcFieldsSize_ of 12.
  CalcFieldsSize_ = 0;
  for (int32_t i = 0; i < Fields_.Count(); ++i) {
    TField& f = Fields_[i];
    if (!binding) {
      f.FieldNo_ = 0;
      continue;
    }
    if (f.FieldKind() != fkData) {
      f.FieldNo_ = -1;
      f.Offset_ = CalcFieldsSize_;
      CalcFieldsSize_ += f.DataSize();
      continue;
    }
    // A data field must match a definition by name and by compatible type, or binding throws.
    TFieldDef* def = FieldDefs_.Find(f.FieldName());
    if (!def) DatabaseError(Format(DbConsts::FieldNotFound, f.FieldName().c_str()));
    if (!CompatibleTypes(f.DataType(), def->DataType))
      DatabaseError(Format(DbConsts::FieldTypeMismatch, f.FieldName().c_str(), FieldTypeName(f.DataType()),
                           FieldTypeName(def->DataType)));
    // A text field reads its definition's width into a buffer of its own width.
    if (f.DataType() == ftString && f.Size() != def->Size)
      DatabaseError(Format(DbConsts::FieldSizeMismatch, f.FieldName().c_str(), f.Size(), def->Size));
    f.FieldNo_ = def->FieldNo();
  }
}

void TDataSet::DestroyFields() { Fields_.Clear(); }

void TDataSet::GetCalcFields(uint8_t* buffer) {
  if (CalcFieldsSize_ <= 0 || !OnCalcFields) return;
  // CalcBuffer_ points at the buffer being calculated while the handler runs, and it is restored
  // even on a throw.
  uint8_t* saved = CalcBuffer_;
  CalcBuffer_ = buffer;
  TryFinally(
      [&] {
        TTempState calculating(*this, dsCalcFields);
        // The handler runs in dsCalcFields, the only state in which SetFieldValue accepts non-data
        // fields.
        OnCalcFields(*this);
      },
      [&] { CalcBuffer_ = saved; });
}

bool TDataSet::GetFieldValue(TField& field, void* buffer) { return FetchFieldData(&field, buffer); }

void TDataSet::SetFieldValue(TField& field, const void* buffer) {
  const bool editing = State_ == dsEdit || State_ == dsInsert || State_ == dsSetKey || State_ == dsNewValue;
  // Data fields can be written only while editing, other fields only during calculation. The
  // read-only check is waived during calculation, and the validate handler may throw to reject the
  // value before it is stored.
  if (field.FieldKind() == fkData ? !editing : State_ != dsCalcFields) DatabaseError(DbConsts::NotEditing);
  if (field.ReadOnly && State_ != dsCalcFields)
    DatabaseError(Format(DbConsts::FieldReadOnly, field.DisplayName().c_str()));
  if (field.OnValidate) field.OnValidate(field);
  StoreFieldData(&field, buffer);
}

// --- editing --------------------------------------------------------------------------------

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(DbConsts::DataSetReadOnly);
}

// The operation runs after the cursor is synced. On a database error the handler picks the action:
// daFail, the default, rethrows; daAbort throws EAbort; any other action retries.
void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError) {
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (const EDatabaseError& error) {
      TDataAction action = daFail;
      if (onError) onError(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort(DbConsts::Operation);
    }
  }
}

void TDataSet::CheckRequiredFields() {
  for (int32_t i = 0; i < Fields_.Count(); ++i) {
    TField& f = Fields_[i];
    // Only writable data fields are checked.
    if (f.Required && !f.ReadOnly && f.FieldKind() == fkData && f.IsNull())
      DatabaseError(Format(DbConsts::FieldRequired, f.DisplayName().c_str()));
  }
}

void TDataSet::InitRecord(uint8_t* buffer) {
  BlankRecord(buffer);
  ClearCalculated(buffer);
  // A new buffer is flagged as inserted in its bookmark flag.
  WriteBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  // Pending edits are posted or cancelled first.
  CheckBrowseMode();
  CheckCanModify();
  DoEvent(BeforeInsert);
  DoEvent(BeforeScroll);
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoEvent(OnNewRecord);
  } catch (...) {
    // If OnNewRecord throws, the insert is dropped: the dataset returns to browse and reloads its
    // buffers before the rethrow.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Values set by OnNewRecord do not count as modifications.
  Modified_ = false;
  DataEvent(deDataSetChange);
  DoEvent(AfterInsert);
  DoEvent(AfterScroll);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  TBookmark current = GetBookmark();
  MoveBuffer(RecordCount_, ActiveRecord_);
  uint8_t* buffer = Buffers_[static_cast<size_t>(ActiveRecord_)].get();
  InitRecord(buffer);
  // In an empty dataset the new record is flagged as at the beginning; otherwise it carries the
  // current record's bookmark.
  if (RecordCount_ == 0) WriteBookmarkFlag(buffer, bfBOF);
  else if (!current.Empty()) WriteBookmark(buffer, current.Data());
  // RecordCount_ grows only while it is below BufferCount_.
  if (RecordCount_ < BufferCount_) ++RecordCount_;
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // Append drops the window, starts it with the new record flagged as at the end, and then reads
  // the records before it.
  ClearBuffers();
  uint8_t* buffer = Buffers_[0].get();
  InitRecord(buffer);
  WriteBookmarkFlag(buffer, bfEOF);
  RecordCount_ = 1;
  Bof_ = false;
  GetPriorRecords();
  EndInsertAppend();
}

void TDataSet::Edit() {
  CheckActive();
  if (State_ == dsEdit || State_ == dsInsert) return;
  // Editing an empty dataset inserts instead.
  if (RecordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoEvent(BeforeEdit);
  // BeginEditHook runs through CheckOperation so OnEditError can retry or abort it.
  CheckOperation(&TDataSet::BeginEditHook, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  DoEvent(AfterEdit);
}

void TDataSet::UpdateRecord() {
  if (State_ != dsEdit && State_ != dsInsert && State_ != dsSetKey) DatabaseError(DbConsts::NotEditing);
  DataEvent(deUpdateRecord);
}

void TDataSet::Post() {
  UpdateRecord();
  // Posting a key being set just returns to browse.
  if (State_ == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  // Sources can write pending values before BeforePost and the required-field check run.
  DataEvent(deCheckBrowseMode);
  DoEvent(BeforePost);
  CheckRequiredFields();
  CheckOperation(&TDataSet::StoreRecord, OnPostError);
  SetState(dsBrowse);
  Resync(0);
  DoEvent(AfterPost);
}

void TDataSet::Cancel() {
  if (State_ == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  // Cancel outside editing does nothing.
  if (State_ != dsEdit && State_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoEvent(BeforeCancel);
  const bool inserting = State_ == dsInsert;
  // Scroll events surround a cancelled insert because the current record changes.
  if (inserting) DoEvent(BeforeScroll);
  UpdateCursorPos();
  CancelEditHook();
  SetState(dsBrowse);
  Resync(0);
  DoEvent(AfterCancel);
  if (inserting) DoEvent(AfterScroll);
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting an insert or key edit that was never posted cancels it instead.
  if (State_ == dsInsert || State_ == dsSetKey) {
    Cancel();
    return;
  }
  if (RecordCount_ == 0) DatabaseError(DbConsts::DataSetEmpty);
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  DoEvent(BeforeDelete);
  DoEvent(BeforeScroll);
  CheckOperation(&TDataSet::DeleteCurrent, OnDeleteError);
  SetState(dsBrowse);
  Resync(0);
  DoEvent(AfterDelete);
  DoEvent(AfterScroll);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (State_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      // Unmodified edits are cancelled rather than posted.
      if (Modified_) Post();
      else Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::SetFiltered(bool on) {
  // Pending edits are settled before the filter changes.
  if (Active()) CheckBrowseMode();
  ApplyFiltered(on);
}

// --- blobs and text -------------------------------------------------------------------------

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  CheckActive();
  if (!field.IsBlob()) DatabaseError(Format(DbConsts::NotBlobField, field.DisplayName().c_str()));
  return OpenBlobStream(field, mode);
}

std::unique_ptr<TStream> TDataSet::OpenBlobStream(TField& field, TBlobStreamMode) {
  // This default throws on every call, for datasets without blob streams.
  DatabaseError(Format(DbConsts::BlobStreamUnsupported, field.DisplayName().c_str()));
}

int32_t TDataSet::TranslateText(const char* source, char* destination, int32_t capacity, bool) {
  if (!source || !destination || capacity <= 0) return 0;
  // At most capacity-1 characters are copied and the result is always terminated: capacity 4 and
  // "hello" give "hel" and 3. memmove allows the buffers to overlap.
  const size_t n = std::min(std::strlen(source), static_cast<size_t>(capacity - 1));
  if (source != destination) std::memmove(destination, source, n);
  destination[n] = '\0';
  return static_cast<int32_t>(n);
}
