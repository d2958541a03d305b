/*
 * Checks an index file's tags, and a table's record slots, for damage and reports each problem as
 * a formatted text finding. CheckIndexFile uses one TChecker for every tag: CheckTag switches the
 * file to the tag, Walk descends its tree collecting leaf keys and record numbers in leaf order,
 * and CompareWithTable matches those entries against each table record's extracted key. All tags
 * share one findings list, capped by maxFindings, and hitting the cap stops the remaining tags.
 * The tag that was selected beforehand is selected again at the end.
 */
#include "index/dbf_idxfile_check.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_format.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxstr.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {

// Checks the tags of one file, one after the other; the current tag's geometry and
// comparison are the file's.
class TChecker {
 public:
  TChecker(TIndexFile& index, int32_t maxFindings) : Index_(index), MaxFindings_(maxFindings) {}

  void CheckTag(int32_t tag);
  // The current tag's tree alone; with `collect` off no keys are kept or compared.
  void CheckTree(int32_t root, bool collect);
  int64_t Entries() const { return Entries_; }
  // Shared by every tag; CheckIndexFile also appends to it directly, and those entries count
  // against the cap.
  std::vector<std::string> Findings;

 private:
  template <typename... Args>
  void Report(const char* pattern, Args... args) {
    // The current tag's name is always the pattern's first argument. Past the cap, findings are
    // dropped and only Overflow_ records that some were lost.
    if (static_cast<int32_t>(Findings.size()) < MaxFindings_) Findings.push_back(Format(pattern, Name_.c_str(), args...));
    else Overflow_ = true;
  }
  void Walk(int32_t page, int32_t depth);
  void CompareWithTable();
  // Keys are stored back to back, so key i starts at i * KeyLength_. Keys_ and Records_ run in
  // parallel, one slot per leaf entry.
  const uint8_t* KeyAt(size_t i) const { return Keys_.data() + i * static_cast<size_t>(KeyLength_); }
  bool HoldsKey(const uint8_t* key);

  TIndexFile& Index_;
  int32_t MaxFindings_;
  std::string Name_;
  int32_t KeyLength_ = 0;
  int32_t Capacity_ = 0;
  int32_t EntrySize_ = 0;
  // -1 until the first leaf is reached; that leaf's depth becomes the one every other non-empty
  // leaf must match.
  int32_t LeafDepth_ = -1;
  bool Overflow_ = false;
  bool Collect_ = true;
  int64_t Entries_ = 0;
  // Pages already entered in this tree; a repeat means a cycle or a shared page and stops the
  // descent.
  std::unordered_set<int32_t> Visited_;
  std::vector<uint8_t> Keys_;
  std::vector<int32_t> Records_;

 public:
  bool Overflowed() const { return Overflow_; }
  const std::string& Name() const { return Name_; }
};

void TChecker::CheckTag(int32_t tag) {
  Index_.SwitchTag(tag);
  // An MDX tag is named by its tag name; any other index by its file name.
  Name_ = Index_.IndexFormat() == TIndexFormat::ifMdx ? "tag " + Index_.TagName() : Index_.FileName();
  uint8_t* header = Index_.TagHeaderOf(tag);
  const TTagHeader fields = IdxTagHeader::Decode(header, Index_.TagHeaderEnd(header)).value_or(TTagHeader{});
  if (fields.KeyLength != Index_.Key().KeyLength || fields.EntrySize != Index_.Key().EntrySize)
    Report(IdxStr::CheckBadHeader, "key length or entry size");
  // A key of no bytes orders nothing: every entry would compare equal.
  if (Index_.Key().KeyLength <= 0) Report(IdxStr::CheckBadHeader, "key length");
  CheckTree(fields.Root, true);
  // Entries are collected in leaf order, so each adjacent pair must be non-decreasing. At i = 1,
  // entries 0 and 1 are compared, and a fault names position 1 and the record held there.
  for (size_t i = 1; i < Records_.size(); ++i) {
    const int c = Index_.CompareKeys(KeyAt(i - 1), KeyAt(i));
    if (c > 0) Report(IdxStr::CheckOutOfOrder, static_cast<int>(i), Records_[i]);
    if (c == 0 && Index_.Uniqueness() != TUniqueness::unNone)
      Report(IdxStr::CheckDuplicateKey, Index_.KeyText(KeyAt(i)).c_str());
  }
  // The HoldsKey lookup during this comparison relies on the keys being sorted, as just checked.
  CompareWithTable();
}

void TChecker::CheckTree(int32_t root, bool collect) {
  // Geometry is re-read from the active tag on every call, so CheckTagTree can use this without
  // CheckTag.
  KeyLength_ = Index_.Key().KeyLength;
  Capacity_ = Index_.Key().Capacity;
  EntrySize_ = Index_.Key().EntrySize;
  Collect_ = collect;
  Entries_ = 0;
  Visited_.clear();
  Keys_.clear();
  Records_.clear();
  LeafDepth_ = -1;
  Walk(root, 0);
}

