/*
 * Keeps one page of an index tree in memory per level: a root object owns a chain of Child
 * objects, each holding the page its parent's current entry points to, so the chain's positions
 * form the path from root to leaf. Moves stay within a page between LowBound and HighBound, which
 * a key range narrows on its start and end pages, and pass to the parent when a page runs out.
 * Changes edit the buffer and set Modified; Flush writes it through the owner, and Pin/Unpin hold
 * the owner's page lock around changes that span pages. WriteEntry, DeleteEntry and Split keep the
 * parent's key for a page equal to the page's last key. TMdxPage and TNdxPage supply the entry
 * layout and count of the two formats.
 */
#include "index/dbf_idxfile_page.h"

#include <algorithm>
#include <cstring>

#include "dbf/dbf_endian.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxstr.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {

// Caps Weight so that multiplying capacities up the levels cannot overflow: with a capacity of
// 100, seven levels above a leaf would give 10^14, which is held at 2^40.
constexpr int64_t kMaxWeight = int64_t{1} << 40;

}  // namespace

// The buffer is one page of the owner's format; ResetPage leaves the object on no page (PageNumber
// -1).
TIndexPage::TIndexPage(TIndexFile* owner) : OwnerFile(owner) {
  Buffer.assign(static_cast<size_t>(owner->Format().PageSize), 0);
  ResetPage();
}

// The chain below goes first, so lower pages are flushed by their own destructors before this one.
TIndexPage::~TIndexPage() {
  Child.reset();
  try {
    Flush();
  } catch (const Exception&) {
    // Destructors cannot report; the owner flushes first where failures matter.
  }
}

int32_t TIndexPage::EntrySize() const { return OwnerFile->Key().EntrySize; }
int32_t TIndexPage::Capacity() const { return OwnerFile->Key().Capacity; }
int32_t TIndexPage::PageHeaderSize() const { return OwnerFile->Format().PageHeaderSize; }

// --- life and paging ----------------------------------------------------------------------

void TIndexPage::ResetPage() {
  // LowBound 0 with HighBound -1 means no entry is in bounds; range pages of 0 mean no range
  // limits this page.
  std::fill(Buffer.begin(), Buffer.end(), 0);
  FreeChain();
  Parent = nullptr;
  PageNumber = -1;
  CurrentIndex = -1;
  Weight = 1;
  Modified = false;
  CurrentEntry = OwnerFile->BeforeFirstEntry();
  RangeStartPage = 0;
  RangeEndPage = 0;
  LowBound = 0;
  HighBound = -1;
  PinCount = 0;
}

// The chain is moved out and flushed here rather than in its destructor, so a write failure
// reaches the caller; it is freed when `chain` goes out of scope.
void TIndexPage::FreeChain() {
  Spare.reset();
  if (!Child) return;
  std::unique_ptr<TIndexPage> chain = std::move(Child);
  chain->Flush();
}

// Each level is written before the chain is parked in Spare, where AttachChain can reuse it.
void TIndexPage::DetachChain() {
  if (!Child) return;
  // Kept alive, not freed: a step that reached this page from below may still be running on
  // the objects of the chain (a damaged tree whose leaves lie at different depths).
  for (TIndexPage* p = Child.get(); p != nullptr; p = p->Child.get()) p->Flush();
  Spare = std::move(Child);
}

// Parent is cleared before SetParent because a reused chain still points at this object, and
// SetParent returns early when the parent is unchanged, skipping the weight update.
void TIndexPage::AttachChain() {
  if (Child) return;
  Child = Spare ? std::move(Spare) : NewPageObject();
  Child->CurrentIndex = -1;
  Child->PageNumber = -1;
  Child->Parent = nullptr;
  Child->SetParent(this);
}

void TIndexPage::TakeNewPage() { PageNumber = OwnerFile->TakeNewPage(); }

