// TIndexTree: one tag's B-tree of pages. TTreePageStore: where its pages live. TTreeKeyOrder:
// how its keys compare. TTreePath: a position in the tree, from the root down to a leaf entry.
//
// The tree owns no pages and no position: it reads and writes pages through the store, and
// every operation takes the key and record number it works on (and, for steps, the path) as
// parameters. Entries are ordered by key; entries with equal keys keep the order they were
// inserted in (a new one goes after the run of its key). The key of an inner entry is the
// greatest key of the subtree below it; an inner page's rightmost child carries no key.
//
// Invariants:
//  1. A page read from the store is made safe before use: a count that cannot hold, an inner
//     page whose children would not fit, a page that appears again above itself, or a path
//     deeper than IdxFormat::kMaxLevels is taken as an empty leaf. Walks along the leaves are
//     bounded by the store's PageBound, so a damaged tree ends them.
//  2. Every change (insert, delete, a record put in an entry) advances Changes(); a path made
//     before a change is not used after it (cursors find their place again by key and record).
//  3. Inserts split full pages on the way down (a page takes an entry only while it keeps room
//     for one more), growing the root when it splits; deletes unlink a page they empty and turn
//     an emptied root into an empty leaf. New pages come from the store, which never hands out
//     a page the tag holds.
//  4. An inner page is split only into halves that keep a keyed entry and their rightmost child
//     each, so every page a split makes has two children or more and a tree built by inserts
//     is at most 1 + log2(entries) levels deep. That takes pages of kMinCapacity entries: a
//     tag whose pages hold fewer can be read and have entries removed, but an insert raises
//     the store's damaged error.
#pragma once

#include <cstdint>
#include <vector>

#include "index/dbf_idxnode.h"

// Pages of one tag: read page n, write page n, take a new page, the root.
class TTreePageStore {
 public:
  virtual ~TTreePageStore() = default;
  // Fills `page` with page n; false (page untouched) when the store does not hold it.
  virtual bool ReadPage(int32_t n, uint8_t* page) = 0;
  virtual void WritePage(int32_t n, const uint8_t* page) = 0;
  virtual int32_t TakePage() = 0;
  virtual int32_t Root() = 0;
  virtual void SetRoot(int32_t n) = 0;
  // More than the number of entries and pages the tag can hold: a bound on any walk.
  virtual int64_t PageBound() = 0;
  // The tag is damaged beyond what a walk can pass over.
  [[noreturn]] virtual void RaiseDamaged() = 0;
};

// The order of one tag's keys: negative, zero or positive as `searched` sorts before, with or
// after `entry` (a key stored in the tree).
class TTreeKeyOrder {
 public:
  virtual ~TTreeKeyOrder() = default;
  virtual int Compare(const uint8_t* searched, const uint8_t* entry) const = 0;
};

// One page of a path and the entry the path goes through on it: a child of an inner page, an
// entry of the leaf (or -1 / count, before the first or after the last).
struct TTreeLevel {
  int32_t Page = 0;
  int32_t Index = 0;
  bool Inner = false;
  bool Dirty = false;  // changed and not yet written to the store
  std::vector<uint8_t> Bytes;
};
using TTreePath = std::vector<TTreeLevel>;

class TIndexTree {
 public:
  // Search for a key whatever record holds it.
  static constexpr int32_t kAnyRecord = -2;
  // The fewest entries a page must hold for inserts: an inner page about to take one more entry
  // must be split into two halves of two children each, so it holds four.
  static constexpr int32_t kMinCapacity = 4;

  TIndexTree(TTreePageStore& store, const TNodeLayout& layout, const TTreeKeyOrder& order)
      : Store_(&store), Layout_(layout), Order_(&order) {}

  const TNodeLayout& Layout() const { return Layout_; }
  // Another tag's pages (or geometry) from now on: every path made before is out of date.
  void SetLayout(const TNodeLayout& layout) {
    Layout_ = layout;
    ++Changes_;
  }
  uint64_t Changes() const { return Changes_; }
  // Someone else changed the tag (another process): paths made before are out of date.
  void NoteOutsideChange() { ++Changes_; }

