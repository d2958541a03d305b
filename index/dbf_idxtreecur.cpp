/*
 * Keeps a cursor's place in one index tree across changes to the tree. Settle records the entry a
 * path stands on, its key and record, and its neighbours on other leaves, all stamped with the
 * tree's change counter. Record, Key, the steps and the range marks call Restore first: if the
 * counter moved, it searches for the saved key and record again. When that entry is gone,
 * StandWhereTheEntryWas picks a place from the neighbours in the same run of equal keys. Seeks run
 * on a second path, Probe_, that TakeProbe swaps in, and range ends are found again by
 * ResolveRange once per change count.
 */
#include "index/dbf_idxtreecur.h"

#include <algorithm>
#include <cstring>

// --- the place ----------------------------------------------------------------------------

void TTreeCursor::SaveEntry(TSavedKey& saved) {
  saved.Set = true;
  saved.ByKey = false;
  // ByKey false marks this copy as one entry, key and record, so ResolveRange searches with its
  // record rather than kAnyRecord.
  saved.Record = Tree_->RecordAt(Path_);
  std::memcpy(saved.Key.data(), Tree_->KeyAt(Path_), static_cast<size_t>(Tree_->Layout().KeyLength));
}

void TTreeCursor::Settle() {
  // The counter is taken even when the path is off any entry, so the place counts as current from
  // here on.
  Seen_ = Tree_->Changes();
  if (!Tree_->OnEntry(Path_)) {
    State_ = TState::kAfterLast;
    return;
  }
  State_ = TState::kOnEntry;
  SaveEntry(Saved_);
  SaveOuterNeighbours();
}

void TTreeCursor::SaveOuterNeighbours() {
  Before_.Set = After_.Set = false;
  const TTreeLevel& leaf = Path_.back();
  // The entry count of the cursor's leaf copy. Only neighbours past either end of it are saved,
  // because Neighbour reads those on the leaf from the copy itself.
  const int32_t count = TIndexNode(const_cast<uint8_t*>(leaf.Bytes.data()), Tree_->Layout()).Count();
  for (const bool after : {false, true}) {
    // For example, with 5 entries and Index 4, only the after side is fetched from the tree; with
    // Index 2, both sides are skipped.
    if (after ? leaf.Index + 1 < count : leaf.Index > 0) continue;  // on the leaf
    // The step runs on Probe_ so Path_ stays put.
    Probe_ = Path_;
    if (!(after ? Tree_->Next(Probe_) : Tree_->Prior(Probe_))) continue;  // none
    TNeighbour& neighbour = after ? After_ : Before_;
    neighbour.Set = true;
    neighbour.Record = Tree_->RecordAt(Probe_);
    std::memcpy(neighbour.Key.data(), Tree_->KeyAt(Probe_), static_cast<size_t>(Tree_->Layout().KeyLength));
  }
}

TTreeCursor::TNeighbour TTreeCursor::Neighbour(bool after) const {
  const TTreeLevel& leaf = Path_.back();
  const TNodeLayout& layout = Tree_->Layout();
  TNeighbour neighbour;
  // A leaf copy of the wrong size yields no neighbour, and the count is clamped into 0..Capacity
  // before any entry is indexed.
  if (leaf.Bytes.size() != static_cast<size_t>(layout.PageSize)) return neighbour;
  const TIndexNode node(const_cast<uint8_t*>(leaf.Bytes.data()), layout);
  const int32_t count = std::clamp(node.Count(), 0, layout.Capacity);
  if (leaf.Index < 0 || leaf.Index >= count) return neighbour;
  const int32_t i = leaf.Index + (after ? 1 : -1);
  // Off the leaf copy, the answer is the neighbour SaveOuterNeighbours kept when the path was
  // settled, which may be unset.
  if (i < 0 || i >= count) return after ? After_ : Before_;
  neighbour.Set = true;
  neighbour.Record = node.Record(i);
  std::memcpy(neighbour.Key.data(), node.Key(i), static_cast<size_t>(layout.KeyLength));
  return neighbour;
}

bool TTreeCursor::Restore() {
  // There is nothing to find before the first entry, after the last, or while the counter still
  // matches Seen_.
  if (State_ != TState::kOnEntry || Seen_ == Tree_->Changes()) return true;
  // Search returns 0 on an exact match of key and record; the found path becomes the cursor's, and
  // settling refreshes the saved neighbours.
  if (Tree_->Search(Saved_.Key.data(), Saved_.Record, Probe_) == 0) {
    Path_.swap(Probe_);
    Settle();
    return true;
  }
  StandWhereTheEntryWas();
  return false;
}

