/*
 * Reads and writes the entries of one index page in place, through a page buffer and layout it
 * does not own. Counts, links and keys are encoded and decoded by IdxPage, using the .mdx or .ndx
 * geometry that the layout's flag picks. Each entry index passes Entry's capacity check before any
 * bytes are touched. The gap, split and empty-leaf operations shift raw entry bytes and set the
 * stored count to match.
 */
#include "index/dbf_idxnode.h"

#include <algorithm>
#include <cstring>

#include "platform/system/exceptions.h"

namespace {

// Makes the same format choice as TNodeLayout::Of, so links are decoded with the header and prefix
// sizes the layout was built from.
const TIndexGeometry& FormatOf(const TNodeLayout& layout) { return layout.Mdx ? kMdxGeometry : kNdxGeometry; }

}  // namespace

TNodeLayout TNodeLayout::Of(bool mdx, const TKeyGeometry& key) {
  const TIndexGeometry& format = mdx ? kMdxGeometry : kNdxGeometry;
  TNodeLayout layout;
  layout.Mdx = mdx;
  layout.PageSize = format.PageSize;
  layout.HeaderSize = format.PageHeaderSize;
  layout.PrefixSize = format.EntryPrefixSize;
  layout.EntrySize = key.EntrySize;
  layout.Capacity = key.Capacity;
  layout.KeyLength = key.KeyLength;
  return layout;
}

int32_t TIndexNode::Count() const { return *IdxPage::DecodeCount(Page_, PageEnd()); }

void TIndexNode::SetCount(int32_t n) { IdxPage::EncodeCount(Page_, PageEnd(), n); }

bool TIndexNode::IsInner() const {
  return IdxPage::IsInner(FormatOf(*Layout_), Page_, PageEnd(), Layout_->EntrySize, Layout_->Capacity);
}

uint8_t* TIndexNode::Entry(int32_t i) const {
  if (i < 0 || i >= Layout_->Capacity) RaiseAssertion();
  return Page_ + Layout_->HeaderSize + static_cast<size_t>(i) * static_cast<size_t>(Layout_->EntrySize);
}

// Entry(i) lies inside the page (its index is checked), so the links decode.
int32_t TIndexNode::Record(int32_t i) const {
  return IdxPage::DecodeLinks(FormatOf(*Layout_), Entry(i), PageEnd(), false)->Record;
}

int32_t TIndexNode::Child(int32_t i) const {
  return IdxPage::DecodeLinks(FormatOf(*Layout_), Entry(i), PageEnd(), true)->Child;
}

void TIndexNode::SetLinks(int32_t i, int32_t record, int32_t child, bool inner) {
  IdxPage::EncodeLinks(FormatOf(*Layout_), Entry(i), PageEnd(), inner, TEntryLinks{record, child});
}

void TIndexNode::SetKey(int32_t i, const uint8_t* key) {
  std::memcpy(Key(i), key, static_cast<size_t>(Layout_->KeyLength));
}

void TIndexNode::MoveEntries(int32_t from, int32_t to, int32_t count) {
  if (count <= 0) return;
  // The whole run must fit, because Entry checks only the first index of each side.
  if (from < 0 || to < 0 || std::max(from, to) + count > Layout_->Capacity) RaiseAssertion();
  std::memmove(Entry(to), Entry(from), static_cast<size_t>(count) * static_cast<size_t>(Layout_->EntrySize));
}

void TIndexNode::OpenGap(int32_t p, bool inner) {
  const int32_t n = Count();
  // An inner page reserves one entry for its keyless rightmost child. Example: capacity 4, inner,
  // count 2 gives free 1.
  const int32_t free = Layout_->Capacity - n - (inner ? 1 : 0);
  if (n < 0 || free <= 0 || p < 0 || p > n) RaiseAssertion();
  // One entry past the counted ones moves too: an inner page's rightmost child, or a leaf's
  // trailing zero prefix while room remains after the insert. Example: leaf, capacity 4, count 2,
  // p 1 gives free 2, so entries 1 and 2 move to 2 and 3.
  MoveEntries(p, p + 1, (n - p) + ((inner || free - 1 > 0) ? 1 : 0));
  SetCount(n + 1);
}

void TIndexNode::CloseGap(int32_t p, bool inner) {
  const int32_t n = Count();
  if (n < 0 || n > Layout_->Capacity || p < 0 || p > n || (!inner && p == n)) RaiseAssertion();
  // At p == n nothing moves; the lower count makes entry n - 1 the rightmost child.
  if (p < n) MoveEntries(p + 1, p, (n - 1 - p) + (n < Layout_->Capacity ? 1 : 0));
  SetCount(n - 1);
}

void TIndexNode::SplitInto(TIndexNode& right, int32_t left, bool inner) {
  const int32_t n = Count();
  const int32_t moved = n - left;
  // An inner page must not be full, since entry n is its rightmost child and is copied below.
  if (left < 1 || moved < 0 || n > Layout_->Capacity || (inner && n == Layout_->Capacity)) RaiseAssertion();
  const size_t size = static_cast<size_t>(Layout_->EntrySize);
  if (moved > 0) std::memcpy(right.Entry(0), Entry(left), static_cast<size_t>(moved) * size);
  if (inner) std::memcpy(right.Entry(moved), Entry(n), size);
  // A leaf that keeps room ends with a zero prefix, so that an .mdx reader sees a leaf.
  if (!inner && left < Layout_->Capacity) SetLinks(left, 0, 0, false);
  right.SetCount(moved);
  // Example: inner, n 5, left 3. The right page takes keyed entries 3 and 4 plus child entry 5,
  // and counts 2. The left page counts 2, so its entry 2 becomes its rightmost child.
  SetCount(n - moved - (inner ? 1 : 0));
}

void TIndexNode::MakeEmptyLeaf() {
  SetCount(0);
  // Zeroing entry 0's prefix clears its child link, so IsInner's rule finds no child in either
  // format.
  std::memset(Page_ + Layout_->HeaderSize, 0, static_cast<size_t>(Layout_->PrefixSize));
}
