// TIndexFile: keys of records, maintenance of every tag as records change, uniqueness and the
// key violation, and what a change does when it cannot complete.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <numeric>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_str.h"
#include "expr/dbf_parser.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxstr.h"
#include "platform/system/clock.h"
#include "platform/system/collation.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/number_text.h"

namespace {

// The update lock: one byte far beyond any page of an index file, below the share marker of
// the file stream.
constexpr uint64_t kUpdateLockOffset = (uint64_t{1} << 62) - 1024;

template <class T>
T ReadValue(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

}  // namespace

// --- update scope: lock, flush ------------------------------------------------------------

// Holds the update lock (shared modes) for a change of the file and writes the headers it
// changed when the outermost change ends (the tree writes its pages as it changes them), so
// that a change reported as done is in the file.
class TIndexFile::TUpdateGuard {
 public:
  explicit TUpdateGuard(TIndexFile& file) : File_(file) {
    File_.HoldUpdates();
    ++File_.UpdateDepth_;
  }
  TUpdateGuard(const TUpdateGuard&) = delete;
  TUpdateGuard& operator=(const TUpdateGuard&) = delete;
  void Finish() {
    if (Finished_) return;
    Finished_ = true;
    struct Release {
      TIndexFile& file;
      ~Release() { file.ReleaseUpdates(); }
    } release{File_};
    if (--File_.UpdateDepth_ == 0) WriteAll();
  }
  ~TUpdateGuard() {
    if (Finished_) return;
    if (--File_.UpdateDepth_ == 0) {
      try {
        WriteAll();
      } catch (const Exception&) {
        // The change already failed; that failure is the one reported.
      }
    }
    File_.ReleaseUpdates();
  }

 private:
  void WriteAll() {
    File_.WriteModifiedTagHeaders();
    File_.WriteBackHeader();
  }
  TIndexFile& File_;
  bool Finished_ = false;
};

void TIndexFile::HoldUpdates() {
  if (LockDepth_++ > 0 || !UsesLocks()) return;
  try {
    UpdateLocked_ = LockForUpdate();
  } catch (...) {
    --LockDepth_;
    throw;
  }
}

void TIndexFile::ReleaseUpdates() {
  if (LockDepth_ == 0 || --LockDepth_ > 0) return;
  if (!UpdateLocked_) return;
  UpdateLocked_ = false;
  UnlockForUpdate();
}

bool TIndexFile::LockForUpdate() {
  FreshTags_ = 0;
  if (Stream() == nullptr) return false;
  if (WaitForRangeLock(kUpdateLockOffset, 1, 2, "update lock") != TLockResult::lrLocked)
    throw EDbfError(::Format(IdxStr::UpdateLockFailed, FileName().c_str()));
  return true;
}

void TIndexFile::UnlockForUpdate() {
  if (Stream() != nullptr) Stream()->UnlockRange(kUpdateLockOffset, 1);
}

// --- keys ---------------------------------------------------------------------------------

const uint8_t* TIndexFile::ExtractKey(const uint8_t* record) {
  TDbfParser* parser = Parser();
  if (parser == nullptr) throw EDbfError(::Format(IdxStr::KeyKindMismatch, IndexDisplayName().c_str()));
  const uint8_t* result = parser->KeyFromRecord(record);
  const TValueKind kind = parser->CompiledKind();
  const int32_t length = Key_.KeyLength;
  uint8_t* key = ExtractedKey_.data();
  auto mismatch = [&] { throw EDbfError(::Format(IdxStr::KeyKindMismatch, IndexDisplayName().c_str())); };
  if (KeyType_ != 'N' && KeyType_ != 'D' && KeyType_ != 'F') {
    if (kind != vkString) mismatch();
    // Text shorter than the key (a variable-length expression, a field shorter than a key
    // length of another writer) is padded with blanks, as keys given by callers are.
    const size_t n = parser->IsExpression()
                         ? strnlen(reinterpret_cast<const char*>(result),
                                   static_cast<size_t>(std::min(parser->ResultCapacity(), length)))
                         : static_cast<size_t>(std::min(parser->KeyLength(), length));
    std::memcpy(key, result, n);
    std::memset(key + n, ' ', static_cast<size_t>(length) - n);
    return key;
  }
  double number = 0;
  int64_t whole = 0;
  bool integral = true;
  switch (kind) {
    case vkInteger: whole = ReadValue<int32_t>(result); break;
    case vkSmallInt: whole = ReadValue<int16_t>(result); break;
    case vkLargeInt: whole = ReadValue<int64_t>(result); break;
    case vkFloat: number = ReadValue<double>(result); integral = false; break;
    case vkDateTime: {
      const double dateTime = ReadValue<double>(result);
      const bool julian = IndexFormat_ == TIndexFormat::ifMdx;
      number = julian ? MdxDateKeyFromDateTime(dateTime) : NdxDateKeyFromDateTime(dateTime);
      integral = false;
      break;
    }
    default: mismatch();
  }
  if (KeyCompare_ == TKeyCompare::kcDecimal) {
    if (kind == vkDateTime) mismatch();
    if (integral) EncodeDecimalKey(whole, key);
    else EncodeDecimalKey(number, key);
  } else if (KeyCompare_ == TKeyCompare::kcDouble) {
    PutLEDouble(key, integral ? static_cast<double>(whole) : number);
  } else {
    mismatch();
  }
  return key;
}

int TIndexFile::CompareKeys(const uint8_t* searched, const uint8_t* entry) {
  const int32_t n = Key_.KeyLength;
  if (n <= 0) return 0;
  int r = 0;
  switch (KeyCompare_) {
    case TKeyCompare::kcBytes: {
      // Up to and including the first zero byte of the entry's key.
      const void* zero = std::memchr(entry, 0, static_cast<size_t>(n));
      const size_t m = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - entry) + 1 : n;
      r = std::memcmp(searched, entry, m);
      break;
    }
    case TKeyCompare::kcLocale: r = Collator_->Compare(searched, n, entry, n); break;
    case TKeyCompare::kcDouble: r = CompareDoubleKeys(GetLEDouble(searched), GetLEDouble(entry)); break;
    case TKeyCompare::kcDecimal: r = CompareDecimalKeys(searched, entry); break;
  }
  return Descending_ ? -r : r;
}

