// TDbf: record buffers, fetching through the cursor, field values, editing under record
// locks, record counts and numbers, and character translation.
#include <algorithm>
#include <cstring>

#include "dataset/dbf.h"
#include "dataset/dbf_blob.h"
#include "dbf/dbf_format.h"
#include "platform/data/dbconsts.h"
#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {

// Each record buffer holds a 4-byte record mark at 0, the bookmark flag at byte 4, and the image
// from byte 5: the stored record, then calculated fields, then 3 spare bytes. With record length
// 100 and 20 bytes of calculated fields, that is 5 + 100 + 20 + 3 = 128 bytes.
constexpr int32_t kBookmarkFlagOffset = 4;
constexpr int32_t kImageOffset = 5;
constexpr int32_t kSpareBytes = 3;

int32_t GetBookmarkValue(const uint8_t* buffer) {
  int32_t value = 0;
  std::memcpy(&value, buffer, 4);
  return value;
}

void SetBookmarkValue(uint8_t* buffer, int32_t value) { std::memcpy(buffer, &value, 4); }

}  // namespace

// --- buffers and bookmarks ------------------------------------------------------------------

std::unique_ptr<uint8_t[]> TDbf::NewRecordBuffer() {
  const size_t size = static_cast<size_t>(kImageOffset + DbfFile_->RecordLength() + CalcFieldsSize() + kSpareBytes);
  return std::make_unique<uint8_t[]>(size);
}

int32_t TDbf::StoredRecordSize() { return DbfFile_ ? static_cast<uint16_t>(DbfFile_->RecordLength()) : 0; }

void TDbf::ReadBookmark(const uint8_t* buffer, void* data) { std::memcpy(data, buffer, 4); }
void TDbf::WriteBookmark(uint8_t* buffer, const void* data) { std::memcpy(buffer, data, 4); }
TBookmarkFlag TDbf::ReadBookmarkFlag(const uint8_t* buffer) {
  return static_cast<TBookmarkFlag>(buffer[kBookmarkFlagOffset]);
}
void TDbf::WriteBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) { buffer[kBookmarkFlagOffset] = flag; }

