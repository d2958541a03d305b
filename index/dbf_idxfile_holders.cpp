// TIndexFile: who holds a key in a tag with uniqueness, and where a unique tag's key goes when
// the record that holds it gives it up.
//
// A unique tag has one entry per key: the lowest-numbered record's among those that have the
// key (deleted records included, which keep their entries in every tag but a distinct one);
// the other records with the key have no entry ("hidden" records). When the holder takes
// another key, the key passes to the next record that has it, so that a seek of any record's
// key finds a record holding it. That record is found
//  - in the exclusive modes, in the tag's register of hidden records: one pass over the table
//    fills it the first time a holder gives up a key, and maintenance keeps it from then on,
//    so that later changes cost a lookup in memory;
//  - in the shared modes, where other processes change the table unseen, by reading the table
//    from its first record up to the first other record that has the key.
// A distinct tag needs neither: two live records never share a key there, and deleted records
// hold none.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <set>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_format.h"
#include "index/dbf_idxfile.h"

namespace {

using TKey = std::array<uint8_t, IdxFormat::kKeyBufferSize>;

}  // namespace

// The register: by key (in the tag's own comparison), the hidden records that have it.
class TIndexFile::THiddenRecords {
 public:
  explicit THiddenRecords(TIndexFile& file) : File_(file), ByKey_(TKeyLess{&file}) {}

  void Add(const uint8_t* key, int32_t record) { ByKey_[Copy(key)].insert(record); }
  void Remove(const uint8_t* key, int32_t record) {
    auto found = ByKey_.find(Copy(key));
    if (found == ByKey_.end()) return;
    found->second.erase(record);
    if (found->second.empty()) ByKey_.erase(found);
  }
  // The lowest-numbered hidden record with the key, taken out of the register; 0 when none.
  int32_t TakeFirst(const uint8_t* key) {
    auto found = ByKey_.find(Copy(key));
    if (found == ByKey_.end()) return 0;
    const int32_t first = *found->second.begin();
    Remove(key, first);
    return first;
  }

 private:
  struct TKeyLess {
    TIndexFile* File;
    bool operator()(const TKey& a, const TKey& b) const { return File->CompareKeys(a.data(), b.data()) < 0; }
  };
  TKey Copy(const uint8_t* key) const {
    TKey copy{};
    std::memcpy(copy.data(), key, static_cast<size_t>(File_.Key().KeyLength));
    return copy;
  }

  TIndexFile& File_;
  std::map<TKey, std::set<int32_t>, TKeyLess> ByKey_;
};

void TIndexFile::THiddenRecordsDeleter::operator()(THiddenRecords* p) const { delete p; }

bool TIndexFile::MayHoldKey(const uint8_t* record) const {
  return Uniqueness_ != TUniqueness::unDistinct || record == nullptr || record[0] != DbfRecord::kDeleted;
}

int32_t TIndexFile::NextHolder(const uint8_t* key, int32_t leaving) {
  TKey wanted{};
  std::memcpy(wanted.data(), key, static_cast<size_t>(Key_.KeyLength));
  if (!UsesLocks()) {
    const int32_t candidate = HiddenRecords(leaving).TakeFirst(wanted.data());
    if (candidate == 0) return 0;
    // The register is kept by this file's own changes only: the record is read to be sure.
    bool holds = false;
    RecordBuffer_.assign(static_cast<size_t>(std::max(Table_->RecordLength(), 1)), 0);
    Table_->FetchPage(candidate, RecordBuffer_.data());
    if (DbfRecord::IsWritten(RecordBuffer_[0]))
      holds = CompareKeys(wanted.data(), ExtractKey(RecordBuffer_.data())) == 0;
    if (holds) return candidate;
    ForgetHiddenRecords();
  }
  int32_t found = 0;
  ForEachTableKey(leaving, [&](int32_t record, const uint8_t* k) {
    if (CompareKeys(wanted.data(), k) != 0) return true;
    found = record;
    return false;
  });
  return found;
}

TIndexFile::THiddenRecords& TIndexFile::HiddenRecords(int32_t except) {
  TTagSlot& slot = Slots_[static_cast<size_t>(CurrentTag_)];
  if (slot.Hidden) return *slot.Hidden;
  // Every record's key, in the tag's order; of each run of equal keys all but the tag's holder
  // are hidden. `except` is the record being changed, which the change itself files.
  const size_t keyLength = static_cast<size_t>(Key_.KeyLength);
  std::vector<uint8_t> keys;
  std::vector<int32_t> records;
  ForEachTableKey(except, [&](int32_t record, const uint8_t* key) {
    keys.insert(keys.end(), key, key + keyLength);
    records.push_back(record);
    return true;
  });
  auto keyAt = [&](uint32_t i) { return keys.data() + static_cast<size_t>(i) * keyLength; };
  std::vector<uint32_t> order(records.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return CompareKeys(keyAt(a), keyAt(b)) < 0; });
  std::unique_ptr<THiddenRecords, THiddenRecordsDeleter> hidden(new THiddenRecords(*this));
  TIndexTree& tree = Tree();
  TTreePath path;
  for (size_t first = 0, next = 0; first < order.size(); first = next) {
    next = first + 1;
    while (next < order.size() && CompareKeys(keyAt(order[first]), keyAt(order[next])) == 0) ++next;
    if (next - first < 2) continue;
    const int32_t holder = tree.Search(keyAt(order[first]), TIndexTree::kAnyRecord, path) == 0 ? tree.RecordAt(path) : 0;
    for (size_t i = first; i < next; ++i)
      if (records[order[i]] != holder) hidden->Add(keyAt(order[i]), records[order[i]]);
  }
  slot.Hidden = std::move(hidden);
  return *slot.Hidden;
}

void TIndexFile::ForgetHiddenRecords() {
  for (TTagSlot& slot : Slots_) slot.Hidden.reset();
}

void TIndexFile::FileHiddenRecord(const uint8_t* key, int32_t record, bool hidden) {
  if (CurrentTag_ < 0) return;
  TTagSlot& slot = Slots_[static_cast<size_t>(CurrentTag_)];
  if (!slot.Hidden) return;
  if (hidden) slot.Hidden->Add(key, record);
  else slot.Hidden->Remove(key, record);
}

void TIndexFile::ForEachTableKey(int32_t except, const std::function<bool(int32_t, const uint8_t*)>& visit) {
  ForEachTableRecord([&](int32_t n, const uint8_t* record) {
    // A number another process took and has not written yet holds no key.
    if (n == except || !DbfRecord::IsWritten(record[0])) return true;
    return visit(n, ExtractKey(record));
  });
}
