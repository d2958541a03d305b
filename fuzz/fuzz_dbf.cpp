// Fuzz target: a table and its memo file from arbitrary bytes. Opens the table, reads every
// field of every record in every form and every memo, then edits, appends, deletes and (in the
// exclusive mode) packs, and closes. Engine errors are expected; anything else is a finding.
// The memo bytes serve as the table's .dbt and as its .fpt, whichever the table names; flag
// bit 4 accepts writes to a table whose structural .cdx the engine does not keep.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "fuzz_input.h"
#include "fuzz_scratch.h"
#include "platform/system/exceptions.h"
#include "platform/system/memory_stream.h"

namespace {

// Every field of the record in its own type and as text; memos loaded. Returns the memo length
// of the last memo field (for a rewrite in place).
int32_t ReadRecord(TDbfFile& t, const uint8_t* record) {
  int32_t memoLength = 0;
  for (int32_t k = 0; k < t.Structure().Count(); ++k) {
    const TDbfFieldDef& f = t.Structure().Items(k);
    alignas(8) uint8_t value[8];
    std::vector<char> text(static_cast<size_t>(f.Size()) + 1);
    std::vector<uint8_t> bytes(static_cast<size_t>(f.Size()) + 2);
    t.ReadFieldValue(k, ftVarBytes, bytes.data(), record);
    t.ReadFieldValue(k, ftBytes, bytes.data(), record);
    t.ReadFieldValue(k, ftCurrency, value, record);
    // A field read in its own type fills a buffer of the field's size where its type is text or
    // bytes (the null-flags field), the size and two length bytes for varying bytes (V and Q),
    // eight bytes otherwise.
    void* own = value;
    if (f.FieldType() == ftString || f.FieldType() == ftBytes) own = text.data();
    if (f.FieldType() == ftVarBytes) own = bytes.data();
    t.ReadFieldValue(k, f.FieldType(), own, record);
    t.ReadFieldValue(k, f.FieldType(), nullptr, record);
    t.ReadFieldValue(k, ftString, text.data(), record);
    for (TFieldType type : {ftSmallint, ftInteger, ftLargeint, ftBoolean, ftFloat, ftDate, ftDateTime})
      t.ReadFieldValue(k, type, value, record);
    int32_t block = 0;
    if (f.IsMemoType() && t.MemoStore() && t.ReadFieldValue(k, ftInteger, &block, record)) {
      TMemoryStream memo;
      t.MemoStore()->LoadMemo(block, memo);
      t.MemoStore()->MemoType(block);
      memoLength = static_cast<int32_t>(memo.Size());
    }
  }
  return memoLength;
}

void FillValues(TDbfFile& t, uint8_t* record, int32_t memoLength) {
  for (int32_t k = 0; k < t.Structure().Count(); ++k) {
    const TDbfFieldDef& f = t.Structure().Items(k);
    if (f.IsMemoType()) {
      if (!t.MemoStore()) continue;
      int32_t block = 0;
      t.ReadFieldValue(k, ftInteger, &block, record);
      TMemoryStream memo;
      memo.Write("fuzzed memo text", 16);
      t.MemoStore()->StoreTypedMemo(block, memoLength, memo, k % 3);
      t.WriteFieldValue(k, ftInteger, record, &block);
      continue;
    }
    int16_t small = -7;
    int32_t whole = -123456;
    int64_t large = -1234567890123;
    double real = -2.5;
    int32_t day = 738000;
    double stamp = 738000.0 * 86400000.0;
    const uint8_t varBytes[] = {3, 0, 'a', 0, 'b'};
    // Fields that may lack a value get none now and then (null bits, where the table has them).
    if (k % 4 == 3) {
      t.WriteFieldValue(k, f.FieldType(), record, nullptr);
      continue;
    }
    switch (f.FieldType()) {
      case ftCurrency: t.WriteFieldValue(k, ftCurrency, record, &real); break;
      case ftVarBytes: t.WriteFieldValue(k, ftVarBytes, record, varBytes); break;
      case ftString: t.WriteFieldValue(k, ftString, record, "fuzz value text"); break;
      case ftSmallint: t.WriteFieldValue(k, ftSmallint, record, &small); break;
      case ftInteger:
      case ftAutoInc: t.WriteFieldValue(k, ftInteger, record, &whole); break;
      case ftLargeint: t.WriteFieldValue(k, ftLargeint, record, &large); break;
      case ftBoolean: t.WriteFieldValue(k, ftBoolean, record, &small); break;
      case ftFloat: t.WriteFieldValue(k, ftFloat, record, &real); break;
      case ftDate: t.WriteFieldValue(k, ftDate, record, &day); break;
      case ftDateTime: t.WriteFieldValue(k, ftDateTime, record, &stamp); break;
      default: t.WriteFieldValue(k, f.FieldType(), record, nullptr); break;
    }
  }
}

void Exercise(const TFuzzInput& in) {
  const bool exclusive = (in.Flags & 1) == 0;
  TDbfFile t(fuzz_scratch::Folder() + "/t.dbf");
  t.SetMode(exclusive ? amExclusive : amShared);
  t.WritesWithoutCdx = (in.Flags & 16) != 0;
  t.OpenDataFile();
  if (!t.IsOpen() || t.HeaderLength() == 0 || t.OpenCancelled()) return;
  std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
  int32_t memoLength = 0;
  const int32_t count = t.CountRecords();
  for (int32_t n = 1; n <= count; ++n) {
    t.FetchPage(n, record.data());
    memoLength = ReadRecord(t, record.data());
  }
  if (count > 0 && (in.Flags & 2)) {
    t.BeginRecordEdit(1, record.data());
    FillValues(t, record.data(), memoLength);
    t.CommitRecordEdit(1, record.data());
    t.BeginRecordEdit(1, record.data());
    record[0] = '*';
    t.NotifyRecordDeleted(1, record.data());
    t.CommitRecordEdit(1, record.data());
  }
  if (in.Flags & 4) {
    t.FillBlankRecord(record.data());
    FillValues(t, record.data(), 0);
    t.AppendRecord(record.data());
    ReadRecord(t, record.data());
  }
  if (exclusive && (in.Flags & 8)) {
    t.RewriteTable(nullptr, true);
    for (int32_t n = 1; n <= t.CountRecords(); ++n) {
      t.FetchPage(n, record.data());
      ReadRecord(t, record.data());
    }
  }
  t.CommitHeader();
  t.CloseDataFile();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_scratch::Make("fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzInput in = TFuzzInput::Decode(data, size);
  fuzz_scratch::WriteInput(in);
  try {
    Exercise(in);
  } catch (const Exception&) {
    // Bad input reported as the engine's errors is the expected outcome.
  }
  return 0;
}
