#include "index/dbf_idxtree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/system/exceptions.h"

namespace {
// The keyed entries an inner page needs to be split into halves that keep one each.
constexpr int32_t kInnerSplitCount = 3;
}  // namespace

// --- pages of a path ----------------------------------------------------------------------

void TIndexTree::Store(TTreeLevel& level) {
  if (!level.Dirty) return;
  Store_->WritePage(level.Page, level.Bytes.data());
  level.Dirty = false;
}

void TIndexTree::FlushPath(TTreePath& path) {
  for (auto it = path.rbegin(); it != path.rend(); ++it) Store(*it);
}

void TIndexTree::ResizePath(TTreePath& path, size_t levels) {
  constexpr size_t kMaxSpare = 2 * IdxFormat::kMaxLevels;
  while (path.size() > levels) {
    if (path.back().Bytes.capacity() > 0 && Spare_.size() < kMaxSpare) Spare_.push_back(std::move(path.back().Bytes));
    path.pop_back();
  }
  while (path.size() < levels) {
    path.emplace_back();
    if (Spare_.empty()) continue;
    path.back().Bytes = std::move(Spare_.back());
    Spare_.pop_back();
  }
}

void TIndexTree::ReadLevel(TTreePath& path, size_t depth, int32_t page) {
  for (size_t d = depth; d < path.size(); ++d) Store(path[d]);
  ResizePath(path, depth + 1);
  TTreeLevel& level = path[depth];
  level.Page = page;
  level.Index = 0;
  level.Dirty = false;
  level.Bytes.resize(static_cast<size_t>(Layout_.PageSize));
  // A page the store does not hold (damaged, or not yet written by another process) is empty.
  if (page <= 0 || !Store_->ReadPage(page, level.Bytes.data())) std::fill(level.Bytes.begin(), level.Bytes.end(), 0);
  TIndexNode node = Node(level);
  level.Inner = false;
  if (!node.CountFits()) {
    node.MakeEmptyLeaf();
    return;
  }
  if (!node.IsInner()) return;
  bool loops = false;
  for (size_t d = 0; d < depth; ++d) loops = loops || path[d].Page == page;
  if (node.Count() + 1 > Layout_.Capacity || loops || depth + 1 >= static_cast<size_t>(IdxFormat::kMaxLevels)) {
    node.MakeEmptyLeaf();
    return;
  }
  level.Inner = true;
}

int32_t TIndexTree::HighIndex(const TTreeLevel& level) const {
  const int32_t count = Node(level).Count();
  return level.Inner ? count : count - 1;
}

// --- search -------------------------------------------------------------------------------

int32_t TIndexTree::FindInInner(TTreeLevel& level, const uint8_t* key, TFind find) const {
  const TIndexNode node = Node(level);
  // The rightmost child (index count) carries no key and is never compared.
  int32_t lo = -1, hi = node.Count();
  while (hi != lo + 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = Order_->Compare(key, node.Key(mid));
    if (c > 0 || (find == TFind::kPast && c == 0)) lo = mid;
    else hi = mid;
  }
  return hi;
}

int TIndexTree::FindInLeaf(TTreeLevel& level, const uint8_t* key, int32_t record, TFind find) const {
  const TIndexNode node = Node(level);
  const int32_t n = node.Count();
  if (n <= 0) {
    level.Index = 0;
    return 1;
  }
  const bool past = find == TFind::kPast;
  int c = Order_->Compare(key, node.Key(n - 1));
  if (c > 0 || (past && c == 0)) {
    level.Index = n;
    return 1;
  }
  // The entry at hi never sorts before the key (after it, when searching past the key).
  int32_t lo = -1, hi = n - 1;
  while (hi != lo + 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int cm = Order_->Compare(key, node.Key(mid));
    if (cm > 0 || (past && cm == 0)) {
      lo = mid;
    } else {
      hi = mid;
      c = cm;
    }
  }
  level.Index = hi;
  if (past || c != 0 || record == kAnyRecord) return c;
  // Equal key, a particular record wanted: walk the run of equal keys.
  int32_t i = hi;
  for (;;) {
    if (node.Record(i) == record) {
      c = 0;
      break;
    }
    if (++i >= n) {
      c = 1;
      break;
    }
    c = Order_->Compare(key, node.Key(i));
    if (c != 0) break;
  }
  level.Index = i;
  return c;
}

