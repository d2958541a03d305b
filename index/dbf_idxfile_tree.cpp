// TIndexFile: search through a tag's tree, root growth, page allocation, and the positions the
// index cursor works with (order numbers, records, marks, seeks and key ranges).
#include <algorithm>
#include <cstring>
#include <limits>

#include "dbf/dbf_common.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_endian.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxstr.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/number_text.h"

namespace {

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

void SplitIfFull(TIndexPage* page) {
  if (page->FreeEntries() <= 1) page->Split();
}

}  // namespace

// --- search -------------------------------------------------------------------------------

int32_t TIndexFile::SearchTree(bool forInsert) {
  return SearchTreeFor(Uniqueness_ != TUniqueness::unNone ? -2 : SearchRecord, forInsert);
}

int32_t TIndexFile::SearchTreeFor(int32_t record, bool forInsert) {
  if (CurrentRoot_ == nullptr) return 1;
  if (UsesLocks()) RefreshFromFile();
  TIndexPage* page = CurrentRoot_;
  // Moves from leaf to leaf along a run of equal keys; a damaged tree cannot make it endless.
  int32_t moves = CountRecords() + 1;
  for (;;) {
    const int32_t c = page->FindInPage(record, SearchKey);
    if (page->IsInner()) {
      if (forInsert) SplitIfFull(page);
      page = page->Child.get();
      continue;
    }
    if (c > 0 && --moves > 0) {
      // The key belongs after this leaf: go on with the next leaf, if there is one.
      TIndexPage* up = page->Parent;
      while (up != nullptr && up->CurrentIndex >= up->HighBound) up = up->Parent;
      if (up != nullptr) {
        up->SetPosition(up->CurrentIndex + 1);
        up->Child->GoFirst();
        TIndexPage* child = up->Child.get();
        if (child->IsInner()) {
          if (forInsert) SplitIfFull(child);
          page = child->Child.get();
        } else {
          page = child;
        }
        continue;
      }
    }
    if (forInsert) SplitIfFull(page);
    return c;
  }
}

void TIndexFile::GrowRoot() {
  std::unique_ptr<TIndexPage> root = NewPageObject();
  root->TakeNewPage();
  root->Pin();
  const int32_t headerPage = IndexFormat_ == TIndexFormat::ifMdx ? CurrentTagHeaderPage_ : 0;
  AcquirePageLock(headerPage, true);
  HeldHeaderLock = headerPage;
  IdxTagHeader::EncodeRoot(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_), root->PageNumber);
  std::unique_ptr<TIndexPage>& slotRoot = Slots_[static_cast<size_t>(CurrentTag_)].Root;
  TIndexPage* old = slotRoot.get();
  root->SetPosition(0);
  root->SetEntryCount(0);
  root->Child = std::move(slotRoot);
  root->HighBound = 0;
  root->WriteEntry(0, old->KeyAt(0), old->PageNumber);
  slotRoot = std::move(root);
  CurrentRoot_ = slotRoot.get();
  old->SetParent(CurrentRoot_);
  if (IndexFormat_ == TIndexFormat::ifMdx) {
    RequirePageInReach(headerPage);
    StorePage(headerPage, CurrentTagHeader_);
    Slots_[static_cast<size_t>(CurrentTag_)].HeaderDirty = false;
  } else {
    TPagedFile::CommitHeader();
  }
}

void TIndexFile::ReleaseHeaderLock() {
  if (HeldHeaderLock == -1) return;
  ReleasePageLock(HeldHeaderLock);
  HeldHeaderLock = -1;
}

bool TIndexFile::PageInReach(int64_t page) {
  // Pages are written within the change that takes them (a split takes at most one a level), so
  // a page far past the end of the file comes from a damaged counter or link: writing it would
  // fill a gap of any size the file claims.
  const int64_t pendingAtMost = static_cast<int64_t>(2 * IdxFormat::kMaxLevels + 8) * Format_->BlocksPerPage;
  return page <= static_cast<int64_t>(CountRecords()) + pendingAtMost;
}

void TIndexFile::RequirePageInReach(int64_t page) {
  if (!PageInReach(page)) throw EDbfError(::Format(IdxStr::IndexDamaged, FileName().c_str()));
}