// Only placed pages are written: -1 (unplaced) and 0 never reach the file.
void TIndexPage::Flush() {
  if (!Modified || PageNumber <= 0) return;
  OwnerFile->RequirePageInReach(PageNumber);
  OwnerFile->StorePage(PageNumber, Buffer.data());
  OwnerFile->NoteTreeChanged();
  Modified = false;
}

// A count of zero and leaf links at the first entry make the buffer a valid empty leaf.
void TIndexPage::MakeEmptyLeaf() {
  SetEntryCount(0);
  IdxPage::EncodeLinks(OwnerFile->Format(), Buffer.data() + PageHeaderSize(), Buffer.data() + Buffer.size(), false, {});
}

// True only for an inner page that passes every check. A count outside 0..capacity, an inner page
// with no room for its rightmost pointer, a page that is its own ancestor, or one deeper than
// kMaxLevels becomes an empty leaf in memory, so walks over a damaged file end. Modified is not
// set, so the file is left as it is.
bool TIndexPage::SanitizeLoadedPage() {
  const int32_t count = EntryCount();
  if (count < 0 || count > Capacity()) {
    MakeEmptyLeaf();
    return false;
  }
  if (!IsInnerPage()) return false;
  bool loops = false;
  for (const TIndexPage* up = Parent; up != nullptr; up = up->Parent) loops = loops || up->PageNumber == PageNumber;
  if (count + 1 > Capacity() || loops || Depth() + 1 >= IdxFormat::kMaxLevels) {
    MakeEmptyLeaf();
    return false;
  }
  return true;
}

// Exclusive modes skip reloading the same page; shared modes read it again because another process
// may have changed it. A pinned page cannot be replaced.
void TIndexPage::LoadPage(int32_t n) {
  if (n == PageNumber && !OwnerFile->UsesLocks()) return;
  Flush();
  if (PinCount != 0) RaiseAssertion();
  PageNumber = n;
  CurrentIndex = -1;
  CurrentEntry = OwnerFile->BeforeFirstEntry();
  // The page may be another's now (another process changed it, a tree was built or reloaded).
  OwnerFile->NoteTreeChanged();
  const bool readable = n > 0 && n < OwnerFile->CountRecords();
  bool inner = false;
  if (readable) {
    OwnerFile->FetchPage(n, Buffer.data());
    inner = SanitizeLoadedPage();
  } else {
    // A page the file does not hold (damaged, or not yet written by another process): empty.
    std::fill(Buffer.begin(), Buffer.end(), 0);
  }
  // The chain follows the page's kind: an inner page needs a child object, a leaf drops it.
  if (inner && !Child) {
    AttachChain();
  } else if (!inner && Child) {
    DetachChain();
    RecomputeWeights();
  }
  ComputeBounds(inner);
  // Only a leaf is positioned here; an inner page stays at -1 until its caller positions it, which
  // also loads its child.
  if (!inner) SetPosition(LowBound);
}

void TIndexPage::LoadChild() {
  if (!Child) return;
  Child->LoadPage(ChildPageOfCurrent());
}

// Example without a range: a leaf with 5 entries gets bounds 0..4; an inner page with 5 keyed
// entries has 6 pointers and gets 0..5, the last being the rightmost pointer.
void TIndexPage::ComputeBounds(bool inner) {
  const int32_t count = std::clamp(EntryCount(), 0, Capacity());
  LowBound = (PageNumber == RangeStartPage && RangeStartPage != 0) ? RangeStartIndex : 0;
  if (PageNumber == RangeEndPage && RangeEndPage != 0) HighBound = RangeEndIndex;
  else HighBound = inner ? count : count - 1;
  // A range index remembered on a page that changed since cannot reach past the entries.
  LowBound = std::clamp(LowBound, 0, count);
  HighBound = std::clamp(HighBound, -1, inner ? count : count - 1);
}

void TIndexPage::SetParent(TIndexPage* parent) {
  if (parent == Parent) return;
  Parent = parent;
  RecomputeWeights();
}