int32_t TIndexTree::StepLevel(const TTreePath& path, bool forward) const {
  for (int32_t u = static_cast<int32_t>(path.size()) - 2; u >= 0; --u) {
    const TTreeLevel& level = path[static_cast<size_t>(u)];
    if (forward ? level.Index < HighIndex(level) : level.Index > 0) return u;
  }
  return -1;
}

int TIndexTree::Descend(const uint8_t* key, int32_t record, TFind find, TTreePath& path, bool forInsert) {
  ReadLevel(path, 0, Store_->Root());
  size_t d = 0;
  // Moves from leaf to leaf along a run of equal keys; a damaged tree cannot make it endless.
  int64_t moves = Store_->PageBound();
  for (;;) {
    if (path[d].Inner) {
      path[d].Index = FindInInner(path[d], key, find);
      if (forInsert) d = SplitIfFull(path, d);
      ReadLevel(path, d + 1, Node(path[d]).Child(path[d].Index));
      ++d;
      continue;
    }
    const int c = FindInLeaf(path[d], key, record, find);
    if (c > 0 && --moves > 0) {
      // The key belongs after this leaf: go on in the next subtree, if there is one.
      const int32_t up = StepLevel(path, true);
      if (up >= 0) {
        d = static_cast<size_t>(up);
        ++path[d].Index;
        ReadLevel(path, d + 1, Node(path[d]).Child(path[d].Index));
        ++d;
        continue;
      }
    }
    if (forInsert) SplitIfFull(path, d);
    return c;
  }
}

int TIndexTree::Search(const uint8_t* key, int32_t record, TTreePath& path) {
  return Descend(key, record, TFind::kRecord, path, false);
}

void TIndexTree::SearchPast(const uint8_t* key, TTreePath& path) { Descend(key, kAnyRecord, TFind::kPast, path, false); }

// --- steps --------------------------------------------------------------------------------

void TIndexTree::DescendEdge(TTreePath& path, size_t from, bool first) {
  for (size_t d = from;; ++d) {
    TTreeLevel& level = path[d];
    const int32_t count = Node(level).Count();
    if (!level.Inner) {
      level.Index = first ? 0 : count - 1;
      return;
    }
    level.Index = first ? 0 : count;
    ReadLevel(path, d + 1, Node(level).Child(level.Index));
  }
}

bool TIndexTree::First(TTreePath& path) {
  ReadLevel(path, 0, Store_->Root());
  DescendEdge(path, 0, true);
  if (Node(path.back()).Count() > 0) return true;
  path.back().Index = -1;
  return Next(path);
}

bool TIndexTree::Last(TTreePath& path) {
  ReadLevel(path, 0, Store_->Root());
  DescendEdge(path, 0, false);
  if (Node(path.back()).Count() > 0) return true;
  path.back().Index = 0;
  return Prior(path);
}

bool TIndexTree::Next(TTreePath& path) { return Step(path, true); }

bool TIndexTree::Prior(TTreePath& path) { return Step(path, false); }

bool TIndexTree::Step(TTreePath& path, bool forward) {
  if (path.empty()) return false;
  TTreeLevel& leaf = path.back();
  const int32_t count = Node(leaf).Count();
  if (forward ? leaf.Index + 1 < count : leaf.Index > 0 && count > 0) {
    leaf.Index = forward ? std::max(leaf.Index + 1, 0) : std::min(leaf.Index - 1, count - 1);
    return true;
  }
  Kept_ = path;
  // A leaf without entries (possible only in a damaged file) is passed over.
  for (int64_t tries = Store_->PageBound(); tries > 0; --tries) {
    const int32_t up = StepLevel(path, forward);
    if (up < 0) break;
    const size_t u = static_cast<size_t>(up);
    path[u].Index += forward ? 1 : -1;
    ReadLevel(path, u + 1, Node(path[u]).Child(path[u].Index));
    DescendEdge(path, u + 1, forward);
    if (Node(path.back()).Count() > 0) return true;
  }
  path = Kept_;
  return false;
}

bool TIndexTree::OnEntry(const TTreePath& path) const {
  if (path.empty() || path.back().Inner) return false;
  const TTreeLevel& leaf = path.back();
  return leaf.Index >= 0 && leaf.Index < Node(leaf).Count();
}

int32_t TIndexTree::RecordAt(const TTreePath& path) const {
  return OnEntry(path) ? Node(path.back()).Record(path.back().Index) : -1;
}

