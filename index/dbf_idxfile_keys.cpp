// TIndexFile: keys of records, maintenance of every tag as records change, uniqueness and the
// key violation, and filling a tag from the table.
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

// Holds the update lock (shared modes) for a change of the file and writes every page it
// touched when the outermost change ends, so that a change reported as done is in the file.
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
    File_.WriteAllModifiedPages();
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
  if (Stream() == nullptr) return false;
  if (WaitForRangeLock(kUpdateLockOffset, 1, 2, "update lock") != TLockResult::lrLocked)
    throw EDbfError(::Format(IdxStr::UpdateLockFailed, FileName().c_str()));
  return true;
}

void TIndexFile::UnlockForUpdate() {
  if (Stream() != nullptr) Stream()->UnlockRange(kUpdateLockOffset, 1);
}

// Keeps a key range of the current tag across a change: the tree is changed on whole pages
// and the range is found again afterwards from the entries at its ends.
class TIndexFile::TRangeKeeper {
 public:
  explicit TRangeKeeper(TIndexFile& file) : File_(file) {
    TTagSlot& slot = File_.Slots_[static_cast<size_t>(File_.CurrentTag_)];
    Start_ = slot.RangeStart;
    End_ = slot.RangeEnd;
    Active_ = Start_.Set || End_.Set;
    if (Active_) File_.ClearRange();
  }
  void Restore() {
    if (!Active_) return;
    Active_ = false;
    // Where the change left the chain, found again after the range is marked.
    TIndexPage* leaf = File_.CurrentLeaf();
    const bool onEntry = leaf != nullptr && !leaf->OnFixedEntry() && leaf->RecordInBounds() > 0;
    std::array<uint8_t, IdxFormat::kKeyBufferSize> key{};
    int32_t record = 0;
    if (onEntry) {
      std::memcpy(key.data(), leaf->KeyOfCurrent(), static_cast<size_t>(File_.Key_.KeyLength));
      record = leaf->RecordOfCurrent();
    }
    if (Start_.Set) File_.RefindRangeStart(Start_);
    if (End_.Set) File_.RefindRangeEnd(End_);
    if (onEntry) {
      File_.SearchKey = key.data();
      File_.SearchTreeFor(record, false);
    }
  }

 private:
  TIndexFile& File_;
  TRangeEnd Start_, End_;
  bool Active_ = false;
};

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
  if (KeyCompare_ == TKeyCompare::kcDouble) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", GetLEDouble(key));
    return text;
  }
  if (key == nullptr || Key_.KeyLength <= 0) return std::string();  // a damaged header's empty key
  const void* zero = std::memchr(key, 0, static_cast<size_t>(Key_.KeyLength));
  const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - key) : Key_.KeyLength;
  return std::string(reinterpret_cast<const char*>(key), n);
}

void TIndexFile::RaiseKeyViolationFor(int32_t holder, const uint8_t* key) {
  DistinctOnly = false;
  throw EDbfError(::Format(DbfStr::KeyViolation, IndexDisplayName().c_str(), holder, KeyText(key).c_str()));
}

void TIndexFile::RaiseKeyViolation() { RaiseKeyViolationFor(CurrentLeaf()->RecordInBounds(), SearchKey); }

// --- tag operations -----------------------------------------------------------------------

void TIndexFile::SetUpdateScope(bool currentOnly) {
  CurrentTagOnly_ = IndexFormat_ == TIndexFormat::ifNdx || TagCount() < 2 || currentOnly;
}