int64_t TIndexFile::NextFreeBlock() {
  const int32_t blocks = Format_->BlocksPerPage;
  const bool mdx = IndexFormat_ == TIndexFormat::ifMdx;
  // .mdx: never inside the file header.
  const int64_t stored = mdx ? IdxMdxHeader::Decode(HeaderBuffer(), HeaderEnd()).value_or(TMdxFileHeader{}).FreeBlock
                             : CurrentTagHeader_ != nullptr ? IdxTagHeader::DecodeCounter(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_)) : 0;
  int64_t result = std::max<int64_t>(stored, Format_->FirstFreeBlock);
  // A damaged counter far past the end of the file: new pages go to the end of the file.
  const int64_t end = std::max<int64_t>((static_cast<int64_t>(CountRecords()) + blocks - 1) / blocks * blocks, Format_->FirstFreeBlock);
  if (!PageInReach(result)) result = end;
  // Every page the file holds is in use or reached by nothing; a counter behind the end (a
  // header a killed process did not write, or written by another program) must not hand one of
  // them out again.
  return std::max(result, end);
}

int32_t TIndexFile::TakeNewPage() {
  const bool lockHere = HeldHeaderLock != 0;
  if (lockHere) {
    AcquirePageLock(0, true);
    // Other processes take pages too: the counter is read from the file under the lock.
    if (UsesLocks()) LoadHeader();
  }
  struct Unlock {
    TIndexFile* file;
    bool on;
    ~Unlock() {
      if (on) file->ReleasePageLock(0);
    }
  } unlock{this, lockHere};
  const int32_t blocks = Format_->BlocksPerPage;
  const int64_t result = NextFreeBlock();
  if (result > std::numeric_limits<int32_t>::max() - 2 * blocks) throw EDbfError(::Format(IdxStr::IndexFileFull, FileName().c_str()));
  if (IndexFormat_ == TIndexFormat::ifMdx) {
    IdxMdxHeader::EncodeFreeBlock(HeaderBuffer(), HeaderEnd(), static_cast<uint32_t>(result + blocks));
    TPagedFile::CommitHeader();
  }
  if (CurrentTagHeader_ != nullptr) {
    const uint32_t counter = IndexFormat_ == TIndexFormat::ifMdx ? IdxTagHeader::DecodeCounter(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_))
                                                                 : static_cast<uint32_t>(result);
    IdxTagHeader::EncodeCounter(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_), counter + static_cast<uint32_t>(blocks));
    CommitHeader();
  }
  return static_cast<int32_t>(result);
}

// --- the current tag as a tree -------------------------------------------------------------

namespace {
constexpr size_t kPageCopies = 64;
}  // namespace

bool TIndexFile::TTagPages::ReadPage(int32_t n, uint8_t* page) {
  if (n <= 0 || n >= File_.CountRecords()) return false;
  const size_t size = static_cast<size_t>(File_.Format_->PageSize);
  const uint64_t stamp = File_.Tree_ ? File_.Tree_->Changes() : 0;
  if (stamp != Stamp_) {
    Copies_.clear();
    Stamp_ = stamp;
  }
  for (const auto& [number, bytes] : Copies_) {
    if (number == n && bytes.size() == size) {
      std::memcpy(page, bytes.data(), size);
      return true;
    }
  }
  File_.FetchPage(n, page);
  if (Copies_.size() >= kPageCopies) Copies_.erase(Copies_.begin());
  Copies_.emplace_back(n, std::vector<uint8_t>(page, page + size));
  return true;
}

void TIndexFile::TTagPages::WritePage(int32_t n, const uint8_t* page) {
  if (n <= 0) return;
  File_.RequirePageInReach(n);
  File_.StorePage(n, page);
  Copies_.clear();
}

int32_t TIndexFile::TTagPages::TakePage() { return File_.TakeNewPage(); }

int32_t TIndexFile::TTagPages::Root() {
  return File_.CurrentTagHeader_ != nullptr ? static_cast<int32_t>(GetLE32(File_.CurrentTagHeader_ + TagHeader::kRoot)) : 0;
}

void TIndexFile::TTagPages::SetRoot(int32_t n) {
  if (File_.CurrentTagHeader_ == nullptr) RaiseAssertion();
  PutLE32(File_.CurrentTagHeader_ + TagHeader::kRoot, static_cast<uint32_t>(n));
  File_.CommitHeader();
}

int64_t TIndexFile::TTagPages::PageBound() { return static_cast<int64_t>(File_.CountRecords()) + 1; }