const uint8_t* TIndexTree::KeyAt(const TTreePath& path) const {
  return OnEntry(path) ? Node(path.back()).Key(path.back().Index) : nullptr;
}

// --- order numbers ------------------------------------------------------------------------

int64_t TIndexTree::Weight(size_t depth, size_t levels) const {
  constexpr int64_t kMaxWeight = int64_t{1} << 40;  // a deep tree of wide pages would overflow
  const int64_t capacity = std::max(Layout_.Capacity, 1);
  int64_t weight = 1;
  for (size_t d = depth + 1; d < levels; ++d) weight = std::min(weight * capacity, kMaxWeight);
  return weight;
}

int64_t TIndexTree::OrderNumberOf(const TTreePath& path) const {
  int64_t sum = 1;
  for (size_t d = 0; d < path.size(); ++d)
    sum += static_cast<int64_t>(std::max(path[d].Index, 0)) * Weight(d, path.size());
  return sum;
}

void TIndexTree::SeekOrderNumber(int64_t n, TTreePath& path) {
  First(path);
  const size_t levels = path.size();
  int64_t v = n - 1;
  ReadLevel(path, 0, Store_->Root());
  for (size_t d = 0;; ++d) {
    TTreeLevel& level = path[d];
    const int64_t weight = Weight(d, levels);
    const int32_t high = HighIndex(level);
    int64_t q = v < 0 ? -1 : v / weight;
    v = v < 0 ? -1 : v % weight;
    if (q > high) {
      // Past the end of this page: the last entry below it.
      q = high;
      v = std::numeric_limits<int64_t>::max();
    }
    if (!level.Inner) {
      level.Index = static_cast<int32_t>(std::max<int64_t>(q, -1));
      return;
    }
    level.Index = static_cast<int32_t>(std::max<int64_t>(q, 0));
    ReadLevel(path, d + 1, Node(level).Child(level.Index));
  }
}

int64_t TIndexTree::EstimatedCount() {
  TTreePath path;
  First(path);
  if (path.empty()) return 0;
  return Weight(0, path.size()) * (static_cast<int64_t>(HighIndex(path[0])) + 1);
}

// --- changes ------------------------------------------------------------------------------

void TIndexTree::WriteEntry(TTreePath& path, size_t depth, int32_t record, const uint8_t* key, int32_t child) {
  TTreeLevel& level = path[depth];
  const int32_t i = level.Index;
  if (i < 0 || i > HighIndex(level) || i >= Layout_.Capacity) RaiseAssertion();
  // The greatest key of a page is its key in the parent.
  if (depth > 0 && i == HighIndex(level)) WriteEntry(path, depth - 1, 0, key, level.Page);
  TIndexNode node = Node(level);
  if (node.Key(i) != key) node.SetKey(i, key);
  node.SetLinks(i, record, child, level.Inner);
  level.Dirty = true;
}

size_t TIndexTree::SplitIfFull(TTreePath& path, size_t depth) {
  const TTreeLevel& level = path[depth];
  const int32_t count = Node(level).Count();
  const int32_t free = Layout_.Capacity - count - (level.Inner ? 1 : 0);
  // An inner page with fewer than three keyed entries cannot give both halves one: it takes
  // entries up to its last free one first (only pages of four entries get there).
  const bool full = level.Inner && count < kInnerSplitCount ? free <= 0 : free <= 1;
  return full ? Split(path, depth) : depth;
}

void TIndexTree::GrowRoot(TTreePath& path) {
  TTreeLevel root;
  root.Page = Store_->TakePage();
  root.Inner = true;
  root.Index = 0;
  root.Dirty = true;
  root.Bytes.assign(static_cast<size_t>(Layout_.PageSize), 0);
  TIndexNode node = Node(root);
  node.SetCount(0);
  node.SetKey(0, Node(path[0]).Key(0));
  node.SetLinks(0, 0, path[0].Page, true);
  Store_->SetRoot(root.Page);
  path.insert(path.begin(), std::move(root));
}