// Starts from the leaf at weight 1 and multiplies by the capacity at each level up: with capacity
// 50, a leaf, a middle page and a root weigh 1, 50 and 2500.
void TIndexPage::RecomputeWeights() {
  TIndexPage* page = Lowest();
  page->Weight = 1;
  const int64_t capacity = std::max(Capacity(), 1);
  for (TIndexPage* up = page->Parent; up != nullptr; page = up, up = up->Parent)
    up->Weight = std::min(page->Weight * capacity, kMaxWeight);
}

// Bounds depend on the range pages, so they are recomputed whenever one changes.
void TIndexPage::SetRangeStartPage(int32_t n) {
  if (n == RangeStartPage) return;
  RangeStartPage = n;
  ComputeBounds(IsInner());
}

void TIndexPage::SetRangeEndPage(int32_t n) {
  if (n == RangeEndPage) return;
  RangeEndPage = n;
  ComputeBounds(IsInner());
}

// --- positioning --------------------------------------------------------------------------

void TIndexPage::SetPosition(int32_t i) {
  if (i == CurrentIndex) return;
  // A leaf may stand one past HighBound, the slot where an entry after the last would go; an inner
  // page may not.
  const int32_t last = HighBound + (IsInner() ? 0 : 1);
  if (i < LowBound) {
    if (!IsInner()) CurrentIndex = LowBound - 1;
    CurrentEntry = OwnerFile->BeforeFirstEntry();
  } else if (i > last) {
    CurrentIndex = last + 1;
    CurrentEntry = OwnerFile->AfterLastEntry();
  } else {
    CurrentIndex = i;
    CurrentEntry = i < Capacity() ? EntryAt(i) : OwnerFile->AfterLastEntry();
    // An inner page's child always follows its current entry.
    if (IsInner()) LoadChild();
  }
}

void TIndexPage::GoFirst() {
  SetPosition(LowBound);
  if (!Child) return;
  // SetPosition returns early when the index does not change, so the child is loaded again here to
  // be sure it matches this entry.
  if (CurrentIndex >= LowBound && CurrentIndex <= HighBound) LoadChild();
  Child->GoFirst();
}

void TIndexPage::GoLast() {
  SetPosition(HighBound);
  if (!Child) return;
  if (CurrentIndex >= LowBound && CurrentIndex <= HighBound) LoadChild();
  Child->GoLast();
}

bool TIndexPage::GoNext() {
  if (CurrentIndex < HighBound) {
    SetPosition(std::max(CurrentIndex + 1, LowBound));
    if (Child) Child->GoFirst();
    return true;
  }
  // At the page's end the parent advances; its step reloads this object with the next page and
  // puts it on the first entry.
  if (!Parent) return false;
  // The parent moves on and puts this object on the first entry of its next page; a page
  // without usable entries (possible only in a damaged file) is passed over.
  for (int32_t tries = OwnerFile->CountRecords() + 1; tries > 0; --tries) {
    if (!Parent->GoNext()) return false;
    if (LowBound <= HighBound) return true;
  }
  return false;
}

bool TIndexPage::GoPrior() {
  if (CurrentIndex > LowBound && HighBound >= LowBound) {
    SetPosition(std::min(CurrentIndex - 1, HighBound));
    if (Child) Child->GoLast();
    return true;
  }
  if (!Parent) return false;
  for (int32_t tries = OwnerFile->CountRecords() + 1; tries > 0; --tries) {
    if (!Parent->GoPrior()) return false;
    if (LowBound <= HighBound) return true;
  }
  return false;
}

int32_t TIndexPage::RecordInBounds() {
  return (CurrentIndex >= LowBound && CurrentIndex <= HighBound) ? RecordOfCurrent() : -1;
}

bool TIndexPage::OnFixedEntry() const {
  return CurrentEntry == OwnerFile->BeforeFirstEntry() || CurrentEntry == OwnerFile->AfterLastEntry();
}