std::string TIndexFile::KeyText(const uint8_t* key) {
  if (KeyCompare_ == TKeyCompare::kcDecimal) return DecimalKeyText(key);
  if (KeyCompare_ == TKeyCompare::kcDouble) return GeneralText(GetLEDouble(key), 15);
  if (key == nullptr || Key_.KeyLength <= 0) return std::string();  // a damaged header's empty key
  const void* zero = std::memchr(key, 0, static_cast<size_t>(Key_.KeyLength));
  const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - key) : Key_.KeyLength;
  return std::string(reinterpret_cast<const char*>(key), n);
}

void TIndexFile::RaiseKeyViolationFor(int32_t holder, const uint8_t* key) {
  DistinctOnly_ = false;
  throw EDbfError(::Format(DbfStr::KeyViolation, IndexDisplayName().c_str(), holder, KeyText(key).c_str()));
}

// --- tag operations -----------------------------------------------------------------------

void TIndexFile::SetUpdateScope(bool currentOnly) {
  CurrentTagOnly_ = IndexFormat_ == TIndexFormat::ifNdx || TagCount() < 2 || currentOnly;
}

void TIndexFile::InsertKey(const uint8_t* key, int32_t record, bool mayHold) {
  if (DistinctOnly_ && Uniqueness_ != TUniqueness::unDistinct) return;
  if (!mayHold) return;
  TKeyCopy wanted{};
  std::memcpy(wanted.data(), key, static_cast<size_t>(Key_.KeyLength));
  TIndexTree& tree = FreshTree();
  // A record never gets two entries under one key.
  if (Uniqueness_ == TUniqueness::unNone) {
    tree.Insert(wanted.data(), record);
    return;
  }
  TTreePath path;
  int c = tree.Search(wanted.data(), TIndexTree::kAnyRecord, path);
  // A distinct tag refuses a key another record holds; an entry a dead process left behind
  // gives way.
  while (c == 0 && Uniqueness_ == TUniqueness::unDistinct) {
    const int32_t holder = tree.RecordAt(path);
    if (holder == record) return;
    if (!EntryGivesWay(holder, wanted.data())) RaiseKeyViolationFor(holder, wanted.data());
    tree.DeleteAt(path);
    c = tree.Search(wanted.data(), TIndexTree::kAnyRecord, path);
  }
  if (c != 0) {
    tree.Insert(wanted.data(), record);
    return;
  }
  const int32_t holder = tree.RecordAt(path);
  if (holder == record) return;
  // A unique tag: the entry is the record's that holds before the other; the other is hidden.
  const bool takes = HoldsBefore(record, holder);
  if (takes) tree.SetRecordAt(path, record);
  FileHiddenRecord(wanted.data(), takes ? holder : record, true);
}

