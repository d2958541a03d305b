// Record work of the table file: blank records, appends, the lock-edit-commit cycle, deletion
// notices, the lock field, autoincrement values, and rewriting the table (packing and
// restructuring).
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "dbf/dbf_codec.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_str.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {

// AppendRecord tries this many record numbers before it gives up; every one of them being
// locked by others means the locks themselves fail.
constexpr int32_t kAppendLockTries = 100000;

// Holds the update lock of every attached index file (shared modes) for one record change:
// taken in the order of the files' names, so that two writers never wait on each other, and
// given back in the reverse order.
class TIndexUpdateHold {
 public:
  explicit TIndexUpdateHold(const std::vector<std::unique_ptr<TAttachedIndex>>& indexes) {
    for (const auto& index : indexes) Order_.push_back(index.get());
    std::sort(Order_.begin(), Order_.end(), [](TAttachedIndex* a, TAttachedIndex* b) {
      return a->IndexPagedFile().FileName() < b->IndexPagedFile().FileName();
    });
    try {
      for (TAttachedIndex* index : Order_) {
        index->HoldUpdates();
        ++Held_;
      }
    } catch (...) {
      Release();
      throw;
    }
  }
  TIndexUpdateHold(const TIndexUpdateHold&) = delete;
  TIndexUpdateHold& operator=(const TIndexUpdateHold&) = delete;
  ~TIndexUpdateHold() { Release(); }
  void Release() {
    while (Held_ > 0) Order_[--Held_]->ReleaseUpdates();
  }

 private:
  std::vector<TAttachedIndex*> Order_;
  size_t Held_ = 0;
};

}  // namespace

void TDbfFile::ForEachIndex(const std::function<void(TAttachedIndex&)>& action) {
  for (auto& index : AttachedIndexes_) action(*index);
}

void TDbfFile::CheckRecordNumber(int32_t n) {
  if (n < 1 || n > CountRecords()) throw EDbfError(Format(DbfStr::InvalidRecordNumber, n));
}

void TDbfFile::FillBlankRecord(uint8_t* record) {
  std::memset(record, ' ', static_cast<size_t>(RecordLength()));
  for (int32_t k = 0; k < Structure_->Count(); ++k) {
    const TDbfFieldDef& field = Structure_->Items(k);
    uint8_t* p = record + field.RecordOffset;
    if (field.IsBinaryType()) std::memset(p, 0, static_cast<size_t>(field.Size()));
    if (field.DefaultPresent && field.ImageSize() > 0)
      std::memcpy(p, field.DefaultImage(), static_cast<size_t>(std::min(field.ImageSize(), field.Size())));
  }
  // FoxPro's varying fields hold an empty value: its length, 0, with the field (once _NullFlags
  // is zeros).
  for (int32_t k = 0; k < Structure_->Count(); ++k)
    if (Structure_->Items(k).IsVaryingType()) EncodeField(Structure_->Items(k), ftString, record, "");
}

bool TDbfFile::AppendRecord(uint8_t* record) {
  CheckWritable();
  // In the shared modes the whole append runs under the header lock: numbers are taken in
  // order, each is filled (or given up) before the next is taken, so that a refused or failed
  // append leaves no gap behind a later one, and below level 7 a new autoincrement value is
  // found from records that are all written.
  TPageLockHold headerLock(*this, 0, false);
  if (UsesLocks()) {
    AppendHeaderLock_ = AcquirePageLock(0, true);
    headerLock.Hold(0, AppendHeaderLock_);
  }
  struct EndOfAppend {
    bool& headerLockHeld;
    ~EndOfAppend() { headerLockHeld = false; }
  } endOfAppend{AppendHeaderLock_};
  // The dataset cannot release a lock on a number it never learnt: it is released on failure.
  TPageLockHold recordLock(*this, 0, false);
  // The first free number after the end. A program that appends without the header lock may
  // hold a number or write it while we lock it: such a number is passed over.
  int32_t n = CountRecords() + 1;
  for (int32_t tries = 0;; ++tries) {
    if (tries >= kAppendLockTries) throw EDbfError(DbfStr::RecordLocked);
    if (!AcquirePageLock(n, false)) {
      ++n;
      continue;
    }
    recordLock.Hold(n, true);
    const int32_t count = CountRecords();
    if (n > count) break;
    recordLock.Release();
    n = count + 1;
  }
  if (HasLockField_) StampLockField(record);
  AssignAutoIncrement(record);
  bool keysIn = false;
  try {
    if (AttachedIndexes_.empty()) {
      StorePage(n, record);
    } else {
      // Every index file checks the keys before any takes them, so that a refused append
      // changes none; in the shared modes they stay locked for updates until the record is
      // whole, as for an edit. The record goes in marked deleted, gets its keys, and only then
      // its own flag: a process that dies on the way leaves a deleted record, never a live one
      // without its keys nor keys of a record that is not there.
      TIndexUpdateHold hold(AttachedIndexes_);
      ForEachIndex([&](TAttachedIndex& index) { index.CheckRecordKeys(n, nullptr, record); });
      AppendImage_.assign(record, record + RecordLength());
      AppendImage_[0] = DbfRecord::kDeleted;
      StorePage(n, AppendImage_.data());
      ForEachIndexUndoing([&](TAttachedIndex& index) { index.InsertRecordKeys(n, record); },
                          [&](TAttachedIndex& index) { index.DeleteRecordKeys(n, record); });
      keysIn = true;
      WriteAt(record, 1, OffsetOfPage(n));
    }
    WriteRecordCount();
  } catch (...) {
    if (keysIn) {
      for (auto& index : AttachedIndexes_) {
        try {
          index->DeleteRecordKeys(n, record);
        } catch (const Exception&) {
          // The failure of the append is the one reported.
        }
      }
    }
    GiveUpRecordNumber(n);
    throw;
  }
  const bool released = recordLock.Release();
  AppendHeaderLock_ = false;
  headerLock.Release();
  return released;
}