int32_t TDbf::OrderBookmarks(const uint8_t* a, const uint8_t* b) {
  // Null bookmarks sort after all others, and two nulls compare equal.
  if (!a || !b) return !a && !b ? 0 : (!a ? 1 : -1);
  const int32_t x = GetBookmarkValue(a), y = GetBookmarkValue(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

void TDbf::BlankRecord(uint8_t* buffer) {
  // Mark 0 and bfCurrent, with the table's blank record as image.
  SetBookmarkValue(buffer, 0);
  buffer[kBookmarkFlagOffset] = bfCurrent;
  DbfFile_->FillBlankRecord(ImageOf(buffer));
}

void TDbf::ClearCalculated(uint8_t* buffer) {
  // Zeroes only the calculated area that follows the stored record.
  std::memset(ImageOf(buffer) + DbfFile_->RecordLength(), 0, static_cast<size_t>(CalcFieldsSize()));
}

// --- cursor ---------------------------------------------------------------------------------

void TDbf::CursorToStart() { Cursor_->ToBeforeFirst(); }
void TDbf::CursorToEnd() { Cursor_->ToAfterLast(); }

void TDbf::CursorToBookmark(const void* bookmark) {
  int32_t mark = 0;
  std::memcpy(&mark, bookmark, 4);
  Cursor_->MoveToMark(mark);
}

void TDbf::CursorToBuffer(uint8_t* buffer) {
  // An inserted buffer has no record in the file yet, so the cursor is left where it is.
  if (buffer && buffer[kBookmarkFlagOffset] != bfInserted) Cursor_->MoveToMark(GetBookmarkValue(buffer));
}

TGetResult TDbf::FetchRecord(uint8_t* buffer, TGetMode mode, bool) {
  // An empty range or empty table gives grEOF with mark -1, without moving the cursor.
  int32_t count = Cursor_ && !EmptyRange_ ? DbfFile_->CountRecords() : 0;
  if (count == 0) {
    SetBookmarkValue(buffer, -1);
    return grEOF;
  }
  uint8_t* image = ImageOf(buffer);
  TGetResult result = grOK;
  bool accepted = false;
  // Steps in the requested direction until a record passes the deleted and filter checks;
  // gmCurrent does not step.
  while (result == grOK && !accepted) {
    if (mode == gmNext && !Cursor_->StepForward()) result = grEOF;
    else if (mode == gmPrior && !Cursor_->StepBack()) result = grBOF;
    if (result != grOK) break;
    const int32_t n = Cursor_->RecordAtCursor();
    // The count is reread only when the cursor is past the count already known.
    if (n > count) count = DbfFile_->CountRecords();  // another process may have appended
    if (n < 1 || n > count) {
      result = grError;
      break;
    }
    DbfFile_->FetchPage(n, image);
    // The first byte of the image is the deletion flag.
    accepted = ShowDeleted_ || image[0] != DbfRecord::kDeleted;
    if (accepted && Filtered() && OnFilterRecord) {
      // The state before the filter comes back however the handler ends; its error passes on.
      FilterRecord_ = image;
      TTempState filtering(*this, dsFilter);
      OnFilterRecord(*this, accepted);
    }
    // gmCurrent never steps, so a rejected current record would loop forever without this.
    if (!accepted && mode == gmCurrent) result = grError;
  }
  if (result != grOK) {
    SetBookmarkValue(buffer, -1);
    return result;
  }
  if (CalcFieldsSize() > 0) ClearCalculated(buffer);
  try {
    GetCalcFields(buffer);
  } catch (...) {
    SetBookmarkValue(buffer, Cursor_->PositionMark());
    buffer[kBookmarkFlagOffset] = bfCurrent;
    throw;
  }
  SetBookmarkValue(buffer, Cursor_->PositionMark());
  buffer[kBookmarkFlagOffset] = bfCurrent;
  return grOK;
}

int32_t TDbf::RecordTotal() { return Cursor_ ? Cursor_->OrderCount() : 0; }

int32_t TDbf::CurrentRecordNumber() {
  if (!Cursor_ || IsEmpty()) return 0;
  // Brings the cursor to the active record before its order number is read.
  UpdateCursorPos();
  return Cursor_->OrderNumber();
}

void TDbf::GotoRecordNumber(int32_t recNo) {
  Cursor_->MoveToOrderNumber(recNo);
  CursorPosChanged();
  // Refetch(0) reloads the buffers around the new cursor position.
  Refetch(0);
}

void TDbf::ApplyFiltered(bool on) {
  TDataSet::ApplyFiltered(on);
  if (Cursor_) Refetch(0);
}

// --- field values ---------------------------------------------------------------------------

uint8_t* TDbf::CurrentRecordData() {
  // The state picks the buffer: a filter handler reads the record being fetched, and calculated
  // fields read the calc buffer.
  switch (State()) {
    case dsFilter: return FilterRecord_;
    case dsCalcFields: return CalcBuffer() ? ImageOf(CalcBuffer()) : nullptr;
    default: return ActiveBuffer() ? ImageOf(ActiveBuffer()) : nullptr;
  }
}

bool TDbf::FetchFieldData(TField* field, void* buffer) {
  const uint8_t* record = CurrentRecordData();
  if (!record || !DbfFile_) return false;
  const int32_t p = field->FieldNo();
  // A field number of 0 or less marks a calculated field, read from its Offset past the stored
  // record; it always reports a value.
  if (p <= 0) {
    if (buffer)
      std::memcpy(buffer, record + DbfFile_->RecordLength() + field->Offset(), static_cast<size_t>(field->DataSize()));
    return true;
  }
  const TFieldType type = field->DataType();
  if (type == ftMemo || type == ftBlob || type == ftGraphic) {
    // A memo is null when the record refers to none.
    return DbfFile_->HoldsMemo(p - 1, record);
  }
  return DbfFile_->ReadFieldValue(p - 1, type, buffer, record);
}

void TDbf::StoreFieldData(TField* field, const void* source) {
  const int32_t p = field->FieldNo();
  if (p <= 0) {
    // A calculated field is written into the calc buffer, and a null source zeroes it.
    uint8_t* area = ImageOf(CalcBuffer()) + DbfFile_->RecordLength() + field->Offset();
    if (source) std::memcpy(area, source, static_cast<size_t>(field->DataSize()));
    else std::memset(area, 0, static_cast<size_t>(field->DataSize()));
  } else {
    DbfFile_->WriteFieldValue(p - 1, field->DataType(), ImageOf(ActiveBuffer()), source);
  }
  // No change is signalled while calculating, filtering or setting a new value.
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) FieldChanged(field);
}

std::unique_ptr<TStream> TDbf::OpenBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TDbfBlobStream>(*this, field, mode);
}

