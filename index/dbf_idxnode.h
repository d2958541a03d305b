// TNodeLayout and TIndexNode: one page of a tag's B-tree seen as entries, in either index
// format (dbf_idxfile_format.h).
//
// TIndexNode is a view: it refers to (not owns) a page buffer of exactly Layout.PageSize bytes
// and the layout of its tag. Every entry index is checked against the page's capacity before
// use (an index outside [0, capacity) raises an assertion), so no operation reaches past the
// page whatever the count stored in it says. The count itself comes from the file and is
// trusted only after CountFits.
#pragma once

#include <cstdint>

#include "index/dbf_idxfile_format.h"

// The geometry of one tag's pages.
struct TNodeLayout {
  bool Mdx = false;
  int32_t PageSize = 0;
  int32_t HeaderSize = 0;  // before entry 0
  int32_t PrefixSize = 0;  // record and child links before the key of an entry
  int32_t EntrySize = 0;
  int32_t Capacity = 0;  // entries a page holds
  int32_t KeyLength = 0;

  static TNodeLayout Of(bool mdx, const TKeyGeometry& key);
  bool operator==(const TNodeLayout&) const = default;
};

class TIndexNode {
 public:
  TIndexNode(uint8_t* page, const TNodeLayout& layout) : Page_(page), Layout_(&layout) {}

  // The stored count: keyed entries of an inner page, entries of a leaf. Not checked.
  int32_t Count() const;
  void SetCount(int32_t n);
  bool CountFits() const { return Count() >= 0 && Count() <= Layout_->Capacity; }
  // Format rule: an .ndx page is inner when entry 0 names a child; an .mdx page when its count
  // leaves room and the entry after the last keyed one names a child.
  bool IsInner() const;

  uint8_t* Entry(int32_t i) const;
  uint8_t* Key(int32_t i) const { return Entry(i) + Layout_->PrefixSize; }
  int32_t Record(int32_t i) const;
  int32_t Child(int32_t i) const;
  // Writes the links of entry i: the record of a leaf entry, the child of an inner one (an .ndx
  // entry keeps both).
  void SetLinks(int32_t i, int32_t record, int32_t child, bool inner);
  void SetKey(int32_t i, const uint8_t* key);

  // Opens a gap at p for a new entry and counts it. The inner page's rightmost child, and the
  // zero prefix that ends an .mdx leaf while it has room, move along.
  void OpenGap(int32_t p, bool inner);
  // Removes entry p (an inner page may remove its rightmost child at p == count) and uncounts it.
  void CloseGap(int32_t p, bool inner);
  // Moves entries [left, count) (and an inner page's rightmost child) to the empty page `right`;
  // this page keeps `left` entries, the last of them its rightmost child when inner.
  void SplitInto(TIndexNode& right, int32_t left, bool inner);
  // An empty leaf: count 0 and no child named.
  void MakeEmptyLeaf();

 private:
  void MoveEntries(int32_t from, int32_t to, int32_t count);

  uint8_t* PageEnd() const { return Page_ + Layout_->PageSize; }

  uint8_t* Page_;               // not owned
  const TNodeLayout* Layout_;   // not owned
};
