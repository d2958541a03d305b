// TDataSet: the window of record buffers, navigation, resync, bookmarks and locate.
#include <algorithm>
#include <cstring>

#include "platform/data/dataset.h"
#include "platform/data/datasource.h"
#include "platform/data/dbconsts.h"
#include "platform/data/try_finally.h"
#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

// --- buffers --------------------------------------------------------------------------------

void TDataSet::AllocateBuffers(int32_t count) {
  FreeBuffers();
  // Allocates count + 1 buffers: the window of count records plus the spare, which always sits at
  // index RecordCount_, the first slot past the filled window, where FetchRecord writes.
  for (int32_t i = 0; i <= count; ++i) Buffers_.push_back(NewRecordBuffer());
  BufferCount_ = count;
}

void TDataSet::FreeBuffers() {
  for (auto& buffer : Buffers_) DisposeRecordBuffer(buffer);
  Buffers_.clear();
  BufferCount_ = 0;
  // Resets the counts as well, so no index refers to a buffer that was just disposed.
  ClearBuffers();
  CalcBuffer_ = nullptr;
}

void TDataSet::ClearBuffers() {
  RecordCount_ = 0;
  ActiveRecord_ = 0;
  CurrentRecord_ = -1;
  Bof_ = true;
  Eof_ = true;
}

void TDataSet::ActivateBuffers() {
  RecordCount_ = 1;
  ActiveRecord_ = 0;
  CurrentRecord_ = 0;
  Bof_ = false;
  Eof_ = false;
}

void TDataSet::MoveBuffer(int32_t from, int32_t to) {
  // Rotates buffer pointers, not contents. For from < to, the buffer at from lands at to and those
  // between slide down one: from 0 to 3 turns [A,B,C,D] into [B,C,D,A]. The other branch does the
  // reverse: from 3 to 0 gives [D,A,B,C].
  if (from == to) return;
  auto at = [&](int32_t i) { return Buffers_.begin() + i; };
  if (from < to) std::rotate(at(from), at(from + 1), at(to + 1));
  else std::rotate(at(to), at(from), at(from + 1));
}