void TChecker::Walk(int32_t page, int32_t depth) {
  const TIndexGeometry& format = Index_.Format();
  // The root is depth 0, so at most kMaxLevels levels are entered.
  if (depth >= IdxFormat::kMaxLevels) {
    Report(IdxStr::CheckTooDeep, IdxFormat::kMaxLevels);
    return;
  }
  // Blocks covered by the file header hold no pages; for example, a 1024-byte header with 512-byte
  // blocks makes page 2 the first valid one.
  const int32_t firstPage = format.FileHeaderSize / IdxFormat::kBlockSize;
  if (page < firstPage || page >= Index_.CountRecords()) {
    Report(IdxStr::CheckPageOutside, page);
    return;
  }
  if (!Visited_.insert(page).second) {
    Report(IdxStr::CheckPageTwice, page);
    return;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(format.PageSize));
  Index_.FetchPage(page, buffer.data());
  const uint8_t* const end = buffer.data() + buffer.size();
  // A count that fails to decode becomes -1 and is reported as a bad count.
  const int32_t count = IdxPage::DecodeCount(buffer.data(), end).value_or(-1);
  if (count < 0 || count > Capacity_) {
    Report(IdxStr::CheckBadCount, page, count, Capacity_);
    return;
  }
  auto entry = [&](int32_t i) { return buffer.data() + IdxPage::EntryOffset(format, EntrySize_, i); };
  auto keyOf = [&](int32_t i) { return IdxPage::EntryKey(format, entry(i)); };
  // The geometry keeps every entry below the capacity inside the page.
  auto linksOf = [&](int32_t i, bool inner) { return IdxPage::DecodeLinks(format, entry(i), end, inner).value_or(TEntryLinks{}); };
  const bool inner = IdxPage::IsInner(format, buffer.data(), end, EntrySize_, Capacity_);
  // An inner page with count keys links count + 1 children, so one more entry than keys must fit.
  if (inner && count + 1 > Capacity_) {
    Report(IdxStr::CheckBadCount, page, count, Capacity_ - 1);
    return;
  }
  if (!inner) {
    if (LeafDepth_ < 0) LeafDepth_ = depth;
    else if (depth != LeafDepth_ && count > 0) Report(IdxStr::CheckUnevenDepth, page, depth, LeafDepth_);
    Entries_ += count;
    // In counting-only mode the entries are tallied but no keys or record numbers are kept.
    if (!Collect_) return;
    for (int32_t i = 0; i < count; ++i) {
      Records_.push_back(linksOf(i, false).Record);
      Keys_.insert(Keys_.end(), keyOf(i), keyOf(i) + KeyLength_);
    }
    return;
  }
  // Child j holds the keys between key j - 1 and key j; j == count is the rightmost child, which
  // has no key of its own.
  for (int32_t j = 0; j <= count; ++j) {
    // Whatever the subtree appended lies between before and after, so KeyAt(before) is its
    // smallest key and KeyAt(after - 1) its largest.
    const size_t before = Records_.size();
    Walk(linksOf(j, true).Child, depth + 1);
    const size_t after = Records_.size();
    // An empty subtree gives no bounds to check.
    if (!Collect_ || after == before) continue;
    // The key of an entry is at least the keys below it and at most the keys after it.
    if (j < count && Index_.CompareKeys(KeyAt(after - 1), keyOf(j)) > 0) Report(IdxStr::CheckParentKey, page);
    if (j > 0 && Index_.CompareKeys(keyOf(j - 1), KeyAt(before)) > 0) Report(IdxStr::CheckParentKey, page);
  }
}

bool TChecker::HoldsKey(const uint8_t* key) {
  // A binary search over the collected keys; it can miss a key if they are out of order.
  size_t lo = 0, hi = Records_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = Index_.CompareKeys(key, KeyAt(mid));
    if (c == 0) return true;
    if (c > 0) lo = mid + 1;
    else hi = mid;
  }
  return false;
}