void TIndexFile::TTagPages::RaiseDamaged() { File_.RaiseDamaged(); }

TIndexTree& TIndexFile::Tree() {
  const TNodeLayout layout = TNodeLayout::Of(IndexFormat_ == TIndexFormat::ifMdx, Key_);
  if (!Tree_) {
    TreePages_ = std::make_unique<TTagPages>(*this);
    TreeOrder_ = std::make_unique<TTagOrder>(*this);
    Tree_ = std::make_unique<TIndexTree>(*TreePages_, layout, *TreeOrder_);
    TreeTag_ = CurrentTag_;
  } else if (TreeTag_ != CurrentTag_ || !(Tree_->Layout() == layout)) {
    Tree_->SetLayout(layout);
    TreeTag_ = CurrentTag_;
  }
  return *Tree_;
}

const uint8_t* TIndexFile::KeyOfRecordNumber(int32_t recNo) {
  RecordBuffer_.assign(static_cast<size_t>(std::max(Table_ != nullptr ? Table_->RecordLength() : 0, 0)), 0);
  if (Table_ != nullptr && recNo >= 1 && !RecordBuffer_.empty()) Table_->FetchPage(recNo, RecordBuffer_.data());
  return ExtractKey(RecordBuffer_.data());
}

// --- positions of the chain -----------------------------------------------------------------

int32_t TIndexFile::CurrentRecord() {
  TIndexPage* leaf = CurrentLeaf();
  return leaf != nullptr ? leaf->RecordInBounds() : -1;
}

int32_t TIndexFile::SequenceNumber() {
  TIndexPage* leaf = CurrentLeaf();
  if (leaf == nullptr || leaf->CurrentIndex < leaf->LowBound) return 0;
  if (leaf->CurrentIndex > leaf->HighBound) return IdxFormat::kAfterLastRecord;
  int64_t sum = 1;
  for (TIndexPage* page = CurrentRoot_; page != nullptr; page = page->Child.get())
    sum += static_cast<int64_t>(std::max(page->CurrentIndex, 0)) * page->Weight;
  return std::min(ClampToInt32(sum), IdxFormat::kAfterLastRecord - 1);
}

int32_t TIndexFile::EstimatedCount() {
  if (CurrentRoot_ == nullptr) return 0;
  return ClampToInt32(CurrentRoot_->Weight * (static_cast<int64_t>(CurrentRoot_->HighBound) + 1));
}

void TIndexFile::GotoRecord(int32_t recNo) {
  if (CurrentRoot_ == nullptr || Table_ == nullptr) return;
  SearchKey = KeyOfRecordNumber(recNo);
  SearchRecord = recNo;
  SearchTree(false);
}

void TIndexFile::GotoSequenceNumber(int32_t number) {
  int64_t v = static_cast<int64_t>(number) - 1;
  for (TIndexPage* page = CurrentRoot_; page != nullptr; page = page->Child.get()) {
    if (page->Weight <= 0) RaiseAssertion();
    const int64_t q = v / page->Weight;
    int64_t r = v % page->Weight;
    if (q > page->HighBound) {
      if (page->Parent != nullptr && page->Parent->GoNext()) {
        page->SetPosition(page->LowBound);
        r = 0;
      } else {
        page->GoLast();
        return;
      }
    } else {
      page->SetPosition(static_cast<int32_t>(std::max<int64_t>(q, -1)));
    }
    v = r;
  }
}

bool TIndexFile::NextEntry() {
  if (CurrentRoot_ == nullptr) return false;
  // When another process removed the entry, the chain already stands on the one after it.
  if (UsesLocks() && !Relocate()) return CurrentLeaf()->RecordInBounds() > 0;
  return CurrentLeaf()->GoNext();
}

bool TIndexFile::PriorEntry() {
  if (CurrentRoot_ == nullptr) return false;
  if (UsesLocks()) Relocate();
  return CurrentLeaf()->GoPrior();
}

void TIndexFile::GotoBeforeFirst() {
  if (CurrentRoot_ == nullptr) return;
  if (UsesLocks()) RefreshFromFile();
  CurrentRoot_->GoFirst();
  TIndexPage* leaf = CurrentLeaf();
  leaf->SetPosition(leaf->CurrentIndex - 1);
}

