// Cursors: a dataset's position in a table and the order in which it walks the records.
//
// TVirtualCursor is the interface, with its operations in slot order. Slots 0-12 have no body
// here (calling one raises EAbstractError); slots 13-18 have the defaults of a cursor without
// keys or ranges. A cursor refers to the file it walks and never owns it.
//
// TDbfCursor walks a table in physical record order, deleted records included. Current is the
// physical record number: 0 is before the first record and, with n records, n + 1 after the
// last. The record count is taken from the table file at every use, so records appended by
// another process count at once.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

class TPagedFile;
class TDbfFile;

// A key value handed to KeyFromValue.
using TKeyVariant = std::variant<std::monostate, bool, int64_t, double, std::string>;

class TVirtualCursor {
 public:
  explicit TVirtualCursor(TPagedFile* file) : File_(file) {}
  TVirtualCursor(const TVirtualCursor&) = delete;
  TVirtualCursor& operator=(const TVirtualCursor&) = delete;
  virtual ~TVirtualCursor() = default;

  // --- slots 0-12 ---
  virtual int32_t RecordAtCursor();
  virtual int32_t OrderNumber();
  virtual int32_t OrderCount();
  virtual void MoveToRecord(int32_t recNo);
  virtual void MoveToOrderNumber(int32_t orderNo);
  // True when the new position is on a record.
  virtual bool StepForward();
  virtual bool StepBack();
  virtual void ToBeforeFirst();
  virtual void ToAfterLast();
  virtual int32_t PositionMark();
  virtual void MoveToMark(int32_t mark);
  virtual void NoteAppended(int32_t recNo, const uint8_t* record);
  virtual void NoteChanged(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord);

  // --- slots 13-18, with the defaults of a cursor without keys ---
  // The key in the cursor's form (a number key is placed in numberKey, a text key in textKey);
  // none by default.
  virtual const void* KeyFromValue(const TKeyVariant& key, double& numberKey, std::string& textKey);
  // The key text in the cursor's form; the text unchanged by default.
  virtual const char* KeyFromText(const char* text, char* buffer);
  // Mode 0 exact, 1 first at or after, 2 just past the last equal; false by default.
  virtual bool SeekKey(const void* key, int mode);
  virtual void DropRange() {}
  virtual void MarkRangeStart() {}
  virtual void MarkRangeEnd() {}

  TPagedFile* File() const { return File_; }

 private:
  TPagedFile* File_;  // not owned
};

class TDbfCursor : public TVirtualCursor {
 public:
  explicit TDbfCursor(TDbfFile* table);

  int32_t RecordAtCursor() override { return Current; }
  int32_t OrderNumber() override { return Current; }
  int32_t OrderCount() override;
  void MoveToRecord(int32_t recNo) override { Current = recNo; }
  void MoveToOrderNumber(int32_t orderNo) override { Current = orderNo; }
  bool StepForward() override;
  bool StepBack() override;
  void ToBeforeFirst() override { Current = 0; }
  void ToAfterLast() override;
  int32_t PositionMark() override { return Current; }
  void MoveToMark(int32_t mark) override { Current = mark; }
  void NoteAppended(int32_t recNo, const uint8_t* record) override;
  void NoteChanged(int32_t, const uint8_t*, const uint8_t*) override {}

  int32_t Current = 0;

 private:
  TDbfFile* Table_;  // not owned
};
