/*
 * TIndexCursor walks a table in the order of one index tag, keeping its position in a TTreeCursor
 * (Place_) and leaving key making and key upkeep to the index file. Every move first calls
 * PrepareMove, which in the locked modes reads the tag again from the file. Steps then call
 * Refind, so that an entry whose tree has changed is found again by key and record. Seeks probe
 * without moving and take the probe only when they succeed. The key and mode of the last seek stay
 * in LastSeek_ so that MarkRangeStart and MarkRangeEnd can use them.
 */
#include "index/dbf_idxcur.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "index/dbf_idxfile.h"

TIndexCursor::TIndexCursor(TIndexFile* indexFile)
    : TVirtualCursor(indexFile), IndexFile_(indexFile), Place_(indexFile->Tree()) {}

bool TIndexCursor::HasTag() const { return IndexFile_->CurrentTag() >= 0; }

void TIndexCursor::PrepareMove() {
  IndexFile_->Tree();  // follows the current tag
  // Reading the tag again before the move lets changes made by other users of the file be seen.
  if (IndexFile_->UsesLocks()) IndexFile_->RefreshFromFile();
}

bool TIndexCursor::Refind() {
  // Refind reports success without searching when nothing needs seeking, when Restore finds the
  // saved place, or when no record is saved (record <= 0).
  if (!Place_.RequiresSeek()) return true;
  const int32_t record = Place_.SavedRecord();
  if (Place_.Restore() || record <= 0) return true;
  // The entry moved (the record's key changed): the record's present entry. Else it is gone and
  // the cursor stays where it was.
  if (ProbeRecordKey(record) == 0 && Place_.ProbeRecord() == record) {
    Place_.TakeProbe();
    return true;
  }
  return false;
}

int TIndexCursor::ProbeRecordKey(int32_t recNo) {
  // In a unique or distinct tag a key has at most one entry, so the probe matches the key with any
  // record, not this record number.
  const bool anyRecord = IndexFile_->Uniqueness() != TUniqueness::unNone;
  return Place_.Probe(IndexFile_->KeyOfRecordNumber(recNo), anyRecord ? TIndexTree::kAnyRecord : recNo);
}

void TIndexCursor::MoveToRecordKey(int32_t recNo) {
  ProbeRecordKey(recNo);
  Place_.TakeProbe();
}

int32_t TIndexCursor::RecordAtCursor() { return HasTag() ? Place_.Record() : -1; }

const uint8_t* TIndexCursor::KeyAtCursor() { return HasTag() ? Place_.Key() : nullptr; }

int32_t TIndexCursor::OrderNumber() {
  if (!HasTag() || Place_.BeforeFirstEntry()) return 0;
  // Restore first, so that AfterLastEntry and the path reflect a tree that may have changed.
  Place_.Restore();
  if (Place_.AfterLastEntry()) return IdxFormat::kAfterLastRecord;
  const int64_t number = Place_.Tree().OrderNumberOf(Place_.Path());
  // The clamp keeps a real position below kAfterLastRecord, so it is never taken for the
  // after-last answer.
  return static_cast<int32_t>(std::clamp<int64_t>(number, 0, IdxFormat::kAfterLastRecord - 1));
}

int32_t TIndexCursor::OrderCount() {
  if (!HasTag()) return 0;
  const int64_t count = IndexFile_->Tree().EstimatedCount();
  // The estimate is clamped into the int32 range the interface returns.
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, std::numeric_limits<int32_t>::max()));
}

void TIndexCursor::MoveToRecord(int32_t recNo) {
  if (!HasTag() || IndexFile_->Table() == nullptr) return;
  PrepareMove();
  MoveToRecordKey(recNo);
}

void TIndexCursor::MoveToOrderNumber(int32_t orderNo) {
  if (!HasTag()) return;
  PrepareMove();
  Place_.SeekOrderNumber(orderNo);
}

