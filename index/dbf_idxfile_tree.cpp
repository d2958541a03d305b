// TIndexFile: the current tag as a tree over the file's pages (TTagPages, TTagOrder), page
// allocation, the tag's root, and keys given by callers.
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

// --- pages of the tree ------------------------------------------------------------------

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
  AcquirePageLock(0, true);
  TPageLockHold unlock(*this, 0, true);
  // Other processes take pages too: the counter is read from the file under the lock.
  if (UsesLocks()) LoadHeader();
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
  unlock.Release();
  return static_cast<int32_t>(result);
}

// --- the current tag as a tree -------------------------------------------------------------

void TIndexFile::SetTagRoot(int32_t n) {
  if (CurrentTagHeader_ == nullptr) RaiseAssertion();
  const bool mdx = IndexFormat_ == TIndexFormat::ifMdx;
  const int32_t headerPage = mdx ? CurrentTagHeaderPage_ : 0;
  if (mdx) RequirePageInReach(headerPage);
  AcquirePageLock(headerPage, true);
  TPageLockHold unlock(*this, headerPage, true);
  IdxTagHeader::EncodeRoot(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_), n);
  if (mdx) {
    StorePage(headerPage, CurrentTagHeader_);
    Slots_[static_cast<size_t>(CurrentTag_)].HeaderDirty = false;
  } else {
    TPagedFile::CommitHeader();
  }
  unlock.Release();
}

size_t TIndexFile::TTagPages::FindCopy(int32_t n) const {
  for (size_t slot = 0; slot < kCopies; ++slot)
    if (CopyPage_[slot] == n) return slot;
  return kNoCopy;
}

void TIndexFile::TTagPages::KeepCopy(int32_t n, const uint8_t* page) {
  const size_t size = static_cast<size_t>(File_.Format_->PageSize);
  if (size != PageSize_) {
    // Another format since the copies were made: they go, and the slots take the new size.
    Forget();
    PageSize_ = size;
    Bytes_.assign(kCopies * size, 0);
  }
  size_t slot = FindCopy(n);
  if (slot == kNoCopy) {
    slot = Hand_;
    Hand_ = (Hand_ + 1) % kCopies;
    CopyPage_[slot] = n;
  }
  std::memcpy(CopyBytes(slot), page, size);
}

bool TIndexFile::TTagPages::ReadPage(int32_t n, uint8_t* page) {
  if (n <= 0 || n >= File_.CountRecords()) return false;
  const size_t slot = FindCopy(n);
  if (slot != kNoCopy && PageSize_ == static_cast<size_t>(File_.Format_->PageSize)) {
    std::memcpy(page, CopyBytes(slot), PageSize_);
    return true;
  }
  File_.FetchPage(n, page);
  KeepCopy(n, page);
  return true;
}

void TIndexFile::TTagPages::WritePage(int32_t n, const uint8_t* page) {
  if (n <= 0) File_.RaiseDamaged();
  File_.RequirePageInReach(n);
  // Until the write is done the copy may not say what the file holds.
  const size_t slot = FindCopy(n);
  if (slot != kNoCopy) CopyPage_[slot] = 0;
  File_.AcquirePageLock(n, true);
  TPageLockHold unlock(File_, n, true);
  File_.StorePage(n, page);
  unlock.Release();
  KeepCopy(n, page);
}

int32_t TIndexFile::TTagPages::TakePage() { return File_.TakeNewPage(); }

int32_t TIndexFile::TTagPages::Root() {
  uint8_t* header = File_.CurrentTagHeader_;
  return header != nullptr ? IdxTagHeader::DecodeRoot(header, File_.TagHeaderEnd(header)) : 0;
}

void TIndexFile::TTagPages::SetRoot(int32_t n) { File_.SetTagRoot(n); }

int64_t TIndexFile::TTagPages::PageBound() { return static_cast<int64_t>(File_.CountRecords()) + 1; }

void TIndexFile::TTagPages::RaiseDamaged() { File_.RaiseDamaged(); }

TIndexTree& TIndexFile::Tree() {
  const TNodeLayout layout = TNodeLayout::Of(IndexFormat_ == TIndexFormat::ifMdx, Key_);
  if (!Tree_) {
    TreeOrder_ = std::make_unique<TTagOrder>(*this);
    Tree_ = std::make_unique<TIndexTree>(Pages(), layout, *TreeOrder_);
    TreeTag_ = CurrentTag_;
  } else if (TreeTag_ != CurrentTag_ || !(Tree_->Layout() == layout)) {
    Tree_->SetLayout(layout);
    TreeTag_ = CurrentTag_;
  }
  return *Tree_;
}

TIndexFile::TTagPages& TIndexFile::Pages() {
  if (!TreePages_) TreePages_ = std::make_unique<TTagPages>(*this);
  return *TreePages_;
}

TIndexTree& TIndexFile::FreshTree() {
  static_assert(MdxHeader::kMaxTags <= 64, "a bit per tag");
  const uint64_t tag = CurrentTag_ >= 0 ? uint64_t{1} << CurrentTag_ : 0;
  if (UsesLocks() && (!UpdateLocked_ || (FreshTags_ & tag) == 0)) {
    RefreshFromFile();
    if (UpdateLocked_) FreshTags_ |= tag;
  }
  return Tree();
}

void TIndexFile::NoteTreeChanged() {
  if (Tree_) Tree_->NoteOutsideChange();
  if (TreePages_) TreePages_->Forget();
}

int32_t TIndexFile::TagDepth(int32_t i) {
  if (i < 0 || i >= TagCount()) return 0;
  uint8_t* header = TagHeaderOf(i);
  const TNodeLayout layout = TNodeLayout::Of(IndexFormat_ == TIndexFormat::ifMdx, Slots_[static_cast<size_t>(i)].Key);
  if (layout.PageSize <= 0 || layout.Capacity <= 0) return 1;
  std::vector<uint8_t> bytes(static_cast<size_t>(layout.PageSize));
  int32_t page = IdxTagHeader::DecodeRoot(header, TagHeaderEnd(header));
  int32_t depth = 1;
  // Down the first children, as far as a sound inner page leads (a damaged one ends the walk).
  while (depth < IdxFormat::kMaxLevels && Pages().ReadPage(page, bytes.data())) {
    const TIndexNode node(bytes.data(), layout);
    if (!node.CountFits() || !node.IsInner() || node.Count() + 1 > layout.Capacity) break;
    page = node.Child(0);
    ++depth;
  }
  return depth;
}

const uint8_t* TIndexFile::KeyOfRecordNumber(int32_t recNo) {
  RecordBuffer_.assign(static_cast<size_t>(std::max(Table_ != nullptr ? Table_->RecordLength() : 0, 0)), 0);
  if (Table_ != nullptr && recNo >= 1 && !RecordBuffer_.empty()) Table_->FetchPage(recNo, RecordBuffer_.data());
  return ExtractKey(RecordBuffer_.data());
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