size_t TIndexTree::Split(TTreePath& path, size_t depth) {
  if (depth == 0) {
    GrowRoot(path);
    depth = 1;
  } else if (Layout_.Capacity - Node(path[depth - 1]).Count() - 1 <= 0) {
    // The parent has no free entry left: other splits of this descent filled it (an insert walks
    // a run of equal keys through several of its children, and a page of four entries keeps
    // only one free). It makes room first.
    depth = Split(path, depth - 1) + 1;
  }
  TTreeLevel& level = path[depth];
  TTreeLevel& parent = path[depth - 1];
  TIndexNode node = Node(level);
  const int32_t n = node.Count();
  const bool inner = level.Inner;
  int32_t left = n / 2 + ((inner && n % 2 != 0) ? 1 : 0);
  // The new entry goes to the left page: one more entry moves right, as long as the left page
  // keeps an entry of its own (an inner page: a keyed entry besides its rightmost child).
  const int32_t leftAtLeast = inner ? 2 : 1;
  if (level.Index < left && left > leftAtLeast) --left;
  // Each half of an inner page keeps a keyed entry: left - 1 on the left, n - left on the right.
  if (left < leftAtLeast || left > n || (inner && n - left < 1)) RaiseAssertion();
  const int32_t p = level.Index;

  TTreeLevel fresh;
  fresh.Page = Store_->TakePage();
  fresh.Inner = inner;
  fresh.Dirty = true;
  fresh.Bytes.assign(static_cast<size_t>(Layout_.PageSize), 0);
  TIndexNode right = Node(fresh);
  node.SplitInto(right, left, inner);
  level.Dirty = true;
  // The parent names the left page under its greatest key, in front of the entry that named
  // the whole page and now names the right page.
  Node(parent).OpenGap(parent.Index, true);
  WriteEntry(path, depth - 1, 0, node.Key(left - 1), level.Page);
  Node(parent).SetLinks(parent.Index + 1, 0, fresh.Page, true);
  // The new page first: until the parent names it, nobody reaches it.
  Store(fresh);
  Store(level);
  Store(parent);
  ++Changes_;

  if (p >= left) {
    ++parent.Index;
    fresh.Index = p - left;
    level = std::move(fresh);
  } else {
    level.Index = p;
  }
  return depth;
}

bool TIndexTree::Insert(const uint8_t* key, int32_t record) {
  // Pages this small cannot be split into a B-tree (the header that claims them is damaged).
  if (Layout_.Capacity < kMinCapacity) Store_->RaiseDamaged();
  TTreePath path;
  const int c = Descend(key, record, TFind::kRecord, path, true);
  if (c == 0) {
    FlushPath(path);
    return false;
  }
  const size_t depth = path.size() - 1;
  Node(path[depth]).OpenGap(path[depth].Index, false);
  WriteEntry(path, depth, record, key, 0);
  FlushPath(path);
  ++Changes_;
  return true;
}

void TIndexTree::RemoveAt(TTreePath& path, size_t depth) {
  TTreeLevel& level = path[depth];
  TIndexNode node = Node(level);
  const int32_t p = level.Index;
  node.CloseGap(p, level.Inner);
  level.Dirty = true;
  const int32_t n = node.Count();
  const bool emptied = level.Inner ? n < 0 : n == 0;
  if (emptied) {
    // The emptied page is unlinked and left in the file without a reference; an emptied root
    // becomes an empty leaf.
    if (depth > 0) RemoveAt(path, depth - 1);
    else if (level.Inner) node.MakeEmptyLeaf();
    return;
  }
  if (p > HighIndex(level)) {
    level.Index = HighIndex(level);
    if (depth > 0) WriteEntry(path, depth - 1, 0, node.Key(level.Index), level.Page);
  }
}

void TIndexTree::DeleteAt(TTreePath& path) {
  if (!OnEntry(path)) RaiseAssertion();
  RemoveAt(path, path.size() - 1);
  FlushPath(path);
  ++Changes_;
}

bool TIndexTree::Delete(const uint8_t* key, int32_t record) {
  TTreePath path;
  if (Descend(key, record, TFind::kRecord, path, false) != 0) return false;
  DeleteAt(path);
  return true;
}

void TIndexTree::SetRecordAt(TTreePath& path, int32_t record) {
  if (!OnEntry(path)) RaiseAssertion();
  std::array<uint8_t, IdxFormat::kKeyBufferSize> key{};
  std::memcpy(key.data(), KeyAt(path), static_cast<size_t>(Layout_.KeyLength));
  WriteEntry(path, path.size() - 1, record, key.data(), 0);
  FlushPath(path);
  ++Changes_;
}