bool TIndexFile::EntryGivesWay(int32_t holder, const uint8_t* key) {
  if (Table_ == nullptr) return false;
  if (holder < 1 || holder > Table_->CountRecords()) return true;
  // A record its writer holds is being changed (or appended) right now: it keeps its key.
  if (!Table_->AcquirePageLock(holder, false)) return false;
  TPageLockHold lock(*Table_, holder, true);
  RecordBuffer_.assign(static_cast<size_t>(std::max(Table_->RecordLength(), 1)), 0);
  Table_->FetchPage(holder, RecordBuffer_.data());
  const bool holds = RecordBuffer_[0] == DbfRecord::kLive &&
                     std::memcmp(ExtractKey(RecordBuffer_.data()), key, static_cast<size_t>(Key_.KeyLength)) == 0;
  return !holds;
}

void TIndexFile::DeleteKey(const uint8_t* key, int32_t record, bool couldHold) {
  if (DistinctOnly_ && Uniqueness_ != TUniqueness::unDistinct) return;
  if (!couldHold) return;
  TKeyCopy gone{};
  std::memcpy(gone.data(), key, static_cast<size_t>(Key_.KeyLength));
  // Only the record's own entry goes, also in unique and distinct tags, where another record
  // may hold the key.
  if (!FreshTree().Delete(gone.data(), record)) {
    if (Uniqueness_ == TUniqueness::unUnique) FileHiddenRecord(gone.data(), record, false);
    return;
  }
  if (Uniqueness_ != TUniqueness::unUnique) return;
  // The key passes to the next record that has it.
  const int32_t next = NextHolder(gone.data(), record);
  if (next <= 0) return;
  TIndexTree& tree = FreshTree();
  TTreePath path;
  if (tree.Search(gone.data(), TIndexTree::kAnyRecord, path) != 0) tree.Insert(gone.data(), next);
}

void TIndexFile::UpdateKey(int32_t record, const uint8_t* oldRecord, const uint8_t* newRecord) {
  TKeyCopy fresh{};
  std::memcpy(fresh.data(), ExtractKey(newRecord), static_cast<size_t>(Key_.KeyLength));
  TKeyCopy old{};
  std::memcpy(old.data(), ExtractKey(oldRecord), static_cast<size_t>(Key_.KeyLength));
  const bool oldHolds = MayHoldKey(oldRecord), newHolds = MayHoldKey(newRecord);
  // A record deleted or recalled gives up or takes back its key in a distinct tag (also when
  // it was deleted without the deletion notice).
  if (std::memcmp(fresh.data(), old.data(), static_cast<size_t>(Key_.KeyLength)) == 0 && oldHolds == newHolds) return;
  DeleteKey(old.data(), record, oldHolds);
  try {
    InsertKey(fresh.data(), record, newHolds);
  } catch (...) {
    // The new key was refused (another process took it since the check) or not written: the
    // record keeps its key as it was.
    DistinctOnly_ = false;
    try {
      InsertKey(old.data(), record, oldHolds);
    } catch (const Exception&) {
      // The first failure is the one reported.
    }
    throw;
  }
}