int32_t TIndexPage::Depth() const {
  int32_t depth = 0;
  for (const TIndexPage* up = Parent; up != nullptr; up = up->Parent) ++depth;
  return depth;
}

// The leaf-level object of the chain.
TIndexPage* TIndexPage::Lowest() {
  TIndexPage* page = this;
  while (page->Child) page = page->Child.get();
  return page;
}

// An inner page keeps one slot for its rightmost pointer.
int32_t TIndexPage::FreeEntries() { return Capacity() - EntryCount() - (IsInner() ? 1 : 0); }

// --- keys and entries ---------------------------------------------------------------------

int32_t TIndexPage::CompareWithCurrent(const uint8_t* key) { return OwnerFile->CompareKeys(key, KeyOfCurrent()); }

// Binary search for the first entry whose key is not below the key; returns the comparison there.
// For leaf keys A, C, E and key D: E compares below, so lo=-1, hi=2; A and C compare above, and
// the search stops at 2 with a negative result. A key above every leaf key goes to the slot past
// HighBound. On an inner page c starts at -1, so a key above every compared key descends through
// the rightmost pointer.
int32_t TIndexPage::FindInPage(int32_t record, const uint8_t* key) {
  int32_t lo = LowBound - 1, hi = HighBound;
  int32_t c = -1;
  if (!IsInner()) {
    if (HighBound < LowBound) {
      SetPosition(LowBound);
      return 1;
    }
    c = OwnerFile->CompareKeys(key, KeyAt(HighBound));
    if (c > 0) {
      SetPosition(HighBound + 1);
      return c;
    }
  } else if (HighBound < LowBound) {
    SetPosition(LowBound);
    return 1;
  }
  // The entry at hi never sorts before the key; an inner page's rightmost entry (its key not
  // kept) is never compared.
  int32_t cAtHi = c;
  while (hi != lo + 1) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t cm = OwnerFile->CompareKeys(key, KeyAt(mid));
    if (cm > 0) {
      lo = mid;
    } else {
      hi = mid;
      cAtHi = cm;
    }
  }
  c = cAtHi;
  SetPosition(hi);
  if (IsInner()) {
    LoadChild();
    return c;
  }
  // A record of -2 stops at the first equal key.
  if (c != 0 || record == -2) return c;
  // Equal key, a particular record wanted: walk the run of equal keys.
  int32_t i = hi;
  for (;;) {
    SetPosition(i);
    if (RecordOfCurrent() == record) {
      c = 0;
      break;
    }
    ++i;
    if (i > HighBound) {
      c = 1;
      break;
    }
    c = OwnerFile->CompareKeys(key, KeyAt(i));
    if (c != 0) break;
  }
  SetPosition(i);
  return c;
}

void TIndexPage::MoveEntries(int32_t from, int32_t to, int32_t count) {
  if (count <= 0) return;
  const int32_t size = EntrySize();
  if (from < 0 || to < 0 || std::max(from, to) + count > Capacity()) RaiseAssertion();
  // memmove because the source and destination overlap.
  std::memmove(EntryAt(to), EntryAt(from), static_cast<size_t>(count) * static_cast<size_t>(size));
}

// Inserts at CurrentIndex; the page must have free room, so a full page is split first. The pin is
// held for the whole change.
void TIndexPage::InsertEntry(int32_t record, const uint8_t* key, int32_t child) {
  Pin();
  // On a failure the pin is dropped without passing on a second error.
  struct Unpinner {
    TIndexPage* page;
    bool done = false;
    ~Unpinner() {
      if (done) return;
      try {
        page->Unpin();
      } catch (const Exception&) {
      }
    }
  } unpinner{this};
  const int32_t n = EntryCount();
  const bool inner = IsInner();
  const int32_t free = Capacity() - n - (inner ? 1 : 0);
  const int32_t p = CurrentIndex;
  if (free <= 0 || p < 0 || p > n) RaiseAssertion();
  // The rightmost pointer of an inner page, or the zero prefix that ends an .mdx leaf, moves
  // along with the entries.
  const int32_t moved = (n - p) + ((inner || free - 1 > 0) ? 1 : 0);
  MoveEntries(p, p + 1, moved);
  ++HighBound;
  IncrementCount();
  Modified = true;
  WriteEntry(record, key, child);
  unpinner.done = true;
  Unpin();
}