void TIndexFile::InsertKey(const uint8_t* key, bool mayHold) {
  if (DistinctOnly && Uniqueness_ != TUniqueness::unDistinct) return;
  if (!mayHold) return;
  std::array<uint8_t, IdxFormat::kKeyBufferSize> copy{};
  std::memcpy(copy.data(), key, static_cast<size_t>(Key_.KeyLength));
  SearchKey = copy.data();
  if (Uniqueness_ == TUniqueness::unNone) {
    // The record's own entry is already there: a record never gets two.
    if (SearchTreeFor(SearchRecord, true) == 0) return;
    CurrentLeaf()->InsertEntry(SearchRecord, SearchKey, 0);
    return;
  }
  if (SearchTreeFor(-2, true) != 0) {
    CurrentLeaf()->InsertEntry(SearchRecord, SearchKey, 0);
    return;
  }
  TIndexPage* leaf = CurrentLeaf();
  const int32_t holder = leaf->RecordInBounds();
  if (holder == SearchRecord) return;
  if (Uniqueness_ == TUniqueness::unDistinct) RaiseKeyViolation();
  // A unique tag: the entry is the record's that holds before the other; the other is hidden.
  const bool takes = HoldsBefore(SearchRecord, holder);
  if (takes) {
    leaf->Pin();
    leaf->WriteEntry(SearchRecord, SearchKey, 0);
    leaf->Unpin();
  }
  FileHiddenRecord(SearchKey, takes ? holder : SearchRecord, true);
}

void TIndexFile::DeleteKey(const uint8_t* key, bool couldHold) {
  if (DistinctOnly && Uniqueness_ != TUniqueness::unDistinct) return;
  if (!couldHold) return;
  std::array<uint8_t, IdxFormat::kKeyBufferSize> copy{};
  std::memcpy(copy.data(), key, static_cast<size_t>(Key_.KeyLength));
  SearchKey = copy.data();
  TIndexPage* leaf = CurrentLeaf();
  // Only the record's own entry goes, also in unique and distinct tags, where another record
  // may hold the key.
  const bool onEntry = (!UsesLocks() && leaf->RecordInBounds() == SearchRecord &&
                        CompareKeys(SearchKey, leaf->KeyOfCurrent()) == 0) ||
                       SearchTreeFor(SearchRecord, false) == 0;
  if (!onEntry) {
    if (Uniqueness_ == TUniqueness::unUnique) FileHiddenRecord(SearchKey, SearchRecord, false);
    return;
  }
  CurrentLeaf()->DeleteEntry();
  if (Uniqueness_ != TUniqueness::unUnique) return;
  // The key passes to the next record that has it.
  const int32_t leaving = SearchRecord;
  const int32_t next = NextHolder(copy.data(), leaving);
  if (next <= 0) return;
  SearchKey = copy.data();
  SearchRecord = next;
  if (SearchTreeFor(-2, true) != 0) CurrentLeaf()->InsertEntry(next, SearchKey, 0);
  SearchRecord = leaving;
}

void TIndexFile::UpdateKey(const uint8_t* oldRecord, const uint8_t* newRecord) {
  std::array<uint8_t, IdxFormat::kKeyBufferSize> fresh{};
  std::memcpy(fresh.data(), ExtractKey(newRecord), static_cast<size_t>(Key_.KeyLength));
  std::array<uint8_t, IdxFormat::kKeyBufferSize> old{};
  std::memcpy(old.data(), ExtractKey(oldRecord), static_cast<size_t>(Key_.KeyLength));
  const bool oldHolds = MayHoldKey(oldRecord), newHolds = MayHoldKey(newRecord);
  // A record deleted or recalled gives up or takes back its key in a distinct tag.
  if (std::memcmp(fresh.data(), old.data(), static_cast<size_t>(Key_.KeyLength)) == 0 && oldHolds == newHolds) return;
  const int32_t record = SearchRecord;
  DeleteKey(old.data(), oldHolds);
  SearchRecord = record;
  try {
    InsertKey(fresh.data(), newHolds);
  } catch (...) {
    // The new key was refused (another process took it since the check) or not written: the
    // record keeps its key as it was.
    DistinctOnly = false;
    try {
      SearchRecord = record;
      InsertKey(old.data(), oldHolds);
    } catch (const Exception&) {
      // The first failure is the one reported.
    }
    throw;
  }
}

