// TDataSet: the data-access framework's dataset. It presents records of some source, one at a
// time, through its fields, and runs the state machine of browsing and editing; a derived
// dataset (TDbf for dBase tables) supplies the records through the hooks below and knows
// nothing of buffers, states, links or events.
//
// Record buffers. The dataset keeps a window of BufferCount() records (as many as the largest
// data link asks for, at least one) in buffers the derived class allocates, plus one spare
// buffer that fetches land in. Buffers 0 .. RecordCount_ - 1 hold consecutive records of the
// source's order; ActiveRecord_ is the current one; CurrentRecord_ is the buffer the source's
// cursor stands on (-1 when unknown). Each buffer carries a bookmark and a bookmark flag that
// the derived class stores (ReadBookmark, WriteBookmark, ...).
//
// States: inactive -> (opening) -> browse; browse -> edit or insert -> browse on Post or
// Cancel; calc-fields and filter are temporary states entered while calculated fields are
// computed or the filter handler runs. Operations in the wrong state raise EDatabaseError
// with the framework's messages (dbconsts.h).
//
// Invariants while active:
//  1. 0 <= RecordCount_ <= BufferCount_, Buffers_ holds BufferCount_ + 1 buffers, and
//     0 <= ActiveRecord_ < max(RecordCount_, 1).
//  2. RecordCount_ == 0 exactly when the dataset is empty (no record to show).
//  3. In the edit and insert states the active buffer holds the record being edited.
//
// A derived class must call Destroying() and then Close() in its own destructor: the hooks are
// virtual and cannot run from this destructor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/db.h"
#include "platform/data/field.h"
#include "platform/data/variant.h"
#include "platform/system/exceptions.h"
#include "platform/system/stream.h"

class TDataSource;
class TDataLink;

// A position mark of a dataset: up to 16 bytes, as many as the dataset's BookmarkSize.
class TBookmark {
 public:
  static constexpr int32_t kMaxSize = 16;

  bool Empty() const { return Size_ == 0; }
  int32_t Size() const { return Size_; }
  const uint8_t* Data() const { return Bytes_.data(); }
  uint8_t* Data() { return Bytes_.data(); }
  void Resize(int32_t size);
  bool operator==(const TBookmark& other) const;
  bool operator!=(const TBookmark& other) const { return !(*this == other); }

 private:
  std::array<uint8_t, kMaxSize> Bytes_{};
  uint8_t Size_ = 0;
};

using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;
using TDataSetErrorEvent = std::function<void(TDataSet& dataSet, const EDatabaseError& error, TDataAction& action)>;

class TDataSet {
 public:
  TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;
  virtual ~TDataSet();

  // --- opening and closing ---
  void Open() { SetActive(true); }
  // Closing drops an edit that was not posted.
  void Close() { SetActive(false); }
  bool Active() const { return State_ != dsInactive; }
  void SetActive(bool active);
  TDataSetState State() const { return State_; }

  // --- fields ---
  TFields& Fields() { return Fields_; }
  TFieldDefs& FieldDefs() { return FieldDefs_; }
  int32_t FieldCount() const { return Fields_.Count(); }
  TField* FindField(const std::string& name) const { return Fields_.FindField(name); }
  TField& FieldByName(const std::string& name) const { return Fields_.FieldByName(name); }
  // Adds a persistent field (the dataset must be closed) and returns it.
  template <class T>
  T& AddField(std::unique_ptr<T> field) {
    T& added = *field;
    AddFieldObject(std::move(field));
    return added;
  }
  // True when the fields were made from the definitions at opening (none were added).
  bool DefaultFields() const { return DefaultFields_; }