void TIndexFile::CheckRecordKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  if (!MaintainsKeys()) return;
  if (Damaged_) RaiseDamaged();
  TUpdateGuard guard(*this);
  ForEachMaintainedTag([&](int32_t) {
    if (Uniqueness_ != TUniqueness::unDistinct || !MayHoldKey(newRecord)) return;
    TKeyCopy fresh{};
    std::memcpy(fresh.data(), ExtractKey(newRecord), static_cast<size_t>(Key_.KeyLength));
    if (oldRecord != nullptr && MayHoldKey(oldRecord) &&
        std::memcmp(ExtractKey(oldRecord), fresh.data(), static_cast<size_t>(Key_.KeyLength)) == 0)
      return;
    TIndexTree& tree = FreshTree();
    TTreePath path;
    if (tree.Search(fresh.data(), TIndexTree::kAnyRecord, path) != 0) return;
    // The same test as the insert's: an entry a dead process left behind does not refuse.
    const int32_t holder = tree.RecordAt(path);
    if (holder != recNo && !EntryGivesWay(holder, fresh.data())) RaiseKeyViolationFor(holder, fresh.data());
  });
  guard.Finish();
}

// --- the frame of the record operations ---------------------------------------------------

bool TIndexFile::MaintainsKeys() { return KeysEnabled_ && TagCount() > 0 && CurrentTag_ >= 0; }

template <class Action>
void TIndexFile::ForEachMaintainedTag(Action action) {
  auto runOn = [&](int32_t i) {
    if (Key_.KeyLength > 0) action(i);
  };
  if (CurrentTagOnly_) {
    runOn(0);
    return;
  }
  const int32_t previous = CurrentTag_;
  try {
    for (int32_t i = 0; i < TagCount(); ++i) {
      SelectTag(i);
      runOn(i);
    }
  } catch (...) {
    try {
      SelectTag(previous);
    } catch (const Exception&) {
    }
    throw;
  }
  SelectTag(previous);
}

template <class Operation, class Undo>
void TIndexFile::ForMaintainedTags(Operation operation, Undo undo, bool takesPages) {
  if (!MaintainsKeys()) {
    // Changes this file does not follow: what it knew of the table may be wrong.
    ForgetHiddenRecords();
    return;
  }
  if (Damaged_) RaiseDamaged();
  TUpdateGuard guard(*this);
  if (takesPages) PreallocateForChange();
  try {
    RunOnMaintainedTags(operation, undo);
    guard.Finish();
  } catch (const EStreamError&) {
    AbandonChange();
    throw;
  } catch (const EAssertionFailed&) {
    AbandonChange();
    throw;
  }
}

template <class Operation, class Undo>
void TIndexFile::RunOnMaintainedTags(Operation operation, Undo undo) {
  int32_t done = 0;  // the tags before this one are changed
  try {
    ForEachMaintainedTag([&](int32_t i) {
      operation();
      done = i + 1;
    });
  } catch (...) {
    // Tags already changed for this record are put back, so that a refused change leaves the
    // whole file as it was.
    DistinctOnly_ = false;
    ForgetHiddenRecords();
    try {
      ForEachMaintainedTag([&](int32_t i) {
        if (i >= done) return;
        try {
          undo();
        } catch (const Exception&) {
        }
      });
    } catch (const Exception&) {
    }
    throw;
  }
}

void TIndexFile::PreallocateForChange() {
  int64_t pages = 0;
  const int32_t tags = CurrentTagOnly_ ? 1 : TagCount();
  for (int32_t i = 0; i < tags; ++i) pages += 2 + TagDepth(CurrentTagOnly_ ? CurrentTag_ : i);
  // Room for two such changes is taken at a time: the change, and its undo should a later
  // index file refuse the record, which then finds its room taken already.
  const int64_t bytes = pages * Format_->BlocksPerPage * IdxFormat::kBlockSize;
  const int64_t from = NextFreeBlock() * IdxFormat::kBlockSize;
  if (from + bytes <= PreallocatedTo_) return;
  Preallocate(from + 2 * bytes);
  PreallocatedTo_ = from + 2 * bytes;
}

