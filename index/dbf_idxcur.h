// TIndexCursor: walks a table in the order of one index tag.
//
// Refers to (not owned) the index file, whose current tag's page chain is the cursor's
// position: every operation is carried out by the index file on that chain. The creator makes
// the wanted tag current (SelectTagByName) and positions the cursor; the cursor adds no state,
// so a new cursor on the same file starts where the last operation left the chain.
//
// Positions outside the tag answer as the interface says: RecordAtCursor is -1 before the
// first entry, after the last and outside a key range; PositionMark is 0 before the first and
// 2147483647 after the last. Steps at the ends return false and leave the position alone.
#pragma once

#include "dbf/dbf_cursor.h"

class TIndexFile;

class TIndexCursor : public TVirtualCursor {
 public:
  explicit TIndexCursor(TIndexFile* indexFile);

  int32_t RecordAtCursor() override;
  int32_t OrderNumber() override;
  int32_t OrderCount() override;
  void MoveToRecord(int32_t recNo) override;
  void MoveToOrderNumber(int32_t orderNo) override;
  bool StepForward() override;
  bool StepBack() override;
  void ToBeforeFirst() override;
  void ToAfterLast() override;
  int32_t PositionMark() override;
  void MoveToMark(int32_t mark) override;
  void NoteAppended(int32_t recNo, const uint8_t* record) override;
  void NoteChanged(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) override;
  const void* KeyFromValue(const TKeyVariant& key, double& numberKey, std::string& textKey) override;
  // `buffer` holds at least the tag's key length + 1 bytes.
  const char* KeyFromText(const char* text, char* buffer) override;
  // `key` holds the tag's key length bytes, in the tag's key form (KeyFromText, KeyFromValue).
  bool SeekKey(const void* key, int mode) override;
  void DropRange() override;
  void MarkRangeStart() override;
  void MarkRangeEnd() override;

  TIndexFile* IndexFile() const { return IndexFile_; }

 private:
  TIndexFile* IndexFile_;  // not owned
};