void TIndexFile::CheckRecordKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  if (!MaintainsKeys()) return;
  TUpdateGuard guard(*this);
  ForEachMaintainedTag([&](int32_t) {
    if (Uniqueness_ != TUniqueness::unDistinct || !MayHoldKey(newRecord)) return;
    std::array<uint8_t, IdxFormat::kKeyBufferSize> fresh{};
    std::memcpy(fresh.data(), ExtractKey(newRecord), static_cast<size_t>(Key_.KeyLength));
    if (oldRecord != nullptr && MayHoldKey(oldRecord) &&
        std::memcmp(ExtractKey(oldRecord), fresh.data(), static_cast<size_t>(Key_.KeyLength)) == 0)
      return;
    SearchKey = fresh.data();
    if (SearchTreeFor(-2, false) != 0) return;
    const int32_t holder = CurrentLeaf()->RecordInBounds();
    if (holder != recNo) RaiseKeyViolationFor(holder, fresh.data());
  });
  guard.Finish();
}

// --- the frame of the record operations ---------------------------------------------------

bool TIndexFile::MaintainsKeys() { return KeysEnabled && TagCount() > 0 && CurrentTag_ >= 0; }

template <class Action>
void TIndexFile::ForEachMaintainedTag(Action action) {
  auto runOn = [&](int32_t i) {
    if (Key_.KeyLength <= 0) return;
    TRangeKeeper keeper(*this);
    try {
      action(i);
    } catch (...) {
      try {
        keeper.Restore();
      } catch (const Exception&) {
        // The failure of the action is the one reported.
      }
      throw;
    }
    keeper.Restore();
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
void TIndexFile::ForMaintainedTags(Operation operation, Undo undo) {
  if (!MaintainsKeys()) {
    // Changes this file does not follow: what it knew of the table may be wrong.
    ForgetHiddenRecords();
    return;
  }
  TUpdateGuard guard(*this);
  int32_t done = 0;
  try {
    ForEachMaintainedTag([&](int32_t) {
      operation();
      ++done;
    });
  } catch (...) {
    // Tags already changed for this record are put back, so that a refused change leaves the
    // whole file as it was.
    DistinctOnly = false;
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
  guard.Finish();
}

void TIndexFile::ChangeRecordKey(int32_t recNo, const uint8_t* record, bool insert) {
  SearchRecord = recNo;
  if (insert) InsertKey(ExtractKey(record), MayHoldKey(record));
  else DeleteKey(ExtractKey(record), MayHoldKey(record));
}

void TIndexFile::InsertRecordKeys(int32_t recNo, const uint8_t* record) {
  if (!MaintainsKeys()) return ForgetHiddenRecords();
  TUpdateGuard guard(*this);
  CheckRecordKeys(recNo, nullptr, record);
  ForMaintainedTags([&] { ChangeRecordKey(recNo, record, true); }, [&] { ChangeRecordKey(recNo, record, false); });
  guard.Finish();
}

void TIndexFile::DeleteRecordKeys(int32_t recNo, const uint8_t* record) {
  ForMaintainedTags([&] { ChangeRecordKey(recNo, record, false); }, [&] { ChangeRecordKey(recNo, record, true); });
}

void TIndexFile::UpdateRecordKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  if (!MaintainsKeys()) return ForgetHiddenRecords();
  TUpdateGuard guard(*this);
  CheckRecordKeys(recNo, oldRecord, newRecord);
  ForMaintainedTags(
      [&] {
        SearchRecord = recNo;
        UpdateKey(oldRecord, newRecord);
      },
      [&] {
        SearchRecord = recNo;
        UpdateKey(newRecord, oldRecord);
      });
  guard.Finish();
}

void TIndexFile::DeleteDistinctKeys(int32_t recNo, const uint8_t* record) {
  DistinctOnly = true;
  struct Reset {
    TIndexFile* file;
    ~Reset() { file->DistinctOnly = false; }
  } reset{this};
  // The key the record held while it was live goes, although the image is marked deleted.
  ForMaintainedTags(
      [&] {
        SearchRecord = recNo;
        DeleteKey(ExtractKey(record), true);
      },
      [] {});
}

// --- rebuilding ---------------------------------------------------------------------------

void TIndexFile::RebuildTags(const std::string& tagName) {
  if (!IsOpen_ || TagCount() == 0) return;
  const bool rememberedScope = CurrentTagOnly_;
  const std::string rememberedName = TagName_;
  if (IndexFormat_ == TIndexFormat::ifNdx) {
    SelectTag(0);
    WriteAllModifiedPages();
    // The tree starts again from block 1: pages of the old one past it are cut off.
    ResizeToRecords(1);
    RebuildCurrentTag();
  } else if (!tagName.empty()) {
    const int32_t i = FindTag(tagName);
    if (i < 0) return;
    SelectTag(i);
    RebuildCurrentTag();
  } else {
    // Every tag is rebuilt, also when an earlier one fails; the first failure is reported.
    std::exception_ptr failure;
    for (int32_t i = 0; i < TagCount(); ++i) {
      try {
        SelectTag(i);
        RebuildCurrentTag();
      } catch (const Exception&) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) {
      SetUpdateScope(rememberedScope);
      std::rethrow_exception(failure);
    }
  }
  SetUpdateScope(rememberedScope);
  if (IndexFormat_ == TIndexFormat::ifNdx) SelectTag(0);
  else SelectTagByName(rememberedName.empty() ? TagNameOf(0) : rememberedName);
}

void TIndexFile::RebuildCurrentTag() {
  if (CurrentTag_ < 0) return;
  TUpdateGuard guard(*this);
  ClearRange();
  if (UsesLocks()) RefreshFromFile();
  // A tag just made has an empty root page already: it is filled in place. A root a damaged
  // header places far past the end of the file reads as empty too; it gets a new page.
  const bool emptyRoot = !CurrentRoot_->IsInner() && CurrentRoot_->EntryCount() == 0 && CurrentRoot_->PageNumber > 0 &&
                         PageInReach(CurrentRoot_->PageNumber);
  if (!emptyRoot) ClearTag();
  CurrentRoot_->Flush();
  if (Key_.KeyLength > 0 && !NoMaintenance_ && Table_ != nullptr) BuildTagFromRecords();
  guard.Finish();
}

namespace {

// One key of the build: the first 32 bytes of its sort key as big-endian words (integer order
// is byte order), and its index, which is its record number - 1. Keeping them in the entry
// lets the sort compare without reaching into other memory for all but the longest keys.
constexpr size_t kInlineWords = 4;
struct TSortEntry {
  uint64_t Words[kInlineWords];
  uint32_t Index;
};

uint64_t LoadBigEndian(const uint8_t* bytes) {
  uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  return __builtin_bswap64(v);
}

// Sort keys of one length whose byte order is the key order of the tag (before a descending
// tag's reversal), padded with zeros to whole eight-byte words. A locale key keeps only its
// primary ranks here: keys equal at that level are ordered by the collator itself.
class TSortKeys {
 public:
  TSortKeys(TKeyCompare compare, int32_t keyLength, const TLocaleCollator* collator)
      : Compare_(compare), KeyLength_(keyLength), Collator_(collator) {
    const int32_t length = compare == TKeyCompare::kcDouble ? 8 : compare == TKeyCompare::kcDecimal ? 12 : keyLength;
    Words_ = (length + 7) / 8;
  }
  size_t Size() const { return static_cast<size_t>(Words_) * 8; }

  // False when a locale key has no simple form: the build then compares through the
  // collator's own sort keys.
  bool Make(const uint8_t* key, uint8_t* out) const {
    std::memset(out, 0, Size());
    switch (Compare_) {
      case TKeyCompare::kcBytes: {
        const void* zero = std::memchr(key, 0, static_cast<size_t>(KeyLength_));
        const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - key) : KeyLength_;
        std::memcpy(out, key, n);
        return true;
      }
      case TKeyCompare::kcLocale: {
        uint8_t ranks[3 * IdxFormat::kMaxKeyLength];
        if (!Collator_->SimpleSortKey(key, KeyLength_, ranks)) return false;
        std::memcpy(out, ranks, static_cast<size_t>(KeyLength_));
        return true;
      }
      case TKeyCompare::kcDouble: {
        const double value = GetLEDouble(key);
        uint64_t bits = 0;
        if (!std::isnan(value)) {
          bits = DoubleBits(value == 0 ? 0.0 : value);
          bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
        }
        for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        return true;
      }
      case TKeyCompare::kcDecimal: {
        bool zero = true;
        for (int i = 2; i < kDecimalKeyLength; ++i) zero = zero && key[i] == 0;
        const bool negative = !zero && (key[1] & 0x80) != 0;
        out[0] = zero ? 1 : negative ? 0 : 2;
        for (int i = 0, o = 1; i < kDecimalKeyLength && !zero; ++i) {
          if (i == 1) continue;
          out[o++] = negative ? static_cast<uint8_t>(~key[i]) : key[i];
        }
        return true;
      }
    }
    return true;
  }

 private:
  TKeyCompare Compare_;
  int32_t KeyLength_;
  const TLocaleCollator* Collator_;
  int32_t Words_;
};

}  // namespace

void TIndexFile::BuildTagFromRecords() {
  const int32_t count = Table_->CountRecords();
  const size_t keyLength = static_cast<size_t>(Key_.KeyLength);
  auto keys = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(count) * keyLength + 1);
  {
    // Records are read a thousand at a time: one copy from the file each.
    const size_t recordLength = static_cast<size_t>(std::max(Table_->RecordLength(), 1));
    constexpr int32_t kBatch = 1024;
    std::vector<uint8_t> batch(recordLength * kBatch);
    for (int32_t first = 1; first <= count; first += kBatch) {
      const int32_t n = std::min(kBatch, count - first + 1);
      const int32_t want = static_cast<int32_t>(recordLength) * n;
      if (Table_->ReadAt(batch.data(), want, Table_->OffsetOfPage(first)) != want) {
        // Short (the end of a file another process is writing) or held by a lock: record by
        // record, the way single records are read.
        for (int32_t i = 0; i < n; ++i) Table_->FetchPage(first + i, batch.data() + static_cast<size_t>(i) * recordLength);
      }
      for (int32_t i = 0; i < n; ++i)
        std::memcpy(keys.get() + static_cast<size_t>(first - 1 + i) * keyLength,
                    ExtractKey(batch.data() + static_cast<size_t>(i) * recordLength), keyLength);
    }
  }
  const uint8_t* keyAt = keys.get();
  auto keyOf = [&](uint32_t k) { return keyAt + static_cast<size_t>(k) * keyLength; };

  // Sort keys of a fixed length where every key has one; otherwise the collator's own keys.
  // The first words of each are kept in its entry; the rest, for long keys, beside.
  const TSortKeys sortKeys(KeyCompare_, Key_.KeyLength, Collator_.get());
  const size_t sortSize = sortKeys.Size();
  const size_t inlineSize = kInlineWords * 8;
  std::vector<TSortEntry> entries(static_cast<size_t>(count));
  std::unique_ptr<uint8_t[]> tails;
  if (sortSize > inlineSize) tails = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(count) * sortSize);
  std::vector<uint8_t> scratch(std::max(sortSize, inlineSize), 0);
  bool simple = true;
  for (int32_t k = 0; k < count && simple; ++k) {
    uint8_t* out = tails ? tails.get() + static_cast<size_t>(k) * sortSize : scratch.data();
    simple = sortKeys.Make(keyOf(static_cast<uint32_t>(k)), out);
    TSortEntry& e = entries[static_cast<size_t>(k)];
    for (size_t w = 0; w < kInlineWords; ++w) e.Words[w] = w * 8 < sortSize ? LoadBigEndian(out + w * 8) : 0;
    e.Index = static_cast<uint32_t>(k);
  }
  std::vector<uint8_t> full;
  std::vector<std::pair<uint32_t, uint32_t>> fullAt;  // offset, length
  if (!simple) {
    tails.reset();
    fullAt.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      const size_t at = full.size();
      Collator_->AppendFullSortKey(keyOf(static_cast<uint32_t>(k)), Key_.KeyLength, full);
      fullAt[static_cast<size_t>(k)] = {static_cast<uint32_t>(at), static_cast<uint32_t>(full.size() - at)};
      TSortEntry& e = entries[static_cast<size_t>(k)];
      std::fill(scratch.begin(), scratch.end(), 0);
      std::memcpy(scratch.data(), full.data() + at, std::min(inlineSize, full.size() - at));
      for (size_t w = 0; w < kInlineWords; ++w) e.Words[w] = LoadBigEndian(scratch.data() + w * 8);
      e.Index = static_cast<uint32_t>(k);
    }
  }
  const bool byLocale = simple && KeyCompare_ == TKeyCompare::kcLocale;
  auto keyOrder = [&](const TSortEntry& a, const TSortEntry& b) -> int {
    for (size_t w = 0; w < kInlineWords; ++w)
      if (a.Words[w] != b.Words[w]) return a.Words[w] < b.Words[w] ? -1 : 1;
    if (!simple) {
      const auto [ao, al] = fullAt[a.Index];
      const auto [bo, bl] = fullAt[b.Index];
      const size_t skip = std::min<size_t>({inlineSize, al, bl});
      const int c = std::memcmp(full.data() + ao + skip, full.data() + bo + skip, std::min(al, bl) - skip);
      return c != 0 ? c : (al == bl ? 0 : (al < bl ? -1 : 1));
    }
    if (tails) {
      const uint8_t* x = tails.get() + static_cast<size_t>(a.Index) * sortSize;
      const uint8_t* y = tails.get() + static_cast<size_t>(b.Index) * sortSize;
      for (size_t w = inlineSize; w < sortSize; w += 8) {
        const uint64_t u = LoadBigEndian(x + w), v = LoadBigEndian(y + w);
        if (u != v) return u < v ? -1 : 1;
      }
    }
    // Equal at the primary level of a locale: the second and third levels decide.
    if (byLocale) return Collator_->Compare(keyOf(a.Index), Key_.KeyLength, keyOf(b.Index), Key_.KeyLength);
    return 0;
  };
  const bool descending = Descending_;
  std::sort(entries.begin(), entries.end(), [&](const TSortEntry& a, const TSortEntry& b) {
    int c = keyOrder(a, b);
    if (descending) c = -c;
    return c != 0 ? c < 0 : a.Index < b.Index;
  });

  // Uniqueness: a unique tag keeps the first record of each key; a distinct tag takes the
  // records before the first one whose key an earlier record holds, then reports it.
  int32_t violator = 0, holder = 0;
  if (Uniqueness_ != TUniqueness::unNone) {
    std::vector<TSortEntry> kept;
    kept.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i > 0 && keyOrder(entries[i - 1], entries[i]) == 0) {
        const int32_t record = static_cast<int32_t>(entries[i].Index) + 1;
        if (Uniqueness_ == TUniqueness::unDistinct && (violator == 0 || record < violator)) {
          violator = record;
          size_t first = i;
          while (first > 0 && keyOrder(entries[first - 1], entries[i]) == 0) --first;
          holder = static_cast<int32_t>(entries[first].Index) + 1;
        }
        continue;
      }
      kept.push_back(entries[i]);
    }
    if (violator != 0) {
      std::vector<TSortEntry> before;
      for (const TSortEntry& e : kept)
        if (static_cast<int32_t>(e.Index) + 1 < violator) before.push_back(e);
      kept.swap(before);
    }
    entries.swap(kept);
  }
  WriteSortedTree(entries.size(), [&](size_t i) { return keyOf(entries[i].Index); },
                  [&](size_t i) { return static_cast<int32_t>(entries[i].Index) + 1; });
  if (violator != 0) RaiseKeyViolationFor(holder, keyOf(static_cast<uint32_t>(violator - 1)));
}