void TTreeCursor::StandWhereTheEntryWas() {
  // Both neighbours are read from the old path's leaf copy before any search below overwrites
  // Path_.
  const TNeighbour before = Neighbour(false);
  const TNeighbour after = Neighbour(true);
  // This is a local copy because Settle overwrites Saved_ in each branch while key is still in
  // use.
  const TSavedKey gone = Saved_;
  const uint8_t* key = gone.Key.data();
  auto inRun = [&](const TNeighbour& n) { return n.Set && Tree_->CompareKeys(key, n.Key.data()) == 0; };
  // The search writes into Path_, so a true answer already leaves the path on that neighbour; a
  // false one leaves it for the next branch to search anew.
  auto stayed = [&](const TNeighbour& n) { return Tree_->Search(n.Key.data(), n.Record, Path_) == 0; };
  if (inRun(after) && stayed(after)) {
    Settle();
  } else if (inRun(before) && stayed(before)) {
    // Right after it: on the next entry, or after the last.
    if (Tree_->Next(Path_)) {
      Settle();
    } else {
      Seen_ = Tree_->Changes();
      State_ = TState::kAfterLast;
    }
  } else if (!inRun(after) && inRun(before)) {
    // It ended its run: the entries of the run that stayed were all before it.
    Tree_->SearchPast(key, Path_);
    Settle();
  } else {
    // It began its run (every entry of the run that stayed was after it), or nothing tells.
    Tree_->Search(key, TIndexTree::kAnyRecord, Path_);
    Settle();
  }
}

bool TTreeCursor::First() { return ToEnd(true); }

bool TTreeCursor::Last() { return ToEnd(false); }

// A set bound supplies its resolved path or none; without a bound, the tree's own end is used. The
// check below also rejects a tree end outside the other bound, for example First with only an end
// that sorts before every entry.
bool TTreeCursor::ToEnd(bool first) {
  ResolveRange();
  const TRangeBound& bound = first ? Start_ : End_;
  const TState none = first ? TState::kBeforeFirst : TState::kAfterLast;
  bool found = false;
  if (bound.Saved.Set) {
    found = !bound.None;
    if (found) Path_ = bound.Path;
  } else {
    found = first ? Tree_->First(Path_) : Tree_->Last(Path_);
  }
  if (!found || !Tree_->OnEntry(Path_) || !InRange(Path_)) {
    State_ = none;
    return false;
  }
  Settle();
  return true;
}

bool TTreeCursor::Next() {
  if (State_ == TState::kBeforeFirst) return First();
  if (State_ == TState::kAfterLast) return false;
  // The entry that followed a removed one is already at hand.
  if (!Restore()) return Record() > 0;
  Probe_ = Path_;
  // A failed step changes only Probe_, so the cursor stays where it was.
  if (!Tree_->Next(Probe_) || !InRange(Probe_)) return false;
  TakeProbe();
  return true;
}

bool TTreeCursor::Prior() {
  if (State_ == TState::kAfterLast) return Last();
  if (State_ == TState::kBeforeFirst) return false;
  // Whatever place Restore chose, the step back starts from it; only a place after the last entry
  // is handed to Last.
  Restore();
  if (State_ == TState::kAfterLast) return Last();
  Probe_ = Path_;
  if (!Tree_->Prior(Probe_) || !InRange(Probe_)) return false;
  TakeProbe();
  return true;
}

int TTreeCursor::Seek(const uint8_t* key, int32_t record) {
  // The comparison result of Search is returned, and the cursor moves even without an exact match.
  const int c = Probe(key, record);
  TakeProbe();
  return c;
}

void TTreeCursor::SeekPast(const uint8_t* key) {
  ProbePast(key);
  TakeProbe();
}

int TTreeCursor::Probe(const uint8_t* key, int32_t record) { return Tree_->Search(key, record, Probe_); }

void TTreeCursor::ProbePast(const uint8_t* key) { Tree_->SearchPast(key, Probe_); }

int32_t TTreeCursor::ProbeRecord() {
  // This gives -1 off any entry or outside the range, as Record does.
  return Tree_->OnEntry(Probe_) && InRange(Probe_) ? Tree_->RecordAt(Probe_) : -1;
}

void TTreeCursor::TakeProbe() {
  Path_.swap(Probe_);
  Settle();
}

void TTreeCursor::SeekOrderNumber(int64_t n) {
  // Order numbers start at 1.
  if (n < 1) {
    BeforeFirst();
    return;
  }
  Tree_->SeekOrderNumber(n, Path_);
  Settle();
}

