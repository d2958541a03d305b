// TMemDataSet: a small in-memory dataset for testing the framework on its own. Rows are kept in
// a vector; each field stores a presence byte and its native value (field.h's buffer forms).
// A row's bookmark is its id, given once and never reused, so bookmarks survive edits and
// deletes of other rows. Calculated fields live in the calculated-value area of each buffer.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/data/dataset.h"

// Every record buffer has the row's id in bytes 0–3 and the bookmark flag in byte 4. After that
// comes the row image of RowSize_ bytes, then 256 bytes for calculated values.
class TMemDataSet : public TDataSet {
 public:
  struct TColumn {
    std::string Name;
    TFieldType Type;
    int32_t Size;
  };

  // Offsets are a running sum of 1 presence byte plus the value size. For a string of size 8
  // followed by an integer, the offsets are 0 and 10, and RowSize_ is 15.
  explicit TMemDataSet(std::vector<TColumn> columns) : Columns_(std::move(columns)) {
    SetBookmarkSize(4);
    for (const TColumn& c : Columns_) {
      Offsets_.push_back(RowSize_);
      RowSize_ += 1 + ValueSize(c);
    }
  }
  ~TMemDataSet() override {
    Destroying();
    // Close runs here so that the table overrides of this class are still the ones called.
    Close();
  }

  // Rows straight into the store (the dataset may be open or closed); values by column, as text.
  void AddRow(const std::vector<std::string>& texts) {
    // The image starts zeroed, so columns beyond the given texts stay null. The id comes from
    // NextId_ and is never given again.
    Row row{NextId_++, std::vector<uint8_t>(static_cast<size_t>(RowSize_), 0)};
    for (size_t k = 0; k < texts.size(); ++k) SetText(row.Image.data(), static_cast<int32_t>(k), texts[k]);
    Rows_.push_back(std::move(row));
  }
  int32_t RowCount() const { return static_cast<int32_t>(Rows_.size()); }
  // Column k of row r as the store holds it (text columns only).
  std::string StoredText(int32_t r, int32_t k) const {
    const uint8_t* p = Rows_.at(static_cast<size_t>(r)).Image.data() + Offsets_[static_cast<size_t>(k)];
    // A present text column is read up to its zero byte.
    return p[0] ? std::string(reinterpret_cast<const char*>(p + 1)) : std::string("<null>");
  }
  // Counts FetchRecord calls, one per call even when the filter skips rows.
  int32_t Fetches = 0;