  // Puts `path` on the entry of `record` under `key` (any record: the first entry with the
  // key) and returns 0, or on the first entry after where it would be (possibly one past the
  // last of a leaf) and returns the comparison of the key with that entry (positive past the
  // last).
  int Search(const uint8_t* key, int32_t record, TTreePath& path);
  // Puts `path` on the first entry whose key sorts after `key` (past the last: one past the
  // last of the last leaf).
  void SearchPast(const uint8_t* key, TTreePath& path);
  // The first and last entry; false when the tree has none (the path stands on the empty leaf).
  bool First(TTreePath& path);
  bool Last(TTreePath& path);
  // One entry on; false at the end, where the path is left as it was. From before the first
  // entry of a leaf (Next) or after the last (Prior), the step goes to the entry at hand.
  bool Next(TTreePath& path);
  bool Prior(TTreePath& path);
  // Whether the path stands on an entry of its leaf.
  bool OnEntry(const TTreePath& path) const;
  int32_t RecordAt(const TTreePath& path) const;
  const uint8_t* KeyAt(const TTreePath& path) const;
  // The tag's order of two keys (TTreeKeyOrder::Compare).
  int CompareKeys(const uint8_t* searched, const uint8_t* entry) const { return Order_->Compare(searched, entry); }

  // Order numbers, estimated the way a full tree would count: an entry on level d of a path to
  // a leaf at depth L stands for capacity^(L - d) entries. 1 is the first entry.
  int64_t OrderNumberOf(const TTreePath& path) const;
  // Puts the path on the entry of order number n (before the first for n < 1, on the last when
  // n lies past the end).
  void SeekOrderNumber(int64_t n, TTreePath& path);
  // Entries of the tree as the root's entries count them (exact for a root leaf).
  int64_t EstimatedCount();

  // Enters `record` under `key` after the run of entries with that key; false (nothing changed
  // but splits) when the record already has an entry under the key.
  bool Insert(const uint8_t* key, int32_t record);
  // Removes the entry of `record` under `key`; false when there is none.
  bool Delete(const uint8_t* key, int32_t record);
  // Removes the leaf entry the path stands on.
  void DeleteAt(TTreePath& path);
  // Gives the entry the path stands on to another record.
  void SetRecordAt(TTreePath& path, int32_t record);
  // Reads `page` as level `depth` of the path, made safe as invariant 1 says (deeper levels are
  // dropped, changed ones written).
  void ReadLevel(TTreePath& path, size_t depth, int32_t page);

 private:
  enum class TFind { kRecord, kPast };
  // Descends from the root to the leaf entry of the key (and record); for an insert, full pages
  // on the way are split.
  int Descend(const uint8_t* key, int32_t record, TFind find, TTreePath& path, bool forInsert);
  int32_t FindInInner(TTreeLevel& level, const uint8_t* key, TFind find) const;
  int FindInLeaf(TTreeLevel& level, const uint8_t* key, int32_t record, TFind find) const;
  // The deepest inner level that can move one child on (right or left); -1 if none.
  int32_t StepLevel(const TTreePath& path, bool forward) const;
  // What one entry on level `depth` of a path `levels` deep stands for.
  int64_t Weight(size_t depth, size_t levels) const;
  // Next (forward) or Prior.
  bool Step(TTreePath& path, bool forward);
  // From level `from` down, on the first (or last) child and entry of each page.
  void DescendEdge(TTreePath& path, size_t from, bool first);
  int32_t HighIndex(const TTreeLevel& level) const;
  // Split the page at `depth` (when full); return its depth afterwards (one more when the root
  // grew) with the path on the half that holds its former position.
  size_t SplitIfFull(TTreePath& path, size_t depth);
  size_t Split(TTreePath& path, size_t depth);
  void GrowRoot(TTreePath& path);
  // Writes the entry at the path's index on level `depth`; the last entry of a page also sets
  // its key in the parent.
  void WriteEntry(TTreePath& path, size_t depth, int32_t record, const uint8_t* key, int32_t child);
  void RemoveAt(TTreePath& path, size_t depth);
  void Store(TTreeLevel& level);
  // Writes the changed pages of the path, deepest first.
  void FlushPath(TTreePath& path);
  // Makes the path `levels` deep: dropped levels leave their page buffers in Spare_, new levels
  // take theirs from it.
  void ResizePath(TTreePath& path, size_t levels);
  TIndexNode Node(TTreeLevel& level) const { return TIndexNode(level.Bytes.data(), Layout_); }
  TIndexNode Node(const TTreeLevel& level) const {
    return TIndexNode(const_cast<uint8_t*>(level.Bytes.data()), Layout_);
  }

  TTreePageStore* Store_;        // not owned
  TNodeLayout Layout_;
  const TTreeKeyOrder* Order_;   // not owned
  uint64_t Changes_ = 0;
  // Page buffers of dropped path levels: a search that goes down a path again reuses them, so
  // repeated searches allocate nothing.
  std::vector<std::vector<uint8_t>> Spare_;
  TTreePath Kept_;  // the path a step started from, back when the step finds no entry
};