int32_t TTreeCursor::Record() {
  Restore();
  // Range is checked on every read, so a range set after the cursor moved hides its entry without
  // moving it.
  if (State_ != TState::kOnEntry || !InRange(Path_)) return -1;
  return Tree_->RecordAt(Path_);
}

const uint8_t* TTreeCursor::Key() {
  Restore();
  if (State_ != TState::kOnEntry || !InRange(Path_)) return nullptr;
  return Tree_->KeyAt(Path_);
}

// --- range --------------------------------------------------------------------------------

void TTreeCursor::RangeFromKey(const uint8_t* key) {
  // Resetting the bound drops any stale resolved path; ByKey makes ResolveRange search with
  // kAnyRecord.
  Start_ = TRangeBound();
  Start_.Saved.Set = Start_.Saved.ByKey = true;
  std::memcpy(Start_.Saved.Key.data(), key, static_cast<size_t>(Tree_->Layout().KeyLength));
  // This forces the bound to be found again on next use, even when the tree has not changed.
  RangeResolved_ = false;
}

void TTreeCursor::RangeToKey(const uint8_t* key) {
  End_ = TRangeBound();
  End_.Saved.Set = End_.Saved.ByKey = true;
  std::memcpy(End_.Saved.Key.data(), key, static_cast<size_t>(Tree_->Layout().KeyLength));
  RangeResolved_ = false;
}

void TTreeCursor::MarkRangeStart() {
  Start_ = TRangeBound();
  Restore();
  // Off any entry, the bound stays unset, so the range has no start.
  if (State_ == TState::kOnEntry && Tree_->OnEntry(Path_)) SaveEntry(Start_.Saved);
  RangeResolved_ = false;
}

void TTreeCursor::MarkRangeEnd() {
  End_ = TRangeBound();
  Restore();
  if (State_ == TState::kOnEntry && Tree_->OnEntry(Path_)) SaveEntry(End_.Saved);
  RangeResolved_ = false;
}

void TTreeCursor::DropRange() {
  // With both bounds unset, InRange answers true without resolving, so RangeResolved_ can stay as
  // it is.
  Start_ = TRangeBound();
  End_ = TRangeBound();
}

void TTreeCursor::ResolveRange() {
  // Resolution is cached per change count, so InRange searches at most once per change.
  if (RangeResolved_ && RangeSeen_ == Tree_->Changes()) return;
  RangeResolved_ = true;
  RangeSeen_ = Tree_->Changes();
  if (Start_.Saved.Set) {
    // The first entry at or after the key (or after the entry, when it is gone).
    const TSavedKey& s = Start_.Saved;
    // A saved entry is searched with its record; if it is gone, Search lands on the entry after
    // it.
    Tree_->Search(s.Key.data(), s.ByKey ? TIndexTree::kAnyRecord : s.Record, Start_.Path);
    Start_.None = !Tree_->OnEntry(Start_.Path);
  }
  if (End_.Saved.Set) {
    // The last entry at or before the key (or before the entry, when it is gone).
    const TSavedKey& e = End_.Saved;
    bool on = true;
    if (e.ByKey) {
      Tree_->SearchPast(e.Key.data(), End_.Path);
      // By key, the end is the entry before the first one past the key. For keys 3,5,5,7 and end
      // key 5, SearchPast lands on 7 and Prior on the second 5; a false Prior means no entry lies
      // at or below the key.
      on = Tree_->Prior(End_.Path);
    } else if (Tree_->Search(e.Key.data(), e.Record, End_.Path) != 0) {
      // An inexact search stands after where the saved entry sorted, so one step back gives the
      // last entry before it.
      on = Tree_->Prior(End_.Path);
    }
    // No prior entry: nothing lies at or before the end.
    End_.None = !on || !Tree_->OnEntry(End_.Path);
  }
}

bool TTreeCursor::InRange(const TTreePath& path) {
  if (!Start_.Saved.Set && !End_.Saved.Set) return true;
  ResolveRange();
  if (Start_.Saved.Set && (Start_.None || ComparePaths(path, Start_.Path) < 0)) return false;
  if (End_.Saved.Set && (End_.None || ComparePaths(path, End_.Path) > 0)) return false;
  return true;
}

int TTreeCursor::ComparePaths(const TTreePath& a, const TTreePath& b) {
  // Paths compare index by index from the root, and the first differing level decides; paths that
  // agree on all their common levels compare equal.
  const size_t n = std::min(a.size(), b.size());
  for (size_t d = 0; d < n; ++d) {
    if (a[d].Index != b[d].Index) return a[d].Index < b[d].Index ? -1 : 1;
  }
  return 0;
}