void TIndexFile::GotoAfterLast() {
  if (CurrentRoot_ == nullptr) return;
  if (UsesLocks()) RefreshFromFile();
  CurrentRoot_->GoLast();
  TIndexPage* leaf = CurrentLeaf();
  leaf->SetPosition(leaf->CurrentIndex + 2);
}

int32_t TIndexFile::CurrentMark() {
  TIndexPage* leaf = CurrentLeaf();
  return leaf != nullptr ? leaf->RecordOfCurrent() : 0;
}

bool TIndexFile::GotoMark(int32_t mark) {
  if (mark == 0) {
    GotoBeforeFirst();
  } else if (mark == IdxFormat::kAfterLastRecord) {
    GotoAfterLast();
  } else {
    TIndexPage* leaf = CurrentLeaf();
    if (leaf == nullptr || leaf->RecordInBounds() != mark || UsesLocks()) GotoRecord(mark);
  }
  return true;
}

bool TIndexFile::Relocate() {
  TIndexPage* leaf = CurrentLeaf();
  if (leaf == nullptr) return true;
  if (leaf->CurrentEntry == BeforeFirstEntry()) {
    GotoBeforeFirst();
    return true;
  }
  if (leaf->CurrentEntry == AfterLastEntry()) {
    GotoAfterLast();
    return true;
  }
  std::memcpy(KeyBuffer_.data(), leaf->KeyOfCurrent(), static_cast<size_t>(Key_.KeyLength));
  SearchKey = KeyBuffer_.data();
  const int32_t record = leaf->RecordInBounds();
  SearchRecord = record;
  if (SearchTreeFor(record, false) == 0 || record <= 0) return true;
  // Another process moved the entry (the record's key changed): the record's present entry.
  GotoRecord(record);
  if (CurrentRecord() == record) return true;
  // Or removed it (a deleted record leaves a distinct tag): the place the entry had.
  SearchKey = KeyBuffer_.data();
  SearchTreeFor(-2, false);
  return false;
}

// --- keys given by the caller -------------------------------------------------------------

const void* TIndexFile::KeyFromValue(const TKeyVariant& value, double& numberPlace, std::string& textPlace) {
  struct Visitor {
    std::string Text;
    double Number = 0;
    void operator()(std::monostate) {}
    void operator()(bool b) {
      Number = b ? 1 : 0;
      Text = b ? "T" : "F";
    }
    void operator()(int64_t i) {
      Number = static_cast<double>(i);
      Text = IntegerText(i);
    }
    void operator()(double d) {
      Number = d;
      Text = GeneralText(d, 15);
    }
    void operator()(const std::string& s) {
      Text = s;
      Number = ParseFloatText(s.data(), static_cast<int32_t>(s.size()));
    }
  } visitor;
  std::visit(visitor, value);
  if (KeyType_ == 'N' || KeyType_ == 'D') {
    if (IndexFormat_ == TIndexFormat::ifNdx || KeyCompare_ == TKeyCompare::kcDouble) {
      numberPlace = visitor.Number;
      textPlace.assign(8, '\0');
      PutLEDouble(reinterpret_cast<uint8_t*>(textPlace.data()), numberPlace);
      return textPlace.data();
    }
    textPlace.assign(kDecimalKeyLength, '\0');
    EncodeDecimalKey(visitor.Number, reinterpret_cast<uint8_t*>(textPlace.data()));
    return textPlace.data();
  }
  textPlace = visitor.Text;
  textPlace.resize(static_cast<size_t>(Key_.KeyLength), ' ');
  return textPlace.c_str();
}

const char* TIndexFile::KeyFromText(const char* text, char* buffer) {
  if (KeyType_ == 'N' || KeyType_ == 'D') {
    // A number given as text becomes the tag's binary key form.
    const double number = ParseFloatText(text, static_cast<int32_t>(std::strlen(text)));
    uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
    if (IndexFormat_ == TIndexFormat::ifNdx || KeyCompare_ == TKeyCompare::kcDouble) PutLEDouble(out, number);
    else EncodeDecimalKey(number, out);
    return buffer;
  }
  const size_t length = std::strlen(text);
  const size_t keyLength = static_cast<size_t>(Key_.KeyLength);
  if (length >= keyLength) return text;
  std::memcpy(buffer, text, length);
  std::memset(buffer + length, ' ', keyLength - length);
  buffer[keyLength] = '\0';
  return buffer;
}

