// TIndexPage: one level of a tag's B-tree position. TMdxPage and TNdxPage: the entry layout of
// the two formats (dbf_idxfile_format.h).
//
// A tag's chain is its root object, the root's Child, that object's Child, down to the leaf
// object; each holds one page of its level and a current entry, so the chain as a whole is a
// path from the root to one leaf entry. The chain is owned top-down (Child is owned, Parent
// only refers), and the owning TIndexFile supplies the geometry and comparison of the current
// tag, which every page operation uses.
//
// Invariants:
//  1. Buffer holds exactly the format's page size; every entry index used on it lies in
//     [0, capacity), so no entry reaches past the page. A page read from a file whose count
//     cannot hold (negative, or more entries than the page takes) is taken as an empty leaf.
//  2. An object counts as an inner page exactly when it has a Child; LoadPage makes the chain
//     below follow the page it reads (a child object for an inner page; below a leaf the
//     chain is set aside, never freed while a step may still run on it), and a chain is never
//     deeper than IdxFormat::kMaxLevels.
//  3. LowBound and HighBound are the usable entry indexes of the loaded page: the whole page,
//     or narrowed to a key range on the pages that hold its ends. In a leaf the position may
//     also be just before LowBound (the before-first entry) or past HighBound (after-last).
//  4. PinCount is 0 whenever the object changes page or is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "index/dbf_idxfile_format.h"

class TIndexFile;

class TIndexPage {
 public:
  explicit TIndexPage(TIndexFile* owner);
  TIndexPage(const TIndexPage&) = delete;
  TIndexPage& operator=(const TIndexPage&) = delete;
  // Frees the chain below and writes the page when modified (errors are swallowed here; owners
  // that must see them call Flush first).
  virtual ~TIndexPage();

  // --- virtual operations, in slot order ---
  virtual uint8_t* EntryAt(int32_t i) = 0;
  virtual int32_t ChildPageOfCurrent() = 0;
  virtual uint8_t* KeyOfCurrent() = 0;
  virtual int32_t EntryCount() = 0;
  virtual uint8_t* KeyAt(int32_t i) = 0;
  virtual int32_t RecordOfCurrent() = 0;
  // Asked only right after a page is read; afterwards an object is inner when it has a Child.
  virtual bool IsInnerPage() = 0;
  virtual void IncrementCount() = 0;
  virtual void SetEntryCount(int32_t n) = 0;
  virtual void SetCurrentLinks(int32_t record, int32_t child) = 0;
  virtual uint8_t* SetEntryLinks(int32_t i, int32_t record, int32_t child) = 0;
  // A new object of the same class for the same file.
  virtual std::unique_ptr<TIndexPage> NewPageObject() = 0;

  // --- life and paging ---
  void ResetPage();
  void TakeNewPage();
  void Flush();
  void LoadPage(int32_t n);
  void LoadChild();
  void ComputeBounds(bool inner);
  void SetParent(TIndexPage* parent);
  void SetRangeStartPage(int32_t n);
  void SetRangeEndPage(int32_t n);
  // Weights from the lowest object of the chain up to the root.
  void RecomputeWeights();

  // --- positioning ---
  void SetPosition(int32_t i);
  void GoFirst();
  void GoLast();
  bool GoNext();
  bool GoPrior();
  // The current record when the position is inside the bounds, else -1.
  int32_t RecordInBounds();

  // --- keys and entries ---
  int32_t CompareWithCurrent(const uint8_t* key);
  int32_t FindInPage(int32_t record, const uint8_t* key);
  void InsertEntry(int32_t record, const uint8_t* key, int32_t child);
  void WriteEntry(int32_t record, const uint8_t* key, int32_t child);
  void DeleteEntry();
  void Split();
  void Pin();
  void Unpin();

  // --- queries ---
  bool IsInner() const { return Child != nullptr; }
  // Entries that may still be inserted before a page is full: capacity - count (- 1 inner).
  int32_t FreeEntries();
  // 0 at the root.
  int32_t Depth() const;
  TIndexPage* Lowest();
  bool OnFixedEntry() const;  // the before-first or after-last entry

  // --- fields, in the design's order ---
  TIndexFile* OwnerFile;  // not owned
  std::unique_ptr<TIndexPage> Child;
  TIndexPage* Parent = nullptr;  // not owned
  std::vector<uint8_t> Buffer;
  uint8_t* CurrentEntry = nullptr;  // into Buffer, or the owner's fixed entries
  int32_t CurrentIndex = -1;
  int32_t PinCount = 0;
  bool Modified = false;
  int32_t PageNumber = -1;
  int64_t Weight = 1;  // saturates: a deep tree of wide pages would overflow 32 bits
  int32_t RangeStartIndex = 0;
  int32_t LowBound = 0;
  int32_t RangeStartPage = 0;
  int32_t RangeEndIndex = 0;
  int32_t HighBound = -1;
  int32_t RangeEndPage = 0;

 protected:
  std::unique_ptr<TIndexPage> Spare;  // the chain below while this object holds a leaf
  int32_t EntrySize() const;
  int32_t Capacity() const;
  int32_t PageHeaderSize() const;

 private:
  // Makes the loaded bytes a page the algorithms can work on (invariant 1); true when the page
  // is inner.
  bool SanitizeLoadedPage();
  void MakeEmptyLeaf();
  void FreeChain();
  // The chain below is set aside (a leaf page was loaded) or put back (an inner page).
  void DetachChain();
  void AttachChain();
  void MoveEntries(int32_t from, int32_t to, int32_t count);
  void CollapseEmptyRoot();
};

// .mdx page: 8-byte header, 4-byte entry prefix (record in a leaf, child page in an inner page).
class TMdxPage : public TIndexPage {
 public:
  using TIndexPage::TIndexPage;
  uint8_t* EntryAt(int32_t i) override;
  int32_t ChildPageOfCurrent() override;
  uint8_t* KeyOfCurrent() override { return IdxPage::EntryKey(kMdxGeometry, CurrentEntry); }
  int32_t EntryCount() override;
  uint8_t* KeyAt(int32_t i) override { return IdxPage::EntryKey(kMdxGeometry, EntryAt(i)); }
  int32_t RecordOfCurrent() override;
  bool IsInnerPage() override;
  void IncrementCount() override;
  void SetEntryCount(int32_t n) override;
  void SetCurrentLinks(int32_t record, int32_t child) override;
  uint8_t* SetEntryLinks(int32_t i, int32_t record, int32_t child) override;
  std::unique_ptr<TIndexPage> NewPageObject() override;
};

// .ndx page: 4-byte header, 8-byte entry prefix (child page, then record number).
class TNdxPage : public TIndexPage {
 public:
  using TIndexPage::TIndexPage;
  uint8_t* EntryAt(int32_t i) override;
  int32_t ChildPageOfCurrent() override;
  uint8_t* KeyOfCurrent() override { return IdxPage::EntryKey(kNdxGeometry, CurrentEntry); }
  int32_t EntryCount() override;
  uint8_t* KeyAt(int32_t i) override { return IdxPage::EntryKey(kNdxGeometry, EntryAt(i)); }
  int32_t RecordOfCurrent() override;
  bool IsInnerPage() override;
  void IncrementCount() override;
  void SetEntryCount(int32_t n) override;
  void SetCurrentLinks(int32_t record, int32_t child) override;
  uint8_t* SetEntryLinks(int32_t i, int32_t record, int32_t child) override;
  std::unique_ptr<TIndexPage> NewPageObject() override;
};