void TIndexPage::WriteEntry(int32_t record, const uint8_t* key, int32_t child) {
  if (CurrentIndex < 0 || CurrentIndex > HighBound || CurrentIndex >= Capacity()) RaiseAssertion();
  CurrentEntry = EntryAt(CurrentIndex);
  // A new last entry changes the page's highest key, so the parent's entry for this page is
  // rewritten first, recursively up the chain.
  if (Parent && CurrentIndex == HighBound) Parent->WriteEntry(0, key, PageNumber);
  std::memcpy(KeyOfCurrent(), key, static_cast<size_t>(OwnerFile->Key().KeyLength));
  SetCurrentLinks(record, child);
  Modified = true;
}

// Removes the entry at CurrentIndex and shifts the rest left, together with the terminating slot
// when the page is not full.
void TIndexPage::DeleteEntry() {
  int32_t n = EntryCount();
  if (n < 0) return;
  const bool inner = IsInner();
  const int32_t p = CurrentIndex;
  if (p < 0 || p > n || (!inner && p == n)) RaiseAssertion();
  if (p < n) MoveEntries(p + 1, p, (n - 1 - p) + (n < Capacity() ? 1 : 0));
  --n;
  --HighBound;
  SetEntryCount(n);
  Modified = true;
  if (PageNumber == RangeEndPage) --RangeEndIndex;
  // An inner page holds count+1 pointers, so it is empty only when its count drops below zero.
  const bool emptied = inner ? n < 0 : n == 0;
  // When the last entry went, the new last key becomes the parent's key for this page.
  if (HighBound < p && !emptied) {
    SetPosition(HighBound);
    if (Parent) Parent->WriteEntry(0, KeyOfCurrent(), PageNumber);
  }
  if (emptied) {
    if (Parent) {
      // The emptied page is unlinked and left in the file without a reference.
      Parent->DeleteEntry();
      return;
    }
    // A root leaf stays as an empty leaf; an emptied inner root collapses.
    if (inner) CollapseEmptyRoot();
    return;
  }
  // On an inner page the pointer now at this position leads to another child, which is loaded and
  // put on its first entry.
  if (Child && CurrentIndex >= LowBound && CurrentIndex <= HighBound) {
    CurrentEntry = EntryAt(CurrentIndex);
    LoadChild();
    Child->GoFirst();
  }
}

// Leaves the tree as a single empty root leaf with no range limits.
void TIndexPage::CollapseEmptyRoot() {
  // The root lost its last child: it becomes an empty leaf, the tree an empty tree.
  DetachChain();
  MakeEmptyLeaf();
  Modified = true;
  RecomputeWeights();
  RangeStartPage = 0;
  RangeEndPage = 0;
  ComputeBounds(false);
  CurrentIndex = -1;
  SetPosition(LowBound);
}

