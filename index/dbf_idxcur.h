// TIndexCursor: walks a table in the order of one index tag.
//
// Owns its place in the tag (a TTreeCursor: the path from the root, the key and record it
// stands on, before the first / after the last, its key range) and the key and mode of its last
// seek, by which a range end set just after it is kept. Refers to (not owned) the index file,
// whose current tag is the one it walks: the creator makes the wanted tag current
// (SelectTagByName). Two cursors on one tag keep two places. When the tag changed since the
// cursor last moved (a record change, another process in the shared modes, where the tag header
// and root are read again before every move), the cursor finds its entry again by key and
// record; an entry that moved (the record's key changed) is followed to the record's present
// entry, one that is gone leaves the cursor where it was (TTreeCursor::Restore).
//
// Positions outside the tag answer as the interface says: RecordAtCursor is -1 before the
// first entry, after the last and outside a key range; PositionMark is 0 before the first and
// 2147483647 after the last. Steps at the ends return false and leave the position alone.
#pragma once

#include <array>

#include "dbf/dbf_cursor.h"
#include "index/dbf_idxfile_format.h"
#include "index/dbf_idxtreecur.h"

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
  // The key of the entry the cursor stands on; none where RecordAtCursor is -1.
  const uint8_t* KeyAtCursor();
  // The pages from the root to the entry the cursor stands on.
  const TTreePath& PathAtCursor() const { return Place_.Path(); }

 private:
  // The key and mode of the last SeekKey.
  struct TLastSeek {
    bool Set = false;
    int Mode = 0;
    std::array<uint8_t, IdxFormat::kKeyBufferSize> Key{};
  };
  // Whether the file has a current tag (else the cursor answers as on an empty tag).
  bool HasTag() const;
  // Before a move: in the shared modes the tag header and root are read again.
  void PrepareMove();
  // Finds the entry again after the tag changed (see the class comment); false when it is gone.
  bool Refind();
  // Searches the entry of the record under its present key, without moving (TTreeCursor::Probe).
  int ProbeRecordKey(int32_t recNo);
  void MoveToRecordKey(int32_t recNo);

  TIndexFile* IndexFile_;  // not owned
  TTreeCursor Place_;
  TLastSeek LastSeek_;
};