void TDataSet::UpdateBufferCount() {
  // Nothing to size before buffers exist or while the derived class reports no cursor. Otherwise
  // the window matches the largest link's BufferCount_, at least 1.
  if (Buffers_.empty() || !HasCursor()) return;
  int32_t count = 1;
  for (TDataSource* source : DataSources_)
    for (TDataLink* link : source->DataLinks_) count = std::max(count, link->BufferCount_);
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(int32_t count) {
  count = std::max(count, 1);
  if (count == BufferCount_) return;
  if (count > BufferCount_) {
    while (static_cast<int32_t>(Buffers_.size()) < count + 1) Buffers_.push_back(NewRecordBuffer());
    BufferCount_ = count;
    // Growing refills the new room, first with records after the window, then with records before
    // it.
    if (State_ == dsBrowse && RecordCount_ > 0) {
      GetNextRecords();
      GetPriorRecords();
    }
    return;
  }
  // Shrinking keeps the active record inside the window: records after it go first.
  const int32_t drop = RecordCount_ - count;
  if (drop > 0) {
    const int32_t dropEnd = std::min(drop, RecordCount_ - 1 - ActiveRecord_);
    const int32_t dropStart = drop - dropEnd;
    std::rotate(Buffers_.begin(), Buffers_.begin() + dropStart, Buffers_.begin() + RecordCount_);
    ActiveRecord_ -= dropStart;
    RecordCount_ = count;
    for (TDataSource* source : DataSources_)
      for (TDataLink* link : source->DataLinks_) link->FirstRecord_ = std::max(0, link->FirstRecord_ - dropStart);
    // The buffer the cursor stood on may have moved or been dropped, so the cursor position is
    // marked unknown.
    CursorPosChanged();
  }
  // After the rotate the dropped buffers sit past the new window. Disposing from the back leaves
  // one of them as the new spare.
  while (static_cast<int32_t>(Buffers_.size()) > count + 1) {
    DisposeRecordBuffer(Buffers_.back());
    Buffers_.pop_back();
  }
  BufferCount_ = count;
}

void TDataSet::SetCurrentRecord(int32_t index) {
  if (CurrentRecord_ == index) return;
  uint8_t* buffer = Buffers_[static_cast<size_t>(index)].get();
  // A buffer flagged bfBOF or bfEOF holds no real record, so the cursor goes to the source's start
  // or end instead of to the buffer.
  switch (ReadBookmarkFlag(buffer)) {
    case bfBOF: CursorToStart(); break;
    case bfEOF: CursorToEnd(); break;
    default: CursorToBuffer(buffer); break;
  }
  CurrentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (RecordCount_ > 0) SetCurrentRecord(ActiveRecord_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (RecordCount_ > 0) {
    SetCurrentRecord(RecordCount_ - 1);
    // In the insert state, when the active buffer is the last one and carries a real record, the
    // fetch reads the record at the cursor rather than the one after it.
    if (State_ == dsInsert && CurrentRecord_ == ActiveRecord_ && ReadBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // The fetch lands in the spare. On failure the cursor position is no longer known, and the
  // window is left unchanged.
  if (FetchRecord(Buffers_[static_cast<size_t>(RecordCount_)].get(), mode, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  // Places the fetched record: it becomes the sole record, or extends the window, or, when the
  // window is full, the oldest buffer rotates to the end and becomes the new spare.
  if (RecordCount_ == 0) ActivateBuffers();
  else if (RecordCount_ < BufferCount_) ++RecordCount_;
  else MoveBuffer(0, RecordCount_);
  CurrentRecord_ = RecordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (RecordCount_ > 0) SetCurrentRecord(0);
  if (FetchRecord(Buffers_[static_cast<size_t>(RecordCount_)].get(), gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  // The fetched spare moves to index 0. When there is room, the window grows and the active index
  // rises with its record. When the window is full, the last buffer falls out as the spare.
  if (RecordCount_ == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(RecordCount_, 0);
    if (RecordCount_ < BufferCount_) {
      ++RecordCount_;
      ++ActiveRecord_;
    }
  }
  CurrentRecord_ = 0;
  return true;
}

int32_t TDataSet::GetNextRecords() {
  int32_t n = 0;
  while (RecordCount_ < BufferCount_ && GetNextRecord()) ++n;
  return n;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t n = 0;
  while (RecordCount_ < BufferCount_ && GetPriorRecord()) ++n;
  return n;
}

// --- navigation -----------------------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  // An empty window keeps Eof_ true from ClearBuffers, so on an empty source only Bof_ changes.
  ClearBuffers();
  TryFinally(
      [&] {
        CursorToStart();
        GetNextRecord();
        GetNextRecords();
      },
      [&] {
        // Set in the finally part, so links repaint and Bof_ holds even when a fetch raised.
        Bof_ = true;
        DataEvent(deDataSetChange);
      });
  DoEvent(AfterScroll);
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  ClearBuffers();
  TryFinally(
      [&] {
        CursorToEnd();
        GetPriorRecord();
        // ActivateBuffers made index 0 active. Each earlier record fetched here raises the active
        // index, so the last record ends up active at the window's end.
        GetPriorRecords();
      },
      [&] {
        Eof_ = true;
        DataEvent(deDataSetChange);
      });
  DoEvent(AfterScroll);
}

int32_t TDataSet::MoveBy(int32_t distance) {
  CheckBrowseMode();
  int32_t moved = 0;
  DoEvent(BeforeScroll);
  // Already at the end in the requested direction: nothing moves, but both scroll events still
  // fire.
  if ((distance > 0 && !Eof_) || (distance < 0 && !Bof_)) {
    Bof_ = false;
    Eof_ = false;
    const int32_t oldRecordCount = RecordCount_;
    int32_t scrolled = 0;
    TryFinally(
        [&] {
          for (; distance > 0; --distance, ++moved) {
            if (ActiveRecord_ < RecordCount_ - 1) {
              ++ActiveRecord_;
              continue;
            }
            // shift is 1 only when the window is full, because the fetch then slides every buffer
            // one slot. scrolled tracks that slide for the links.
            const int32_t shift = RecordCount_ < BufferCount_ ? 0 : 1;
            if (!GetNextRecord()) {
              Eof_ = true;
              break;
            }
            scrolled -= shift;
          }
          for (; distance < 0; ++distance, --moved) {
            if (ActiveRecord_ > 0) {
              --ActiveRecord_;
              continue;
            }
            const int32_t shift = RecordCount_ < BufferCount_ ? 0 : 1;
            if (!GetPriorRecord()) {
              Bof_ = true;
              break;
            }
            scrolled += shift;
          }
        },
        [&] {
          // If the window changed size, links need a full repaint. Otherwise they are told how far
          // the buffers slid. Example: a full window of 3, active at 2, one Next gives scrolled
          // -1.
          if (RecordCount_ != oldRecordCount) DataEvent(deDataSetChange);
          else DataEvent(deDataSetScroll, nullptr, scrolled);
        });
  }
  DoEvent(AfterScroll);
  return moved;
}

void TDataSet::Refetch(TResyncModes mode) {
  uint8_t* spare = Buffers_[static_cast<size_t>(RecordCount_)].get();
  // An exact resync reads only the record under the cursor and raises "Record not found" when it
  // is gone. CursorPosChanged first, because the cursor no longer matches any buffer.
  if (mode & rmExact) {
    CursorPosChanged();
    if (FetchRecord(spare, gmCurrent, true) != grOK) DatabaseError(DbConsts::RecordNotFound);
  } else if (FetchRecord(spare, gmCurrent, false) != grOK && FetchRecord(spare, gmNext, false) != grOK &&
             FetchRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // rmCenter puts the record mid-window: 7 buffers give 3 before it. Otherwise it keeps its old
  // index. Since before < BufferCount_, these prior fetches never find the window full.
  int32_t before = (mode & rmCenter) ? (BufferCount_ - 1) / 2 : ActiveRecord_;
  MoveBuffer(RecordCount_, 0);
  ActivateBuffers();
  TryFinally(
      [&] {
        while (before > 0 && GetPriorRecord()) --before;
        GetNextRecords();
        GetPriorRecords();
      },
      [&] { DataEvent(deDataSetChange); });
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  // Puts the source's cursor on the active record so the loose resync rereads it, or a neighbour
  // if it was deleted.
  UpdateCursorPos();
  Resync(0);
}

int32_t TDataSet::RecordCount() {
  CheckActive();
  return RecordTotal();
}

int32_t TDataSet::RecNo() {
  CheckActive();
  return CurrentRecordNumber();
}

void TDataSet::SetRecNo(int32_t recNo) {
  CheckBrowseMode();
  // RecNo raises when inactive. Setting the current number skips the scroll events.
  if (recNo == RecNo()) return;
  DoEvent(BeforeScroll);
  GotoRecordNumber(recNo);
  DoEvent(AfterScroll);
}

// --- bookmarks ------------------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
  // A bookmark exists only for a buffer holding a real record, not a bfBOF or bfEOF marker.
  return (State_ == dsBrowse || State_ == dsEdit || State_ == dsInsert) && RecordCount_ > 0 &&
         ReadBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  TBookmark bookmark;
  if (BookmarkAvailable()) {
    bookmark.Resize(BookmarkSize_);
    ReadBookmark(ActiveBuffer(), bookmark.Data());
  }
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.Empty()) return;
  // The size is checked before any pending edit is posted, so a bad bookmark leaves that edit
  // untouched.
  if (bookmark.Size() != BookmarkSize_) DatabaseError(DbConsts::InvalidBookmark);
  CheckBrowseMode();
  DoEvent(BeforeScroll);
  CursorToBookmark(bookmark.Data());
  // Raises "Record not found" if the record is gone, and centers it in the window.
  Resync(rmExact | rmCenter);
  DoEvent(AfterScroll);
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!Active() || bookmark.Empty() || bookmark.Size() != BookmarkSize_) return false;
  // Moves the cursor and reads into the spare without touching the window. The cursor is then
  // marked unknown so the next fetch repositions it.
  CursorToBookmark(bookmark.Data());
  CursorPosChanged();
  return FetchRecord(Buffers_[static_cast<size_t>(RecordCount_)].get(), gmCurrent, false) == grOK;
}

int32_t TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  return OrderBookmarks(a.Empty() ? nullptr : a.Data(), b.Empty() ? nullptr : b.Data());
}

int32_t TDataSet::OrderBookmarks(const uint8_t* a, const uint8_t* b) {
  // Two absent bookmarks are equal, and an absent one orders after a present one.
  if (!a || !b) return !a && !b ? 0 : (!a ? 1 : -1);
  int c = std::memcmp(a, b, static_cast<size_t>(BookmarkSize_));
  // memcmp's result may have any magnitude, so it is folded to -1, 0 or 1.
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// --- locate ---------------------------------------------------------------------------------

bool TDataSet::Locate(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options) {
  CheckActive();
  return FindByValues(keyFields, keyValues, options);
}

bool TDataSet::FindByValues(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options) {
  DoEvent(BeforeScroll);
  // BeforeScroll always fires, AfterScroll only on success.
  bool found = ScanForValues(keyFields, keyValues, options);
  if (found) DoEvent(AfterScroll);
  return found;
}

bool TDataSet::ScanForValues(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields;
  // Splits on ';' and trims spaces: "Name; City" yields two fields. Empty segments such as a
  // trailing one are skipped. An unknown name raises through FieldByName.
  for (size_t start = 0; start <= keyFields.size();) {
    size_t end = keyFields.find(';', start);
    if (end == std::string::npos) end = keyFields.size();
    std::string name = keyFields.substr(start, end - start);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) fields.push_back(&FieldByName(name));
    start = end + 1;
  }
  // An array needs one value per key field. A single value only fits a single key field.
  const bool usable = keyValues.IsArray() ? keyValues.Elements().size() == fields.size() && !fields.empty()
                                          : fields.size() == 1;
  if (!usable) return false;

  const TBookmark saved = GetBookmark();
  bool found = false;
  // Controls are disabled so links do not repaint for every record visited. First and Next still
  // fire their own scroll events.
  DisableControls();
  TryFinally(
      [&] {
        First();
        while (!Eof() && !found) {
          found = true;
          for (size_t k = 0; k < fields.size() && found; ++k) {
            const TVariant& value = keyValues.IsArray() ? keyValues.Elements()[k] : keyValues;
            found = ValueMatches(*fields[k], value, k + 1 == fields.size(), options);
          }
          if (!found) Next();
        }
        // With no match, the former record becomes current again. With no former record, the
        // dataset stays at its end.
        if (!found && !saved.Empty()) GotoBookmark(saved);
      },
      [&] { EnableControls(); });
  return found;
}

bool TDataSet::ValueMatches(TField& field, const TVariant& value, bool lastKey, TLocateOptions options) {
  // Non-string fields compare by variant equality. Case and partial options apply to strings only.
  if (field.DataType() != ftString) return field.Value() == value;
  const bool ignoreCase = (options & loCaseInsensitive) != 0;
  auto same = [&](std::string_view a, std::string_view b) {
    return ignoreCase ? SameTextIgnoreCase(GetACP(), a, b) : a == b;
  };
  const std::string key = value.AsString();
  const std::string text = field.AsString();
  if (same(key, text)) return true;
  // A partial key is honoured only for the last key field. Example: key "Sm" matches text "Smith"
  // by prefix.
  if (!(options & loPartialKey) || !lastKey) return false;
  // An empty text already matched an empty key through same. An empty partial key matches any
  // other text.
  if (key.empty()) return !text.empty();
  return key.size() < text.size() && same(key, std::string_view(text).substr(0, key.size()));
}