void TIndexFile::AbandonChange() {
  // The change may be half done in memory and in the file: what memory holds goes, the tags
  // are read again, and the indexes of the table are to be rebuilt. Until then (or until the
  // file is opened again) this file takes no changes.
  Damaged_ = true;
  const std::string current = TagName_;
  ForgetUnwrittenChanges();
  try {
    ReadTags();
    ReselectTag(current);
  } catch (const Exception&) {
    // The failure of the change is the one reported.
  }
  if (Table_ != nullptr) Table_->MarkIndexesForRebuild();
}

void TIndexFile::RaiseDamaged() { throw EDbfError(::Format(IdxStr::IndexDamaged, FileName().c_str())); }

void TIndexFile::ChangeRecordKey(int32_t recNo, const uint8_t* record, bool insert) {
  if (insert) InsertKey(ExtractKey(record), recNo, MayHoldKey(record));
  else DeleteKey(ExtractKey(record), recNo, MayHoldKey(record));
}

namespace {

// Holds a file's update lock from a key check to the end of the change it allows.
class TUpdateHold {
 public:
  explicit TUpdateHold(TAttachedIndex& index) : Index_(index) { Index_.HoldUpdates(); }
  TUpdateHold(const TUpdateHold&) = delete;
  TUpdateHold& operator=(const TUpdateHold&) = delete;
  ~TUpdateHold() { Index_.ReleaseUpdates(); }

 private:
  TAttachedIndex& Index_;
};

}  // namespace

void TIndexFile::InsertRecordKeys(int32_t recNo, const uint8_t* record) {
  TUpdateHold hold(*this);
  CheckRecordKeys(recNo, nullptr, record);
  ForMaintainedTags([&] { ChangeRecordKey(recNo, record, true); }, [&] { ChangeRecordKey(recNo, record, false); },
                    true);
}

void TIndexFile::DeleteRecordKeys(int32_t recNo, const uint8_t* record) {
  // The undo of an append: the room its insert took ahead serves a next holder's entry.
  ForMaintainedTags([&] { ChangeRecordKey(recNo, record, false); }, [&] { ChangeRecordKey(recNo, record, true); },
                    false);
}

void TIndexFile::UpdateRecordKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  TUpdateHold hold(*this);
  CheckRecordKeys(recNo, oldRecord, newRecord);
  ForMaintainedTags([&] { UpdateKey(recNo, oldRecord, newRecord); }, [&] { UpdateKey(recNo, newRecord, oldRecord); },
                    true);
}

void TIndexFile::DeleteDistinctKeys(int32_t recNo, const uint8_t* record) {
  DistinctOnly_ = true;
  struct Reset {
    TIndexFile* file;
    ~Reset() { file->DistinctOnly_ = false; }
  } reset{this};
  // The key the record held while it was live goes, although the image is marked deleted.
  ForMaintainedTags([&] { DeleteKey(ExtractKey(record), recNo, true); }, [] {}, false);
}

// --- rebuilding ---------------------------------------------------------------------------

bool TIndexFile::RebuildCurrentTag() {
  // A file kept without maintenance (its keys order under another language driver) keeps its
  // tags as they are.
  if (CurrentTag_ < 0 || NoMaintenance_) return false;
  TUpdateGuard guard(*this);
  if (UsesLocks()) RefreshFromFile();
  WriteModifiedTagHeaders();
  WriteBackHeader();
  const int32_t oldRoot = IdxTagHeader::DecodeRoot(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_));
  const bool hadTree = oldRoot >= Format_->FirstFreeBlock && oldRoot < CountRecords();
  TBuildSnapshot snapshot;
  TakeBuildSnapshot(CurrentTag_, snapshot);
  bool committed = false;
  try {
    const int32_t root = BuildTree();
    CommitTree(root, false);
    committed = true;
    NoteTreeChanged();
  } catch (...) {
    AfterFailedBuild(snapshot, committed);
    throw;
  }
  guard.Finish();
  return hadTree;
}
