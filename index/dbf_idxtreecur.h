// TTreeCursor: a place in one tag's tree (TIndexTree) that survives changes of the tree.
//
// Owns its path from the root to a leaf entry (with copies of the pages on it), a saved copy of
// the key and record number of the entry it stands on, and its key range. Refers to (not owned)
// the tree, which outlives it.
//
// Invariants:
//  1. The path is used only while the tree's change counter is the one it was made at; after
//     any change the cursor requires a seek and finds its place again from the saved key and
//     record before it answers or moves (Restore). When that entry is gone it stands where the
//     entry was, found from its neighbours in its run of equal keys (Restore): the entries that
//     stayed keep their side of it, the entries of its key that came before it included.
//  2. Before the first entry and after the last are states of the cursor, not entries; steps
//     at the ends (of the tree or of the range) return false and leave the place alone.
//  3. A range end is kept as a key (the first entry at or after it, the last entry at or before
//     it) or as the entry the cursor stood on (key and record), and found again in the tree as
//     it is now whenever the tree changed.
#pragma once

#include <array>
#include <cstdint>

#include "index/dbf_idxtree.h"

class TTreeCursor {
 public:
  explicit TTreeCursor(TIndexTree& tree) : Tree_(&tree) {}

  // --- places ---
  // The first (last) entry of the range or tree; false, and before the first (after the last),
  // when there is none.
  bool First();
  bool Last();
  void BeforeFirst() { State_ = TState::kBeforeFirst; }
  void AfterLast() { State_ = TState::kAfterLast; }
  // One entry on (back). From before the first entry the next step goes to the first one, from
  // after the last the prior step to the last one. When the entry the cursor stood on is gone,
  // Next stands on the entry that followed it and answers whether there is one in the range.
  bool Next();
  bool Prior();
  // As TIndexTree::Search: the entry of `record` under `key` (kAnyRecord: the first with the
  // key), else the first entry after; the cursor stands there (after the last when none).
  int Seek(const uint8_t* key, int32_t record);
  // The first entry whose key sorts after `key`.
  void SeekPast(const uint8_t* key);
  // The entry of order number n (TIndexTree::OrderNumberOf); before the first for n < 1.
  void SeekOrderNumber(int64_t n);

  // --- a seek that may not be taken ---
  // Probe and ProbePast search as Seek and SeekPast on a second path and leave the cursor where
  // it is; TakeProbe moves it there. The two paths trade their pages, so a seek allocates
  // nothing once both have been down the tree.
  int Probe(const uint8_t* key, int32_t record);
  void ProbePast(const uint8_t* key);
  bool ProbeOnEntry() const { return Tree_->OnEntry(Probe_); }
  // The record of the probed entry; -1 where Record would answer -1 there.
  int32_t ProbeRecord();
  void TakeProbe();

  // --- what it stands on ---
  // The record of the entry, -1 before the first, after the last and outside the range.
  int32_t Record();
  // The key of the entry; none where Record is -1.
  const uint8_t* Key();
  bool BeforeFirstEntry() const { return State_ == TState::kBeforeFirst; }
  bool AfterLastEntry() const { return State_ == TState::kAfterLast; }
  // The tree changed since the cursor last found its place.
  bool RequiresSeek() const { return State_ == TState::kOnEntry && Seen_ != Tree_->Changes(); }
  // Finds the place again after a change (invariant 1); false when the entry is gone. Entries
  // of one key keep the order they came in and a new one goes after the whole run, so the
  // entries next to the gone one in its run (kept when the cursor settled) tell where it was:
  //  - on the entry that followed it, when that one stayed;
  //  - else right after the entry that preceded it, when that one stayed;
  //  - else, when it began its run, where the run begins now;
  //  - else, when it ended its run, past the run (new entries of the key land behind);
  //  - else (both neighbours in the run gone too) where the run begins: the entries of the run
  //    that were before it come again. Only this case can visit an entry twice.
  bool Restore();
  const TTreePath& Path() const { return Path_; }
  // The key and record of the entry the cursor last stood on.
  const uint8_t* SavedKey() const { return Saved_.Key.data(); }
  int32_t SavedRecord() const { return Saved_.Record; }
  TIndexTree& Tree() const { return *Tree_; }

  // --- range ---
  void RangeFromKey(const uint8_t* key);
  void RangeToKey(const uint8_t* key);
  // The entry the cursor stands on starts (ends) the range; nothing when it stands on none.
  void MarkRangeStart();
  void MarkRangeEnd();
  void DropRange();

 private:
  enum class TState { kBeforeFirst, kOnEntry, kAfterLast };
  struct TSavedKey {
    bool Set = false;
    bool ByKey = false;
    int32_t Record = TIndexTree::kAnyRecord;
    std::array<uint8_t, IdxFormat::kKeyBufferSize> Key{};
  };
  // An entry next to the cursor's own (the key and record, with Set false: none).
  using TNeighbour = TSavedKey;
  // A range end found in the tree as it is now; None when no entry lies on its side.
  struct TRangeBound {
    TSavedKey Saved;
    TTreePath Path;
    bool None = false;
  };

  // First (first) or Last.
  bool ToEnd(bool first);
  // Takes the entry the path stands on as the cursor's place (after the last when none).
  void Settle();
  void SaveEntry(TSavedKey& saved);
  // Keeps the entries before and after the cursor's own when they lie on other leaves (those
  // on its leaf are in the path's copy of it).
  void SaveOuterNeighbours();
  // The entry before (after) the cursor's own as the tree was when the path was made.
  TNeighbour Neighbour(bool after) const;
  // Puts the cursor where the gone entry was (Restore).
  void StandWhereTheEntryWas();
  // The range ends found again for the tree as it is now.
  void ResolveRange();
  bool InRange(const TTreePath& path);
  static int ComparePaths(const TTreePath& a, const TTreePath& b);

  TIndexTree* Tree_;  // not owned
  TTreePath Path_;
  TTreePath Probe_;  // a search or step not yet taken; its pages are reused
  TState State_ = TState::kBeforeFirst;
  TSavedKey Saved_;
  // The entries before and after Saved_ when they lie on another leaf than it (else unset).
  TNeighbour Before_;
  TNeighbour After_;
  uint64_t Seen_ = 0;
  TRangeBound Start_;
  TRangeBound End_;
  uint64_t RangeSeen_ = 0;
  bool RangeResolved_ = false;
};