void TIndexPage::Split() {
  // A page with no parent has the owner grow the root first; from then on Parent is used as the
  // page above.
  if (!Parent) OwnerFile->GrowRoot();
  else Parent->Pin();
  Pin();
  TIndexPage* parent = Parent;
  const int32_t n = EntryCount();
  const bool inner = IsInner();
  // Example: a leaf with 10 entries and CurrentIndex 3: left is 5, then 4 because the new entry
  // goes left, and right is 6.
  int32_t left = n / 2 + ((inner && n % 2 != 0) ? 1 : 0);
  int32_t right = n - left;
  // The new entry goes to the left page: one more entry moves right, as long as the left
  // page keeps an entry of its own.
  if (CurrentIndex < left && left > 1) {
    --left;
    ++right;
  }
  if (left < 1 || right < 0) RaiseAssertion();
  const int32_t p = CurrentIndex;
  const int32_t s = PageNumber == RangeStartPage ? LowBound : -1;
  const int32_t e = PageNumber == RangeEndPage ? HighBound : -1;

  std::unique_ptr<TIndexPage> fresh = NewPageObject();
  fresh->TakeNewPage();
  fresh->Modified = true;
  Modified = true;
  const size_t size = static_cast<size_t>(EntrySize());
  std::memcpy(fresh->EntryAt(0), EntryAt(left), static_cast<size_t>(right) * size);
  // An inner page's rightmost pointer moves to the new page. The left page keeps left-1 keyed
  // entries, so its last entry becomes its rightmost pointer, and that key goes up into the
  // parent.
  if (inner) std::memcpy(fresh->EntryAt(right), EntryAt(n), size);
  // Writes the terminating slot after the left leaf's remaining entries.
  if (!inner && left < Capacity()) SetEntryLinks(left, 0, 0);
  fresh->SetEntryCount(right);
  const int32_t oldCount = n - right - (inner ? 1 : 0);
  SetEntryCount(oldCount);
  HighBound = inner ? oldCount : oldCount - 1;

  // The parent's current entry pointed at this page: a new entry for the left half goes before it,
  // and the old entry, whose key is still the highest of the right half, now points at the new
  // page.
  parent->InsertEntry(0, KeyAt(left - 1), PageNumber);
  parent->SetEntryLinks(parent->CurrentIndex + 1, 0, fresh->PageNumber);
  fresh->Flush();
  fresh.reset();
  Unpin();
  parent->Unpin();
  OwnerFile->ReleaseHeaderLock();

  // If the position fell in the right half, moving the parent reloads this object with the new
  // page.
  if (p >= left) {
    parent->SetPosition(parent->CurrentIndex + 1);
    SetPosition(p - left);
  } else {
    // Reset so that SetPosition does not return early, since HighBound changed.
    CurrentIndex = -1;
    SetPosition(p);
  }
  // Range bounds that fell in the right half move with their entries to the new page.
  if (s >= left) {
    RangeStartPage = PageNumber;
    LowBound = s - left;
  }
  if (e >= left) {
    RangeEndPage = PageNumber;
    HighBound = e - left;
  }
}

void TIndexPage::Pin() {
  if (PageNumber <= 0) RaiseAssertion();
  // The owner's page lock is taken on the first pin only; nested pins just count.
  if (PinCount == 0) OwnerFile->AcquirePageLock(PageNumber, true);
  ++PinCount;
}

void TIndexPage::Unpin() {
  if (PinCount <= 0) RaiseAssertion();
  if (--PinCount > 0) return;
  // Shared modes write the page before its lock goes, so another process that takes the lock reads
  // the change.
  if (OwnerFile->UsesLocks()) Flush();
  OwnerFile->ReleasePageLock(PageNumber);
}

// --- the entries of the two formats -----------------------------------------------------

namespace {

// The links of an entry the page object placed: in its page, or one of the owner's fixed
// entries, both at least an entry size long.
TEntryLinks LinksOf(const TIndexGeometry& format, const uint8_t* entry, int32_t entrySize, bool inner) {
  // Links that cannot be decoded end the operation with an assertion failure.
  const std::optional<TEntryLinks> links = IdxPage::DecodeLinks(format, entry, entry + entrySize, inner);
  if (!links) RaiseAssertion();
  return *links;
}

int32_t CountOf(const std::vector<uint8_t>& page) {
  const std::optional<int32_t> count = IdxPage::DecodeCount(page.data(), page.data() + page.size());
  if (!count) RaiseAssertion();
  return *count;
}

}  // namespace