  // --- navigation ---
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to `distance` records (back when negative); returns how far it moved.
  int32_t MoveBy(int32_t distance);
  bool Bof() const { return Bof_; }
  bool Eof() const { return Eof_; }
  bool IsEmpty() const { return Active() && RecordCount_ == 0; }
  // Records in the source's order (the derived class may count hidden ones too; -1 when
  // unknown).
  int32_t RecordCount();
  // Position of the current record in the source's order (-1 when unknown).
  int32_t RecNo();
  // Bytes of one record as the source stores it.
  int32_t RecordSize() { return StoredRecordSize(); }
  void SetRecNo(int32_t recNo);
  // An empty bookmark when there is no current record.
  TBookmark GetBookmark();
  // Makes the bookmarked record current; "Record not found" when it is gone.
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1 as a comes before, with or after b; an empty bookmark comes after any other.
  int32_t CompareBookmarks(const TBookmark& a, const TBookmark& b);
  // Finds the first record whose key fields (names separated by ';') hold the values (one
  // value, or an array of one per key field) and makes it current; false (and no move) when
  // there is none.
  bool Locate(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options);
  // Rereads the records shown (others' changes become visible).
  void Refresh();
  void Resync(TResyncModes mode) { Refetch(mode); }
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return DisableCount_ > 0; }

  // --- editing ---
  void Insert();
  void Append();
  // Starts editing the current record; on an empty dataset it inserts instead.
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Posts a pending edit that was modified, cancels one that was not.
  void CheckBrowseMode();
  // Asks data links to hand in pending edits (requires an editing state).
  void UpdateRecord();
  bool Modified() const { return Modified_; }
  bool CanModify() { return IsModifiable(); }
  // Whether `source` leads to this dataset: its dataset is this one, or that dataset's master
  // source leads here (a master link to it would be circular).
  bool IsLinkedTo(TDataSource* source);

  // --- filter ---
  bool Filtered() const { return Filtered_; }
  void SetFiltered(bool on);

  // --- blobs and text ---
  // A stream over a blob field of the current record; the caller owns it.
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // The dataset's character translation of a NUL-terminated text into at most `capacity`
  // bytes (terminator included); returns the length of the result.
  int32_t Translate(const char* source, char* destination, int32_t capacity, bool toTable) {
    return TranslateText(source, destination, capacity, toTable);
  }

  // --- events ---
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TFilterRecordEvent OnFilterRecord;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  // --- record hooks, in slot order ---
  virtual std::unique_ptr<uint8_t[]> NewRecordBuffer() = 0;
  virtual void DisposeRecordBuffer(std::unique_ptr<uint8_t[]>& buffer) = 0;
  virtual void ReadBookmark(const uint8_t* buffer, void* data) = 0;
  virtual TBookmarkFlag ReadBookmarkFlag(const uint8_t* buffer) = 0;
  // Reads the current, next or prior record of the source into `buffer`.
  virtual TGetResult FetchRecord(uint8_t* buffer, TGetMode mode, bool doCheck) = 0;
  virtual int32_t StoredRecordSize() = 0;
  virtual void CloseTable() = 0;
  virtual void DeleteCurrent() = 0;
  virtual void CursorToStart() = 0;
  virtual void CursorToBookmark(const void* bookmark) = 0;
  // Hands an error to the application's error display.
  virtual void ReportException(const std::exception& error);
  virtual void LoadFieldDefs() = 0;
  virtual void BlankRecord(uint8_t* buffer) = 0;
  virtual void CursorToEnd() = 0;
  // Opens the source: field definitions loaded, fields made (when DefaultFields()) and bound.
  virtual void OpenTable() = 0;
  // Stores the active buffer's record (the edit or insert state tells which).
  virtual void StoreRecord() = 0;
  virtual void CursorToBuffer(uint8_t* buffer) = 0;
  virtual bool HasCursor() = 0;
  virtual void WriteBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) = 0;
  virtual void WriteBookmark(uint8_t* buffer, const void* data) = 0;
  // Stores a field's native value into the record being edited; no source stores the empty
  // value. Must call FieldChanged unless the state is calc-fields, filter or new-value.
  virtual void StoreFieldData(TField* field, const void* source) = 0;

  // --- further overrides, with the framework's defaults ---
  virtual void ClearCalculated(uint8_t* buffer) { (void)buffer; }
  virtual bool IsModifiable() { return true; }
  virtual TDataSource* MasterSourceOf() { return nullptr; }
  virtual int32_t RecordTotal() { return -1; }
  virtual int32_t CurrentRecordNumber() { return -1; }
  virtual void CancelEditHook() {}
  virtual void BeginEditHook() {}
  virtual void ApplyFiltered(bool on) { Filtered_ = on; }
  virtual void GotoRecordNumber(int32_t recNo) { (void)recNo; }
  virtual void RefreshIndexDefs() {}
  // An absent (null) bookmark counts as after any other.
  virtual int32_t OrderBookmarks(const uint8_t* a, const uint8_t* b);
  virtual std::unique_ptr<TStream> OpenBlobStream(TField& field, TBlobStreamMode mode);
  // Copies the field's native value from the current record into `buffer` (none: null test
  // only); false when the field is null.
  virtual bool FetchFieldData(TField* field, void* buffer) = 0;
  virtual bool FindByValues(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options);
  virtual void Refetch(TResyncModes mode);
  virtual int32_t TranslateText(const char* source, char* destination, int32_t capacity, bool toTable);

  // --- services for derived datasets ---
  // "Cannot perform this operation on an open dataset" unless inactive.
  void CheckInactive() const;
  void CheckActive() const;
  [[noreturn]] static void DatabaseError(const std::string& message);
  uint8_t* ActiveBuffer() const { return RecordCount_ > 0 ? Buffers_[static_cast<size_t>(ActiveRecord_)].get() : nullptr; }
  uint8_t* CalcBuffer() const { return CalcBuffer_; }
  int32_t BookmarkSize() const { return BookmarkSize_; }
  void SetBookmarkSize(int32_t size);
  int32_t CalcFieldsSize() const { return CalcFieldsSize_; }
  // Enters a temporary state (no events); RestoreState goes back.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  // Holds a temporary state for its lifetime, restoring the former one however it ends.
  class TTempState {
   public:
    TTempState(TDataSet& dataSet, TDataSetState state) : DataSet_(dataSet), Saved_(dataSet.SetTempState(state)) {}
    ~TTempState() { DataSet_.RestoreState(Saved_); }
    TTempState(const TTempState&) = delete;
    TTempState& operator=(const TTempState&) = delete;

   private:
    TDataSet& DataSet_;
    TDataSetState Saved_;
  };
  void SetState(TDataSetState state);
  void DataEvent(TDataEvent event, TField* field = nullptr, int32_t distance = 0);
  // Tells the framework a field's value changed: modified flag, calculated fields, links.
  void FieldChanged(TField* field);
  void SetModified(bool on) { Modified_ = on; }
  // Fields from the definitions (those marked faHiddenCol are left out).
  void CreateFields();
  // Binds the fields to the definitions by name (binding) or unbinds them; a missing name or
  // a field of another type raises.
  void BindFields(bool binding);
  void DestroyFields();
  // Computes the calculated fields of `buffer` (OnCalcFields in the calc-fields state).
  void GetCalcFields(uint8_t* buffer);
  void CursorPosChanged() { CurrentRecord_ = -1; }
  // Puts the source's cursor on the active record.
  void UpdateCursorPos();
  // Finds the record by scanning from the first (see Locate).
  bool ScanForValues(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options);
  void Destroying() { Destroying_ = true; }
  bool IsDestroying() const { return Destroying_; }

 private:
  friend class TField;
  friend class TFieldDefs;
  friend class TDataSource;
  friend class TDataLink;

  void AddFieldObject(std::unique_ptr<TField> field);
  void OpenCursor();
  void CloseCursor();
  void AllocateBuffers(int32_t count);
  void FreeBuffers();
  void ClearBuffers();
  void ActivateBuffers();
  void MoveBuffer(int32_t from, int32_t to);
  void SetCurrentRecord(int32_t index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int32_t GetNextRecords();
  int32_t GetPriorRecords();
  void SetBufferCount(int32_t count);
  void UpdateBufferCount();
  void InitRecord(uint8_t* buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  bool BookmarkAvailable();
  void CheckCanModify();
  void CheckRequiredFields();
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError);
  void DoEvent(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  bool ValueMatches(TField& field, const TVariant& value, bool lastKey, TLocateOptions options);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  // What a field needs of its dataset.
  bool GetFieldValue(TField& field, void* buffer);
  void SetFieldValue(TField& field, const void* buffer);

  TFields Fields_;
  TFieldDefs FieldDefs_;
  std::vector<TDataSource*> DataSources_;  // not owned
  std::vector<std::unique_ptr<uint8_t[]>> Buffers_;
  uint8_t* CalcBuffer_ = nullptr;  // the buffer whose calculated fields are being computed
  int32_t BufferCount_ = 0;
  int32_t RecordCount_ = 0;
  int32_t ActiveRecord_ = 0;
  int32_t CurrentRecord_ = -1;
  int32_t BookmarkSize_ = 0;
  int32_t CalcFieldsSize_ = 0;
  int32_t DisableCount_ = 0;
  int32_t TempStateDepth_ = 0;  // events are held back while a temporary state lasts
  TDataSetState State_ = dsInactive;
  TDataSetState DisableState_ = dsInactive;
  TDataEvent EnableEvent_ = deDataSetChange;
  bool Bof_ = true;
  bool Eof_ = true;
  bool Modified_ = false;
  bool Filtered_ = false;
  bool DefaultFields_ = false;
  bool Destroying_ = false;
};