 protected:
  std::unique_ptr<uint8_t[]> NewRecordBuffer() override { return std::make_unique<uint8_t[]>(static_cast<size_t>(BufferSize())); }
  void DisposeRecordBuffer(std::unique_ptr<uint8_t[]>& buffer) override { buffer.reset(); }
  void ReadBookmark(const uint8_t* buffer, void* data) override { std::memcpy(data, buffer, 4); }
  TBookmarkFlag ReadBookmarkFlag(const uint8_t* buffer) override { return static_cast<TBookmarkFlag>(buffer[4]); }
  void WriteBookmark(uint8_t* buffer, const void* data) override { std::memcpy(buffer, data, 4); }
  void WriteBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) override { buffer[4] = flag; }

  // Current_ is 1-based: 0 is before the first row and n+1 after the last. With n = 3 and Current_
  // = 3, gmNext makes it 4 and returns grEOF, leaving the cursor past the end.
  TGetResult FetchRecord(uint8_t* buffer, TGetMode mode, bool) override {
    ++Fetches;
    const int32_t n = RowCount();
    for (;;) {
      if (mode == gmNext) {
        // The clamp lets repeated gmNext calls past the end keep returning grEOF at n+1.
        if (Current_ > n) Current_ = n;
        if (++Current_ > n) return grEOF;
      } else if (mode == gmPrior) {
        if (Current_ < 1) Current_ = 1;
        if (--Current_ < 1) return grBOF;
      } else if (Current_ < 1 || Current_ > n) {
        return grError;
      }
      const Row& row = Rows_[static_cast<size_t>(Current_ - 1)];
      std::memcpy(buffer, &row.Id, 4);
      buffer[4] = bfCurrent;
      std::memcpy(buffer + 5, row.Image.data(), static_cast<size_t>(RowSize_));
      bool accept = true;
      if (Filtered() && OnFilterRecord) {
        // In the dsFilter state FetchFieldData reads from Filtering_, so the callback sees the
        // candidate row rather than the active record.
        Filtering_ = buffer;
        TTempState filtering(*this, dsFilter);
        OnFilterRecord(*this, accept);
      }
      if (accept) break;
      // A rejected row is skipped when moving, but with gmCurrent it is an error.
      if (mode == gmCurrent) return grError;
    }
    // Only accepted rows reach this point, and their calculated area is cleared before it is
    // filled again.
    ClearCalculated(buffer);
    GetCalcFields(buffer);
    return grOK;
  }

  int32_t StoredRecordSize() override { return RowSize_; }
  void CloseTable() override {
    BindFields(false);
    // Only fields that OpenTable created by default are destroyed; the others are just unbound.
    if (DefaultFields()) DestroyFields();
    Open_ = false;
  }
  // Other rows keep their ids, so their bookmarks still resolve after a delete.
  void DeleteCurrent() override { Rows_.erase(Rows_.begin() + IndexAtCursor()); }
  void CursorToStart() override { Current_ = 0; }
  void CursorToEnd() override { Current_ = RowCount() + 1; }
  void CursorToBookmark(const void* bookmark) override {
    int32_t id = 0;
    std::memcpy(&id, bookmark, 4);
    auto it = std::find_if(Rows_.begin(), Rows_.end(), [&](const Row& r) { return r.Id == id; });
    // An id not found leaves Current_ at -1, so a gmCurrent fetch then returns grError.
    Current_ = it == Rows_.end() ? -1 : static_cast<int32_t>(it - Rows_.begin()) + 1;
  }
  void LoadFieldDefs() override {
    FieldDefs().Clear();
    for (const TColumn& c : Columns_) FieldDefs().Add(c.Name, c.Type, c.Type == ftString ? c.Size : 0);
  }
  void BlankRecord(uint8_t* buffer) override { std::memset(buffer, 0, static_cast<size_t>(BufferSize())); }
  void OpenTable() override {
    // Field defs must exist before default fields are made from them and bound.
    LoadFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    Open_ = true;
  }
  void StoreRecord() override {
    const uint8_t* image = ActiveBuffer() + 5;
    // An insert always appends a new row with a fresh id, whatever the cursor position. An edit
    // overwrites the row at the cursor.
    if (State() == dsInsert) {
      Rows_.push_back(Row{NextId_++, std::vector<uint8_t>(image, image + RowSize_)});
    } else {
      Rows_[static_cast<size_t>(IndexAtCursor())].Image.assign(image, image + RowSize_);
    }
  }
  void CursorToBuffer(uint8_t* buffer) override {
    // An inserted buffer has no stored row yet, so the cursor is left where it is.
    if (buffer[4] != bfInserted) CursorToBookmark(buffer);
  }
  bool HasCursor() override { return Open_; }
  void StoreFieldData(TField* field, const void* source) override {
    // Calculated fields are written into the calc buffer's calculated area at the field's offset,
    // without a change notification.
    if (field->FieldNo() < 0) {
      std::memcpy(CalcBuffer() + 5 + RowSize_ + field->Offset(), source, static_cast<size_t>(field->DataSize()));
      return;
    }
    const int32_t k = field->FieldNo() - 1;
    uint8_t* p = ActiveBuffer() + 5 + Offsets_[static_cast<size_t>(k)];
    const int32_t size = ValueSize(Columns_[static_cast<size_t>(k)]);
    // A null source clears the presence byte and zeroes the value.
    p[0] = source ? 1 : 0;
    std::memset(p + 1, 0, static_cast<size_t>(size));
    if (source) std::memcpy(p + 1, source, static_cast<size_t>(size));
    // Writes made while calculating, filtering or setting a new value are not reported as field
    // changes.
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) FieldChanged(field);
  }
  bool FetchFieldData(TField* field, void* buffer) override {
    // The record read depends on the state: the filter candidate, the calc buffer, or the active
    // buffer.
    const uint8_t* record = State() == dsFilter ? Filtering_ : State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (!record) return false;
    if (field->FieldNo() < 0) {
      if (buffer) std::memcpy(buffer, record + 5 + RowSize_ + field->Offset(), static_cast<size_t>(field->DataSize()));
      return true;
    }
    const int32_t k = field->FieldNo() - 1;
    const uint8_t* p = record + 5 + Offsets_[static_cast<size_t>(k)];
    // A clear presence byte reads as null.
    if (!p[0]) return false;
    if (buffer) std::memcpy(buffer, p + 1, static_cast<size_t>(ValueSize(Columns_[static_cast<size_t>(k)])));
    return true;
  }
  void ClearCalculated(uint8_t* buffer) override {
    std::memset(buffer + 5 + RowSize_, 0, static_cast<size_t>(CalcFieldsSize()));
  }
  int32_t RecordTotal() override { return RowCount(); }
  int32_t CurrentRecordNumber() override {
    // The cursor is synchronised with the active record first, so the number returned is that
    // record's.
    UpdateCursorPos();
    return Current_;
  }
  void GotoRecordNumber(int32_t recNo) override {
    Current_ = recNo;
    CursorPosChanged();
    // recNo uses the same 1-based numbering as Current_.
    Refetch(0);
  }
  void ApplyFiltered(bool on) override {
    TDataSet::ApplyFiltered(on);
    // After the filter is switched, the buffered rows are fetched again if the table is open.
    if (HasCursor()) Refetch(0);
  }

 private:
  struct Row {
    int32_t Id;
    std::vector<uint8_t> Image;
  };

  // A text column takes one byte more than its size for the closing zero, so "S" of size 5 takes 6
  // bytes.
  static int32_t ValueSize(const TColumn& c) {
    switch (c.Type) {
      case ftString: return c.Size + 1;
      case ftSmallint:
      case ftWord:
      case ftBoolean: return 2;
      case ftFloat:
      case ftCurrency:
      case ftLargeint:
      case ftDateTime: return 8;
      default: return 4;
    }
  }
  int32_t BufferSize() const { return 5 + RowSize_ + 256; }
  int32_t IndexAtCursor() const {
    // Thrown when the cursor is before, after, or off every row.
    if (Current_ < 1 || Current_ > RowCount()) throw EDatabaseError("no current row");
    return Current_ - 1;
  }
  void SetText(uint8_t* image, int32_t k, const std::string& text) {
    uint8_t* p = image + Offsets_[static_cast<size_t>(k)];
    const TColumn& c = Columns_[static_cast<size_t>(k)];
    // The text "<null>" leaves the column null, matching what StoredText returns for it.
    if (text == "<null>") return;
    p[0] = 1;
    if (c.Type == ftString) {
      // Longer text is cut to the column size; the zero byte after it stays.
      std::memcpy(p + 1, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(c.Size)));
    } else if (c.Type == ftFloat) {
      // std::stod throws on text that is not a number.
      double v = std::stod(text);
      std::memcpy(p + 1, &v, 8);
    } else {
      int32_t v = std::stoi(text);
      std::memcpy(p + 1, &v, 4);
    }
  }

  std::vector<TColumn> Columns_;
  // Offsets_ holds the start of each column within the row image.
  std::vector<int32_t> Offsets_;
  int32_t RowSize_ = 0;
  std::vector<Row> Rows_;
  int32_t NextId_ = 1;
  // Current_ is the 1-based cursor over Rows_.
  int32_t Current_ = 0;
  bool Open_ = false;
  // Filtering_ is set only while the filter callback runs.
  const uint8_t* Filtering_ = nullptr;
};
