#include "index/dbf_idxcur.h"

#include "index/dbf_idxfile.h"

TIndexCursor::TIndexCursor(TIndexFile* indexFile) : TVirtualCursor(indexFile), IndexFile_(indexFile) {}

int32_t TIndexCursor::RecordAtCursor() { return IndexFile_->CurrentRecord(); }
int32_t TIndexCursor::OrderNumber() { return IndexFile_->SequenceNumber(); }
int32_t TIndexCursor::OrderCount() { return IndexFile_->EstimatedCount(); }
void TIndexCursor::MoveToRecord(int32_t recNo) { IndexFile_->GotoRecord(recNo); }
void TIndexCursor::MoveToOrderNumber(int32_t orderNo) { IndexFile_->GotoSequenceNumber(orderNo); }
bool TIndexCursor::StepForward() { return IndexFile_->NextEntry(); }
bool TIndexCursor::StepBack() { return IndexFile_->PriorEntry(); }
void TIndexCursor::ToBeforeFirst() { IndexFile_->GotoBeforeFirst(); }
void TIndexCursor::ToAfterLast() { IndexFile_->GotoAfterLast(); }
int32_t TIndexCursor::PositionMark() { return IndexFile_->CurrentMark(); }
void TIndexCursor::MoveToMark(int32_t mark) { IndexFile_->GotoMark(mark); }
void TIndexCursor::NoteAppended(int32_t recNo, const uint8_t* record) { IndexFile_->InsertRecordKeys(recNo, record); }
void TIndexCursor::NoteChanged(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  IndexFile_->UpdateRecordKeys(recNo, oldRecord, newRecord);
}
const void* TIndexCursor::KeyFromValue(const TKeyVariant& key, double& numberKey, std::string& textKey) {
  return IndexFile_->KeyFromValue(key, numberKey, textKey);
}
const char* TIndexCursor::KeyFromText(const char* text, char* buffer) { return IndexFile_->KeyFromText(text, buffer); }
bool TIndexCursor::SeekKey(const void* key, int mode) { return IndexFile_->SeekKey(key, mode); }
void TIndexCursor::DropRange() { IndexFile_->ClearRange(); }
void TIndexCursor::MarkRangeStart() { IndexFile_->SetRangeStart(); }
void TIndexCursor::MarkRangeEnd() { IndexFile_->SetRangeEnd(); }