bool TIndexCursor::StepForward() {
  if (!HasTag()) return false;
  PrepareMove();
  // When the entry is gone, the cursor already stands on the one after it.
  if (!Refind()) return Place_.Record() > 0;
  return Place_.Next();
}

bool TIndexCursor::StepBack() {
  if (!HasTag()) return false;
  PrepareMove();
  Refind();
  return Place_.Prior();
}

void TIndexCursor::ToBeforeFirst() {
  if (!HasTag()) return;
  PrepareMove();
  Place_.BeforeFirst();
}

void TIndexCursor::ToAfterLast() {
  if (!HasTag()) return;
  PrepareMove();
  Place_.AfterLast();
}

int32_t TIndexCursor::PositionMark() {
  if (!HasTag() || Place_.BeforeFirstEntry()) return 0;
  Place_.Restore();
  if (Place_.AfterLastEntry()) return IdxFormat::kAfterLastRecord;
  return Place_.Tree().RecordAt(Place_.Path());
}

void TIndexCursor::MoveToMark(int32_t mark) {
  if (mark == 0) {
    ToBeforeFirst();
  } else if (mark == IdxFormat::kAfterLastRecord) {
    ToAfterLast();
  } else if (HasTag() && (Place_.Record() != mark || IndexFile_->UsesLocks())) {
    MoveToRecord(mark);
  }
}

void TIndexCursor::NoteAppended(int32_t recNo, const uint8_t* record) { IndexFile_->InsertRecordKeys(recNo, record); }
void TIndexCursor::NoteChanged(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  IndexFile_->UpdateRecordKeys(recNo, oldRecord, newRecord);
}
const void* TIndexCursor::KeyFromValue(const TKeyVariant& key, double& numberKey, std::string& textKey) {
  return IndexFile_->KeyFromValue(key, numberKey, textKey);
}
const char* TIndexCursor::KeyFromText(const char* text, char* buffer) { return IndexFile_->KeyFromText(text, buffer); }

bool TIndexCursor::SeekKey(const void* key, int mode) {
  if (!HasTag()) return false;
  PrepareMove();
  const auto* bytes = static_cast<const uint8_t*>(key);
  // The length is clamped to the buffer, and the zero fill before the copy leaves the unused tail
  // bytes as zeros.
  const size_t length = static_cast<size_t>(std::clamp(IndexFile_->Key().KeyLength, 0, IdxFormat::kMaxKeyLength));
  LastSeek_.Set = true;
  LastSeek_.Mode = mode;
  LastSeek_.Key.fill(0);
  std::memcpy(LastSeek_.Key.data(), bytes, length);
  // The cursor moves only when the seek finds an entry.
  const int c = Place_.Probe(LastSeek_.Key.data(), TIndexTree::kAnyRecord);
  bool found = false;
  switch (mode) {
    // Mode 0 takes only an exact key match. Modes 1 and 2 also accept the probe as long as it
    // stands on an entry.
    case 0: found = c == 0; break;
    case 1: found = c <= 0 && Place_.ProbeOnEntry(); break;
    case 2:
      // Past the run of equal keys.
      if (c == 0) Place_.ProbePast(LastSeek_.Key.data());
      found = c <= 0 && Place_.ProbeOnEntry();
      break;
    default: break;
  }
  if (found) Place_.TakeProbe();
  return found;
}

void TIndexCursor::DropRange() { Place_.DropRange(); }

void TIndexCursor::MarkRangeStart() {
  // After a seek at or after a key the range starts at that key, else at the entry at hand.
  if (LastSeek_.Set && LastSeek_.Mode == 1) Place_.RangeFromKey(LastSeek_.Key.data());
  else Place_.MarkRangeStart();
}

void TIndexCursor::MarkRangeEnd() {
  // After a seek past a key the range ends at that key, else at the entry at hand.
  if (LastSeek_.Set && LastSeek_.Mode == 2) Place_.RangeToKey(LastSeek_.Key.data());
  else Place_.MarkRangeEnd();
}