void TChecker::CompareWithTable() {
  TDbfFile* table = Index_.Table();
  // Without a table, or with an empty key, there is nothing to compare against.
  if (table == nullptr || KeyLength_ <= 0) return;
  try {
    // The key expression is compiled first, so a bad expression is reported once before any record
    // is read.
    Index_.Parser();
  } catch (const Exception& error) {
    Report(IdxStr::CheckBadExpression, error.what());
    return;
  }
  const int32_t records = table->CountRecords();
  // Both vectors are indexed by record number 1..records, and slot 0 is unused. entries counts the
  // index entries naming each record; where keeps the position of the last one.
  std::vector<int32_t> entries(static_cast<size_t>(records) + 1, 0);
  std::vector<size_t> where(static_cast<size_t>(records) + 1, 0);
  for (size_t i = 0; i < Records_.size(); ++i) {
    const int32_t r = Records_[i];
    if (r < 1 || r > records) {
      Report(IdxStr::CheckRecordOutside, r, records);
      continue;
    }
    ++entries[static_cast<size_t>(r)];
    where[static_cast<size_t>(r)] = i;
  }
  std::vector<uint8_t> record(static_cast<size_t>(std::max(table->RecordLength(), 1)));
  std::vector<uint8_t> key(static_cast<size_t>(KeyLength_));
  // Stops reading records once the cap is reached.
  for (int32_t r = 1; r <= records && !Overflow_; ++r) {
    table->FetchPage(r, record.data());
    try {
      std::memcpy(key.data(), Index_.ExtractKey(record.data()), key.size());
    } catch (const Exception& error) {
      Report(IdxStr::CheckBadExpression, error.what());
      return;
    }
    const int32_t n = entries[static_cast<size_t>(r)];
    // Bytes never written (a number an append took and no append completed) are no record,
    // and an entry that names one holds a key of nothing.
    if (!DbfRecord::IsWritten(record[0])) {
      if (n > 0) Report(IdxStr::CheckEntryOfUnwritten, r);
      continue;
    }
    const bool deleted = record[0] == DbfRecord::kDeleted;
    // In a unDistinct tag, an entry for a deleted record is itself the finding.
    if (deleted && n > 0 && Index_.Uniqueness() == TUniqueness::unDistinct) {
      Report(IdxStr::CheckDeletedHoldsDistinct, r, Index_.KeyText(KeyAt(where[static_cast<size_t>(r)])).c_str());
    } else if (n > 1) {
      Report(IdxStr::CheckDuplicate, r, n);
    } else if (n == 1) {
      const uint8_t* held = KeyAt(where[static_cast<size_t>(r)]);
      if (Index_.CompareKeys(key.data(), held) != 0)
        Report(IdxStr::CheckWrongKey, r, Index_.KeyText(held).c_str(), Index_.KeyText(key.data()).c_str());
    } else if (!deleted) {
      // A unique tag holds a key once, for the first record that had it.
      const bool held = Index_.Uniqueness() == TUniqueness::unUnique && HoldsKey(key.data());
      if (!held) Report(IdxStr::CheckMissing, r, Index_.KeyText(key.data()).c_str());
    }
  }
}

}  // namespace

// Returns the findings, including the file-header checks on MDX files and, if the cap was hit, a
// final too-many note.
std::vector<std::string> CheckIndexFile(TIndexFile& index, int32_t maxFindings) {
  TChecker checker(index, maxFindings);
  // Saved so the caller's tag selection can be restored after every tag has been switched to.
  const std::string current = index.TagName();
  const int32_t tags = index.TagCount();
  // Tags the file header counts but whose entries its tag table cannot hold are lost to
  // every reader.
  const std::optional<TMdxFileHeader> mdx = index.IndexFormat() == TIndexFormat::ifMdx
                                                ? IdxMdxHeader::Decode(index.HeaderBuffer(), index.HeaderEnd())
                                                : std::nullopt;
  if (mdx && mdx->TagCount > tags)
    checker.Findings.push_back(::Format(IdxStr::CheckBadFileHeader, index.FileName().c_str()));
  if (mdx && !index.PageInReach(mdx->FreeBlock))
    checker.Findings.push_back(::Format(IdxStr::CheckFreeBlockPastEnd, index.FileName().c_str(), index.CountRecords()));
  // Once the cap is hit, the remaining tags are not checked.
  for (int32_t t = 0; t < tags && !checker.Overflowed(); ++t) checker.CheckTag(t);
  if (checker.Overflowed()) checker.Findings.push_back(::Format(IdxStr::CheckTooManyErrors, checker.Name().c_str()));
  if (tags > 0) {
    try {
      // If the saved name is no longer a tag of an MDX file, the first tag is selected instead.
      if (index.IndexFormat() == TIndexFormat::ifMdx && index.FindTag(current) < 0) index.SelectTag(0);
      else index.SelectTagByName(current);
    } catch (const Exception&) {
      // A tag whose key cannot be compiled was reported above.
    }
  }
  return checker.Findings;
}

// Reads only the flag byte of each record. Once maxFindings is reached, one too-many note is
// added, so the list holds at most maxFindings + 1 entries.
std::vector<std::string> CheckTableRecords(TDbfFile& table, int32_t maxFindings) {
  std::vector<std::string> findings;
  const int32_t count = table.CountRecords();
  for (int32_t r = 1; r <= count; ++r) {
    uint8_t flag = 0;
    table.ReadAt(&flag, 1, table.OffsetOfPage(r));
    if (DbfRecord::IsWritten(flag)) continue;
    if (static_cast<int32_t>(findings.size()) >= maxFindings) {
      findings.push_back(IdxStr::CheckTableTooManyErrors);
      break;
    }
    findings.push_back(::Format(IdxStr::CheckUnwrittenRecord, r));
  }
  return findings;
}

// Only walks the tree and counts its leaf entries into the entries argument, with at most 20
// findings. Key order and the table are not checked.
std::vector<std::string> CheckTagTree(TIndexFile& index, int32_t root, int64_t& entries) {
  TChecker checker(index, 20);
  checker.CheckTree(root, false);
  entries = checker.Entries();
  return checker.Findings;
}