uint8_t* TMdxPage::EntryAt(int32_t i) {
  if (i < 0 || i >= Capacity()) RaiseAssertion();
  return Buffer.data() + IdxPage::EntryOffset(kMdxGeometry, EntrySize(), i);
}
int32_t TMdxPage::ChildPageOfCurrent() { return LinksOf(kMdxGeometry, CurrentEntry, EntrySize(), true).Child; }
int32_t TMdxPage::EntryCount() { return CountOf(Buffer); }
int32_t TMdxPage::RecordOfCurrent() { return LinksOf(kMdxGeometry, CurrentEntry, EntrySize(), false).Record; }
bool TMdxPage::IsInnerPage() {
  return IdxPage::IsInner(kMdxGeometry, Buffer.data(), Buffer.data() + Buffer.size(), EntrySize(), Capacity());
}
// Incremented as unsigned so that a wrapping count causes no signed overflow.
void TMdxPage::IncrementCount() { SetEntryCount(static_cast<int32_t>(static_cast<uint32_t>(EntryCount()) + 1)); }
void TMdxPage::SetEntryCount(int32_t n) { IdxPage::EncodeCount(Buffer.data(), Buffer.data() + Buffer.size(), n); }
void TMdxPage::SetCurrentLinks(int32_t record, int32_t child) {
  // The links are encoded as an inner page's when this object has a child chain, not by reading
  // the page.
  IdxPage::EncodeLinks(kMdxGeometry, CurrentEntry, CurrentEntry + EntrySize(), Child != nullptr, {record, child});
}
uint8_t* TMdxPage::SetEntryLinks(int32_t i, int32_t record, int32_t child) {
  uint8_t* entry = EntryAt(i);
  IdxPage::EncodeLinks(kMdxGeometry, entry, Buffer.data() + Buffer.size(), Child != nullptr, {record, child});
  return entry;
}
std::unique_ptr<TIndexPage> TMdxPage::NewPageObject() { return std::make_unique<TMdxPage>(OwnerFile); }

// The same accessors as TMdxPage's, over the .ndx geometry.
uint8_t* TNdxPage::EntryAt(int32_t i) {
  if (i < 0 || i >= Capacity()) RaiseAssertion();
  return Buffer.data() + IdxPage::EntryOffset(kNdxGeometry, EntrySize(), i);
}
int32_t TNdxPage::ChildPageOfCurrent() { return LinksOf(kNdxGeometry, CurrentEntry, EntrySize(), true).Child; }
int32_t TNdxPage::EntryCount() { return CountOf(Buffer); }
int32_t TNdxPage::RecordOfCurrent() { return LinksOf(kNdxGeometry, CurrentEntry, EntrySize(), false).Record; }
bool TNdxPage::IsInnerPage() {
  return IdxPage::IsInner(kNdxGeometry, Buffer.data(), Buffer.data() + Buffer.size(), EntrySize(), Capacity());
}
void TNdxPage::IncrementCount() { SetEntryCount(static_cast<int32_t>(static_cast<uint32_t>(EntryCount()) + 1)); }
void TNdxPage::SetEntryCount(int32_t n) { IdxPage::EncodeCount(Buffer.data(), Buffer.data() + Buffer.size(), n); }
void TNdxPage::SetCurrentLinks(int32_t record, int32_t child) {
  IdxPage::EncodeLinks(kNdxGeometry, CurrentEntry, CurrentEntry + EntrySize(), Child != nullptr, {record, child});
}
uint8_t* TNdxPage::SetEntryLinks(int32_t i, int32_t record, int32_t child) {
  uint8_t* entry = EntryAt(i);
  IdxPage::EncodeLinks(kNdxGeometry, entry, Buffer.data() + Buffer.size(), Child != nullptr, {record, child});
  return entry;
}
std::unique_ptr<TIndexPage> TNdxPage::NewPageObject() { return std::make_unique<TNdxPage>(OwnerFile); }