void TIndexFile::WriteSortedTree(size_t count, const std::function<const uint8_t*(size_t)>& keyOf,
                                 const std::function<int32_t(size_t)>& recordOf) {
  const int32_t rootPage = CurrentRoot_->PageNumber;
  RequirePageInReach(rootPage);
  const int32_t capacity = Key_.Capacity;
  const int32_t keyLength = Key_.KeyLength;
  const int32_t entrySize = Key_.EntrySize;
  const int32_t header = Format_->PageHeaderSize;
  const bool mdx = IndexFormat_ == TIndexFormat::ifMdx;
  std::vector<uint8_t> page(static_cast<size_t>(Format_->PageSize));
  auto entryAt = [&](int32_t i) { return page.data() + header + static_cast<size_t>(i) * static_cast<size_t>(entrySize); };
  auto setLinks = [&](int32_t i, int32_t record, int32_t child) {
    uint8_t* e = entryAt(i);
    if (mdx) {
      PutLE32(e, static_cast<uint32_t>(child != 0 ? child : record));
    } else {
      PutLE32(e, static_cast<uint32_t>(child));
      PutLE32(e + 4, static_cast<uint32_t>(record));
    }
  };
  const int32_t prefix = Format_->EntryPrefixSize;

  // One level: the pages (number and last key) its items fill, `per` items to a page at most,
  // spread evenly. The last level, one page, is the root.
  struct TNode {
    int32_t Page;
    const uint8_t* LastKey;
  };
  auto spread = [](size_t items, size_t pageIndex, size_t pages) {
    const size_t base = items / pages, extra = items % pages;
    const size_t first = pageIndex * base + std::min(pageIndex, extra);
    return std::make_pair(first, base + (pageIndex < extra ? 1 : 0));
  };
  if (count == 0) return;
  const size_t perLeaf = static_cast<size_t>(std::max(capacity - 1, 1));
  const size_t perInner = static_cast<size_t>(std::max(capacity - 1, 2));
  std::vector<TNode> level;
  size_t leaves = (count + perLeaf - 1) / perLeaf;
  for (size_t l = 0; l < leaves; ++l) {
    const auto [first, n] = spread(count, l, leaves);
    std::fill(page.begin(), page.end(), 0);
    PutLE32(page.data(), static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      setLinks(static_cast<int32_t>(i), recordOf(first + i), 0);
      std::memcpy(entryAt(static_cast<int32_t>(i)) + prefix, keyOf(first + i), static_cast<size_t>(keyLength));
    }
    const int32_t number = leaves == 1 ? rootPage : TakeNewPage();
    StorePage(number, page.data());
    level.push_back({number, keyOf(first + n - 1)});
  }
  while (level.size() > 1) {
    std::vector<TNode> upper;
    const size_t pages = level.size() <= perInner ? 1 : (level.size() + perInner - 1) / perInner;
    for (size_t u = 0; u < pages; ++u) {
      const auto [first, n] = spread(level.size(), u, pages);
      std::fill(page.begin(), page.end(), 0);
      PutLE32(page.data(), static_cast<uint32_t>(n - 1));
      for (size_t i = 0; i < n; ++i) {
        setLinks(static_cast<int32_t>(i), 0, level[first + i].Page);
        std::memcpy(entryAt(static_cast<int32_t>(i)) + prefix, level[first + i].LastKey, static_cast<size_t>(keyLength));
      }
      const int32_t number = pages == 1 ? rootPage : TakeNewPage();
      StorePage(number, page.data());
      upper.push_back({number, level[first + n - 1].LastKey});
    }
    level.swap(upper);
  }
  // The chain follows the new tree from its root.
  CurrentRoot_->ResetPage();
  CurrentRoot_->LoadPage(rootPage);
  CurrentRoot_->GoFirst();
}