void TDbf::ReleaseBlobStreams() {
  std::vector<TDbfBlobStream*> streams;
  // The list is emptied first; detached streams have no dataset, so their destructors do not look
  // for themselves in it.
  streams.swap(BlobStreams_);
  for (TDbfBlobStream* stream : streams) stream->Detach();
}

// --- editing --------------------------------------------------------------------------------

void TDbf::BeginEditHook() {
  const int32_t n = Cursor_->RecordAtCursor();
  // Recorded before the lock is taken; on failure it goes back to -1 and the page lock is given
  // up.
  EditRecord_ = n;
  try {
    DbfFile_->BeginRecordEdit(n, ImageOf(ActiveBuffer()));
  } catch (...) {
    // Giving back a lock this table file does not hold leaves other holders' locks alone.
    EditRecord_ = -1;
    if (n >= 1) DbfFile_->ReleasePageLock(n);
    throw;
  }
}

void TDbf::CancelEditHook() {
  // -1 means no record lock is held.
  if (EditRecord_ < 0) return;
  DbfFile_->ReleasePageLock(EditRecord_);
  EditRecord_ = -1;
}

void TDbf::StoreRecord() {
  uint8_t* image = ImageOf(ActiveBuffer());
  // An edit commits the locked record and forgets it; an insert appends; any other state writes
  // nothing.
  if (State() == dsEdit) {
    DbfFile_->CommitRecordEdit(EditRecord_, image);
    EditRecord_ = -1;
  } else if (State() == dsInsert) {
    DbfFile_->AppendRecord(image);
  }
}

void TDbf::DeleteCurrent() {
  // Locks the record, sets its deletion flag, tells the table file, then commits; any failure
  // releases the lock.
  BeginEditHook();
  try {
    uint8_t* image = ImageOf(ActiveBuffer());
    image[0] = DbfRecord::kDeleted;
    DbfFile_->NotifyRecordDeleted(EditRecord_, image);
    DbfFile_->CommitRecordEdit(EditRecord_, image);
    EditRecord_ = -1;
  } catch (...) {
    CancelEditHook();
    throw;
  }
}

// --- character translation ------------------------------------------------------------------

int32_t TDbf::TranslateText(const char* source, char* destination, int32_t capacity, bool toTable) {
  // Returns the length of the text written, always below capacity.
  if (!source || !destination || capacity <= 0) return 0;
  if (OnTranslate) {
    int32_t result = OnTranslate(*this, source, destination, capacity, toTable);
    // A handler returning -1 has the result measured up to the first NUL; with capacity 10, a
    // handler returning 15 gives 9.
    if (result == -1) result = static_cast<int32_t>(strnlen(destination, static_cast<size_t>(capacity)));
    return std::clamp(result, 0, capacity - 1);
  }
  // Modes 0 and 1 in place only ensure a NUL fits: with capacity 8 and no NUL in 8 bytes, byte 7
  // becomes NUL and 7 is returned.
  if (CharMode_ <= 1 && source == destination) {  // nothing to translate, in place
    size_t n = strnlen(destination, static_cast<size_t>(capacity));
    if (n == static_cast<size_t>(capacity)) destination[--n] = '\0';
    return static_cast<int32_t>(n);
  }
  int from = 0, to = 0;
  // Mode 2 converts between the ANSI and OEM code pages, mode 3 between ANSI and the table's code
  // page; other modes use the base class.
  if (CharMode_ == 2) {
    from = toTable ? GetACP() : GetOEMCP();
    to = toTable ? GetOEMCP() : GetACP();
  } else if (CharMode_ == 3) {
    from = toTable ? GetACP() : TableCodePage_;
    to = toTable ? TableCodePage_ : GetACP();
  } else {
    return TDataSet::TranslateText(source, destination, capacity, toTable);
  }
  // Only whole characters are kept within the room given (the field's width when storing):
  // a text is cut at the width, never inside a character and never past the buffer.
  const std::string converted =
      ConvertCodePageWithin(from, to, std::string_view(source, std::strlen(source)), static_cast<size_t>(capacity - 1));
  // The converted text is at most capacity - 1 bytes, so the NUL always fits.
  std::memcpy(destination, converted.data(), converted.size());
  destination[converted.size()] = '\0';
  return static_cast<int32_t>(converted.size());
}