bool TIndexFile::SeekKey(const void* key, int mode) {
  if (CurrentRoot_ == nullptr) return false;
  const int32_t start = SequenceNumber();
  LastSeek_.Set = true;
  LastSeek_.Mode = mode;
  std::memcpy(LastSeek_.Key.data(), key, static_cast<size_t>(Key_.KeyLength));
  SearchRecord = -2;
  SearchKey = static_cast<const uint8_t*>(key);
  const int32_t c = SearchTreeFor(-2, false);
  bool found = false;
  switch (mode) {
    case 0: found = c == 0; break;
    case 1: found = c <= 0; break;
    case 2:
      if (c != 0) {
        found = c < 0;
      } else {
        // Past the run of equal keys. A sound tag holds at most one entry a record; a damaged
        // one whose stepping finds an entry again (shared modes relocate at each step) could
        // make the walk endless, so it is bounded and reported.
        int32_t steps = CountRecords() + 1;
        do {
          if (--steps < 0) throw EDbfError(::Format(IdxStr::IndexDamaged, FileName().c_str()));
          found = NextEntry();
        } while (found && CurrentLeaf()->CompareWithCurrent(static_cast<const uint8_t*>(key)) == 0);
      }
      break;
    default: break;
  }
  if (!found) GotoSequenceNumber(start);
  return found;
}

// --- key ranges ---------------------------------------------------------------------------

void TIndexFile::ClearRange() {
  for (TIndexPage* page = CurrentRoot_; page != nullptr; page = page->Child.get()) {
    page->SetRangeStartPage(0);
    page->SetRangeEndPage(0);
  }
  if (CurrentTag_ >= 0) {
    Slots_[static_cast<size_t>(CurrentTag_)].RangeStart.Set = false;
    Slots_[static_cast<size_t>(CurrentTag_)].RangeEnd.Set = false;
  }
}

void TIndexFile::SetRangeStart() {
  for (TIndexPage* page = CurrentRoot_; page != nullptr; page = page->Child.get()) {
    page->RangeStartIndex = page->CurrentIndex;
    page->SetRangeStartPage(page->PageNumber);
  }
  if (CurrentTag_ >= 0) RememberRangeEnd(Slots_[static_cast<size_t>(CurrentTag_)].RangeStart, 1);
}

void TIndexFile::SetRangeEnd() {
  for (TIndexPage* page = CurrentRoot_; page != nullptr; page = page->Child.get()) {
    page->RangeEndIndex = page->CurrentIndex;
    page->SetRangeEndPage(page->PageNumber);
  }
  if (CurrentTag_ >= 0) RememberRangeEnd(Slots_[static_cast<size_t>(CurrentTag_)].RangeEnd, 2);
}

void TIndexFile::RememberRangeEnd(TRangeEnd& end, int seekMode) {
  end = TRangeEnd();
  if (LastSeek_.Set && LastSeek_.Mode == seekMode) {
    end.Set = end.ByKey = true;
    end.Key = LastSeek_.Key;
    return;
  }
  TIndexPage* leaf = CurrentLeaf();
  if (leaf == nullptr || leaf->OnFixedEntry()) return;
  std::memcpy(end.Key.data(), leaf->KeyOfCurrent(), static_cast<size_t>(Key_.KeyLength));
  end.Record = leaf->RecordOfCurrent();
  end.Set = true;
}

void TIndexFile::RefindRangeStart(const TRangeEnd& start) {
  SearchKey = start.Key.data();
  SearchTreeFor(start.ByKey ? -2 : start.Record, false);
  const TLastSeek seek = LastSeek_;
  SetRangeStart();
  Slots_[static_cast<size_t>(CurrentTag_)].RangeStart = start;
  LastSeek_ = seek;
}

void TIndexFile::RefindRangeEnd(const TRangeEnd& end) {
  const TLastSeek seek = LastSeek_;
  if (end.ByKey) {
    // As the range was set: past the last entry equal to the key, then one step back.
    if (!SeekKey(end.Key.data(), 2)) GotoAfterLast();
    PriorEntry();
  } else {
    SearchKey = end.Key.data();
    if (SearchTreeFor(end.Record, false) != 0) CurrentLeaf()->GoPrior();
  }
  SetRangeEnd();
  Slots_[static_cast<size_t>(CurrentTag_)].RangeEnd = end;
  LastSeek_ = seek;
}