void TDbfFile::GiveUpRecordNumber(int32_t n) {
  // The number is still the last (no one can append past it meanwhile): the file goes back to
  // its length before the append. Otherwise the record stays marked deleted.
  try {
    if (CountRecords() <= n) {
      Stream()->SetSize(OffsetOfPage(n));
      CountRecords();
    } else {
      const uint8_t deleted = DbfRecord::kDeleted;
      WriteAt(&deleted, 1, OffsetOfPage(n));
    }
  } catch (const Exception&) {
    // The failure of the append is the one reported; a record left behind is marked deleted.
  }
}

void TDbfFile::BeginRecordEdit(int32_t n, uint8_t* record) {
  CheckWritable();
  CheckRecordNumber(n);
  if (!AcquirePageLock(n, false)) throw EDbfError(DbfStr::RecordLocked);
  FetchPage(n, record);
  std::memcpy(PriorImage(), record, static_cast<size_t>(RecordLength()));
  if (HasLockField_) {
    StampLockField(record);
    StorePage(n, record);
  }
}

bool TDbfFile::CommitRecordEdit(int32_t n, uint8_t* record) {
  CheckWritable();
  CheckRecordNumber(n);
  const uint8_t* prior = PriorImage();
  // Every index file checks the new keys before any changes them, so that a key violation
  // leaves all of them as they were; in the shared modes they stay locked for updates until
  // the record is written, so that other writers see keys and record together.
  TIndexUpdateHold hold(AttachedIndexes_);
  ForEachIndex([&](TAttachedIndex& index) { index.CheckRecordKeys(n, prior, record); });
  ForEachIndexUndoing([&](TAttachedIndex& index) { index.UpdateRecordKeys(n, prior, record); },
                      [&](TAttachedIndex& index) { index.UpdateRecordKeys(n, record, prior); });
  StorePage(n, record);
  hold.Release();
  return ReleasePageLock(n);
}

void TDbfFile::NotifyRecordDeleted(int32_t n, uint8_t* record) {
  ForEachIndex([&](TAttachedIndex& index) { index.DeleteDistinctKeys(n, record); });
}

void TDbfFile::StampLockField(uint8_t* record) {
  if (!HasLockField_) return;
  uint8_t* field = record + LockFieldOffset_;
  uint8_t* const end = field + LockFieldSize_;
  TLockStamp stamp = DecodeLockStamp(field, end).value_or(TLockStamp{});
  const TSystemTime now = Context_.Clock();
  stamp.Count = static_cast<uint16_t>(stamp.Count + 1);
  stamp.Hour = static_cast<uint8_t>(now.Hour);
  stamp.Minute = static_cast<uint8_t>(now.Minute);
  stamp.Second = static_cast<uint8_t>(now.Second);
  stamp.Year = static_cast<uint8_t>((now.Year - 1900) & 0xFF);
  stamp.Month = static_cast<uint8_t>(now.Month);
  stamp.Day = static_cast<uint8_t>(now.Day);
  stamp.Computer = Context_.Settings->ComputerName.substr(0, static_cast<size_t>(LockNameLength_));
  EncodeLockStamp(stamp, field, end);
}

