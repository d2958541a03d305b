#include "index/dbf_idxtreecur.h"

#include <algorithm>
#include <cstring>

// --- the place ----------------------------------------------------------------------------

void TTreeCursor::SaveEntry(TSavedKey& saved) {
  saved.Set = true;
  saved.ByKey = false;
  saved.Record = Tree_->RecordAt(Path_);
  std::memcpy(saved.Key.data(), Tree_->KeyAt(Path_), static_cast<size_t>(Tree_->Layout().KeyLength));
}

void TTreeCursor::Settle() {
  Seen_ = Tree_->Changes();
  if (!Tree_->OnEntry(Path_)) {
    State_ = TState::kAfterLast;
    return;
  }
  State_ = TState::kOnEntry;
  SaveEntry(Saved_);
}

bool TTreeCursor::Restore() {
  if (State_ != TState::kOnEntry || Seen_ == Tree_->Changes()) return true;
  if (Tree_->Search(Saved_.Key.data(), Saved_.Record, Path_) == 0) {
    Seen_ = Tree_->Changes();
    return true;
  }
  // The entry is gone: the place it had, the first entry at or after its key.
  Tree_->Search(Saved_.Key.data(), TIndexTree::kAnyRecord, Path_);
  Settle();
  return false;
}

bool TTreeCursor::First() { return ToEnd(true); }

bool TTreeCursor::Last() { return ToEnd(false); }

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
  if (!Tree_->Next(Probe_) || !InRange(Probe_)) return false;
  TakeProbe();
  return true;
}

bool TTreeCursor::Prior() {
  if (State_ == TState::kAfterLast) return Last();
  if (State_ == TState::kBeforeFirst) return false;
  Restore();
  if (State_ == TState::kAfterLast) return Last();
  Probe_ = Path_;
  if (!Tree_->Prior(Probe_) || !InRange(Probe_)) return false;
  TakeProbe();
  return true;
}

int TTreeCursor::Seek(const uint8_t* key, int32_t record) {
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
  return Tree_->OnEntry(Probe_) && InRange(Probe_) ? Tree_->RecordAt(Probe_) : -1;
}

void TTreeCursor::TakeProbe() {
  Path_.swap(Probe_);
  Settle();
}

void TTreeCursor::SeekOrderNumber(int64_t n) {
  if (n < 1) {
    BeforeFirst();
    return;
  }
  Tree_->SeekOrderNumber(n, Path_);
  Settle();
}

int32_t TTreeCursor::Record() {
  Restore();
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
  Start_ = TRangeBound();
  Start_.Saved.Set = Start_.Saved.ByKey = true;
  std::memcpy(Start_.Saved.Key.data(), key, static_cast<size_t>(Tree_->Layout().KeyLength));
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
  Start_ = TRangeBound();
  End_ = TRangeBound();
}

void TTreeCursor::ResolveRange() {
  if (RangeResolved_ && RangeSeen_ == Tree_->Changes()) return;
  RangeResolved_ = true;
  RangeSeen_ = Tree_->Changes();
  if (Start_.Saved.Set) {
    // The first entry at or after the key (or after the entry, when it is gone).
    const TSavedKey& s = Start_.Saved;
    Tree_->Search(s.Key.data(), s.ByKey ? TIndexTree::kAnyRecord : s.Record, Start_.Path);
    Start_.None = !Tree_->OnEntry(Start_.Path);
  }
  if (End_.Saved.Set) {
    // The last entry at or before the key (or before the entry, when it is gone).
    const TSavedKey& e = End_.Saved;
    bool on = true;
    if (e.ByKey) {
      Tree_->SearchPast(e.Key.data(), End_.Path);
      on = Tree_->Prior(End_.Path);
    } else if (Tree_->Search(e.Key.data(), e.Record, End_.Path) != 0) {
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
  const size_t n = std::min(a.size(), b.size());
  for (size_t d = 0; d < n; ++d) {
    if (a[d].Index != b[d].Index) return a[d].Index < b[d].Index ? -1 : 1;
  }
  return 0;
}
