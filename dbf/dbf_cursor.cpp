/*
 * Gives every TVirtualCursor slot without its own body a throw of EAbstractError, and gives the
 * key slots the answers of a cursor without keys. TDbfCursor keeps Current between 0 (before the
 * first record) and the record count plus one (after the last), and reads the count from the table
 * at each use.
 */
#include "dbf/dbf_cursor.h"

#include "dbf/dbf_dbffile.h"
#include "platform/system/exceptions.h"

namespace {
[[noreturn]] void Abstract() { throw EAbstractError("Abstract Error"); }
}  // namespace

int32_t TVirtualCursor::RecordAtCursor() { Abstract(); }
int32_t TVirtualCursor::OrderNumber() { Abstract(); }
int32_t TVirtualCursor::OrderCount() { Abstract(); }
void TVirtualCursor::MoveToRecord(int32_t) { Abstract(); }
void TVirtualCursor::MoveToOrderNumber(int32_t) { Abstract(); }
bool TVirtualCursor::StepForward() { Abstract(); }
bool TVirtualCursor::StepBack() { Abstract(); }
void TVirtualCursor::ToBeforeFirst() { Abstract(); }
void TVirtualCursor::ToAfterLast() { Abstract(); }
int32_t TVirtualCursor::PositionMark() { Abstract(); }
void TVirtualCursor::MoveToMark(int32_t) { Abstract(); }
void TVirtualCursor::NoteAppended(int32_t, const uint8_t*) { Abstract(); }
void TVirtualCursor::NoteChanged(int32_t, const uint8_t*, const uint8_t*) { Abstract(); }

const void* TVirtualCursor::KeyFromValue(const TKeyVariant&, double&, std::string&) { return nullptr; }
const char* TVirtualCursor::KeyFromText(const char* text, char*) { return text; }
bool TVirtualCursor::SeekKey(const void*, int) { return false; }

TDbfCursor::TDbfCursor(TDbfFile* table) : TVirtualCursor(table), Table_(table) {}

int32_t TDbfCursor::OrderCount() { return Table_->CountRecords(); }

bool TDbfCursor::StepForward() {
  const int32_t n = Table_->CountRecords();
  // Stepping past the end stops at n + 1. With n = 3: Current 3 becomes 4 and the call returns
  // false, and a later step leaves it at 4.
  if (Current > n) Current = n + 1;
  else ++Current;
  return Current <= n;
}

bool TDbfCursor::StepBack() {
  if (Current <= 0) Current = 0;
  else --Current;
  return Current > 0;
}

void TDbfCursor::ToAfterLast() {
  const int32_t n = Table_->CountRecords();
  // An empty table has no "after last" distinct from "before first", so both are 0.
  Current = n == 0 ? 0 : n + 1;
}

// Ignores recNo: the cursor moves to the last record by the current count.
void TDbfCursor::NoteAppended(int32_t, const uint8_t*) { Current = Table_->CountRecords(); }