void TDbfFile::AssignAutoIncrement(uint8_t* record) {
  if (!HasAutoIncrement_) return;
  const bool keepsCounters = Layout().CounterOffset >= 0;
  const bool lockHere = UsesLocks() && keepsCounters && !AppendHeaderLock_;
  TPageLockHold hold(*this, 0, lockHere && AcquirePageLock(0, true));
  if (!keepsCounters) ScanAutoIncrementValues();
  for (int32_t k = 0; k < Structure_->Count(); ++k) {
    TDbfFieldDef& field = Structure_->Items(k);
    if (!field.IsAutoIncrement()) continue;
    uint32_t v = static_cast<uint32_t>(field.NextCounter);
    if (keepsCounters && UsesLocks()) {
      uint8_t stored[4] = {};
      ReadAt(stored, 4, field.CounterOffset);
      v = GetLE32(stored);
    }
    const int32_t value = static_cast<int32_t>(v);
    EncodeField(field, ftInteger, record, &value);
    // FoxPro's fields step by their own step; '+' by one.
    const uint32_t step = field.FoxPro() && field.AutoIncrementStep != 0 ? field.AutoIncrementStep : 1;
    field.NextCounter = static_cast<int32_t>(v + step);
    if (keepsCounters) WriteCounter(field);
  }
  hold.Release();
}

void TDbfFile::WriteCounter(const TDbfFieldDef& field) {
  // The counter lives in the field's own level-7 descriptor, in the file and in the header
  // copy alike, so that a later header write does not bring back an old value.
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(field.NextCounter));
  WriteAt(bytes, 4, field.CounterOffset);
  if (field.CounterOffset >= 0 && field.CounterOffset + 4 <= HeaderLength())
    std::memcpy(HeaderBuffer() + field.CounterOffset, bytes, 4);
}

void TDbfFile::RefreshCountersFromFile() {
  for (int32_t k = 0; k < Structure_->Count(); ++k) {
    const TDbfFieldDef& field = Structure_->Items(k);
    if (field.IsAutoIncrement() && field.CounterOffset >= 0 && field.CounterOffset + 4 <= HeaderLength())
      ReadAt(HeaderBuffer() + field.CounterOffset, 4, field.CounterOffset);
  }
}

void TDbfFile::ScanAutoIncrementValues() {
  // Tables below level 7 keep no counter: the next value is one above the largest present.
  // Records already seen are not read again; in shared mode the caller holds the header lock.
  for (int32_t k = 0; k < Structure_->Count(); ++k) {
    TDbfFieldDef& field = Structure_->Items(k);
    if (field.IsAutoIncrement() && field.NextCounter < 1) field.NextCounter = 1;
  }
  int32_t count = CountRecords();
  if (AutoIncrementScanned_ > count) AutoIncrementScanned_ = 0;
  if (AutoIncrementScanned_ == count) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(RecordLength()));
  for (int32_t n = AutoIncrementScanned_ + 1; n <= count; ++n) {
    FetchPage(n, buffer.data());
    for (int32_t k = 0; k < Structure_->Count(); ++k) {
      TDbfFieldDef& field = Structure_->Items(k);
      int32_t value = 0;
      if (field.IsAutoIncrement() && DecodeField(field, ftInteger, &value, buffer.data()) &&
          value >= field.NextCounter)
        field.NextCounter = static_cast<int32_t>(static_cast<uint32_t>(value) + 1u);  // wraps as at level 7
    }
  }
  AutoIncrementScanned_ = count;
}

int32_t TDbfFile::MarkUnwrittenRecordsDeleted() {
  RequireExclusive();
  std::vector<uint8_t> blank(static_cast<size_t>(RecordLength()));
  int32_t marked = 0;
  const int32_t count = CountRecords();
  for (int32_t n = 1; n <= count; ++n) {
    uint8_t flag = 0;
    ReadAt(&flag, 1, OffsetOfPage(n));
    if (DbfRecord::IsWritten(flag)) continue;
    if (marked++ == 0) {
      CheckWritable();
      FillBlankRecord(blank.data());
    }
    blank[0] = DbfRecord::kDeleted;
    StorePage(n, blank.data());
  }
  return marked;
}

TAttachedIndex* TDbfFile::IndexFileByName(const std::string& name) {
  for (const auto& entry : IndexRegistry_)
    if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return entry.second;
  return nullptr;
}
