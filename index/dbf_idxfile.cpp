// TIndexFile: open, create and close, the locale of character keys, tags, and compaction.
#include "index/dbf_idxfile.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <strings.h>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_filenames.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_str.h"
#include "expr/dbf_parser.h"
#include "index/dbf_idxstr.h"
#include "platform/system/clock.h"
#include "platform/system/collation.h"
#include "platform/system/exceptions.h"
#include "platform/system/file_replace.h"
#include "platform/system/format.h"
#include "platform/system/paths.h"
#include "platform/system/stream_factory.h"

namespace {

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Today's date by the table's clock.
TIndexDate Today(const TDbfFile* table) {
  const TSystemTime now = table ? table->Context().Clock() : LocalNow();
  return {static_cast<uint8_t>((now.Year - 1900) & 0xFF), static_cast<uint8_t>(now.Month),
          static_cast<uint8_t>(now.Day)};
}

}  // namespace

// --- supported locales --------------------------------------------------------------------

void TLCIDList::Enumerate() { Items_ = SupportedLocaleIds(); }

bool TLCIDList::Contains(uint32_t lcid) const { return std::binary_search(Items_.begin(), Items_.end(), lcid); }

TLCIDList& SupportedLocales() {
  static TLCIDList list = [] {
    TLCIDList l;
    l.Enumerate();
    return l;
  }();
  return list;
}

// --- construction -------------------------------------------------------------------------

TIndexFile::TIndexFile(TDbfFile* table, std::string fileName) : TPagedFile(std::move(fileName)), Table_(table) {
  if (table) SetFileSystem(table->SharedFileSystem());  // the table's surroundings are the index's
  SetUpFormat();
  SwitchTag(-1);
}

TIndexFile::~TIndexFile() {
  try {
    CloseIndexFile();
  } catch (const Exception&) {
    // Destructors cannot report; the table closes its indexes first (CloseIndex).
  }
  for (TTagSlot& slot : Slots_) slot.Parser.reset();
}

void TIndexFile::SetUpFormat() {
  IndexFormat_ = HasFileExtension(FileName(), DbfExt::kMdx) ? TIndexFormat::ifMdx : TIndexFormat::ifNdx;
  Format_ = IndexFormat_ == TIndexFormat::ifMdx ? &kMdxGeometry : &kNdxGeometry;
}

// --- open and close -----------------------------------------------------------------------

void TIndexFile::OpenIndexFile() {
  if (IsOpen_) return;
  OpenStorage();
  SetRecordAddressing(false);
  SetSymbolicLocks(false);
  KeysEnabled_ = false;
  CurrentTagHeaderPage_ = 0;
  SkipOpen_ = false;
  NoMaintenance_ = false;
  SetUpFormat();
  ResetTagSlots();
  if (IndexFormat_ == TIndexFormat::ifMdx) {
    SetHeaderLength(MdxHeader::kSize);
    SetRecordLength(kMdxGeometry.PageSize);
    SetPageLength(IdxFormat::kBlockSize);
    for (TTagSlot& slot : Slots_) slot.Header.assign(static_cast<size_t>(kMdxGeometry.PageSize), 0);
  } else {
    SetHeaderLength(kNdxGeometry.FileHeaderSize);
    SetRecordLength(kNdxGeometry.PageSize);
    Slots_[0].InUse = true;
    LocaleId_ = kByteWiseLocale;
    SwitchTag(0);
  }
  if (ModeCreatesFile()) {
    InitializeFile();
  } else {
    // An .ndx file shorter than its header holds no index (a file that is something else, or
    // one whose making never got as far as its header).
    if (IndexFormat_ == TIndexFormat::ifNdx && Stream()->Size() < kNdxGeometry.FileHeaderSize)
      throw EDbfError(::Format(IdxStr::IndexDamaged, FileName().c_str()));
    if (IndexFormat_ == TIndexFormat::ifMdx) ChooseLocale();
    if (!SkipOpen_) ReadTags();
  }
  SetUpdateScope(false);
  IsOpen_ = true;
  if (SkipOpen_) return;
  // Keys are compiled now, so that every record change reaches this file whether or not a tag
  // is ever selected. A key that cannot be compiled is reported by the first change instead.
  if (TagCount() > 0) {
    try {
      SelectTag(0);
    } catch (const Exception&) {
      KeysEnabled_ = !NoMaintenance_;
    }
  }
}

void TIndexFile::CloseIndexFile() {
  if (!IsOpen_) return;
  IsOpen_ = false;
  struct Release {
    TIndexFile* file;
    ~Release() {
      for (TTagSlot& slot : file->Slots_) {
        slot.Parser.reset();
        slot.InUse = false;
      }
      file->CurrentTag_ = -1;
      file->NoteTreeChanged();
    }
  } release{this};
  if (IsStorageOpen() && Mode() != amReadOnly) WriteModifiedTagHeaders();
  CloseStorage();
}

void TIndexFile::ResetTagSlots() {
  for (TTagSlot& slot : Slots_) {
    slot.Parser.reset();
    slot.InUse = false;
    slot.Hidden.reset();
    slot.HeaderDirty = false;
    slot.Key = TKeyGeometry();
  }
  CurrentTag_ = -1;
  NoteTreeChanged();
}

void TIndexFile::InitializeFile() {
  ResizeToRecords(0);
  if (IndexFormat_ == TIndexFormat::ifMdx) {
    std::string name = ExtractFileName(FileName());
    std::string extension = ExtractFileExt(FileName());
    size_t cut = extension.empty() ? std::string::npos : name.find(extension);
    if (cut != std::string::npos) name.resize(cut);
    IdxMdxHeader::EncodeNew(name, TableLanguageDriver(), Today(Table_), HeaderBuffer(), HeaderEnd());
    TPagedFile::CommitHeader();
    ResetTagSlots();
    TagEntrySize_ = MdxTagEntry::kSize;
    TagTableOffset_ = MdxHeader::kTagTableBase + MdxTagEntry::kSize;
    // The same choice as when the file is opened again, so keys keep their order.
    ChooseLocale();
    SwitchTag(-1);
  } else {
    // The tag is written when it is made (MakeTag); until then the header names no tree.
    Slots_[0].InUse = true;
    std::memset(HeaderBuffer(), 0, static_cast<size_t>(kNdxGeometry.FileHeaderSize));
    IdxTagHeader::EncodeCounter(HeaderBuffer(), HeaderEnd(), static_cast<uint32_t>(kNdxGeometry.FirstFreeBlock));
    SwitchTag(0);
  }
}

void TIndexFile::ReadTags() {
  // The file may have been cut or replaced: space taken ahead is taken again when needed.
  PreallocatedTo_ = 0;
  LoadHeader();
  ForgetHiddenRecords();
  NoteTreeChanged();
  if (IndexFormat_ == TIndexFormat::ifMdx) {
    for (TTagSlot& slot : Slots_) {
      slot.HeaderDirty = false;
      slot.Parser.reset();
    }
    TagEntrySize_ = IdxMdxHeader::Decode(HeaderBuffer(), HeaderEnd()).value_or(TMdxFileHeader{}).TagEntrySize;
    TagTableOffset_ = MdxHeader::kTagTableBase + TagEntrySize_;
    const int32_t count = TagCount();
    for (int32_t i = 0; i < count; ++i) {
      TTagSlot& slot = Slots_[static_cast<size_t>(i)];
      const int32_t page = ReadTagEntry(i).HeaderPage;
      std::fill(slot.Header.begin(), slot.Header.end(), 0);
      if (page >= kMdxGeometry.FirstFreeBlock && page < CountRecords()) FetchPage(page, slot.Header.data());
      slot.InUse = true;
      LoadTagSlot(i);
    }
    SwitchTag(-1);
  } else {
    Slots_[0].Parser.reset();
    LoadTagSlot(0);
  }
}

void TIndexFile::LoadTagSlot(int32_t i) {
  TTagSlot& slot = Slots_[static_cast<size_t>(i)];
  uint8_t* h = TagHeaderOf(i);
  const TTagHeader fields = IdxTagHeader::Decode(h, TagHeaderEnd(h)).value_or(TTagHeader{});
  slot.Key = LoadedKeyGeometry(*Format_, fields.KeyLength, fields.EntrySize, fields.Capacity);
  SwitchTag(i);
}

void TIndexFile::ReopenReadOnly() {
  CloseIndexFile();
  SetMode(amReadOnly);
  OpenIndexFile();
}

void TIndexFile::EnterIndexExclusive() {
  const std::string name = TagName_;
  WriteModifiedTagHeaders();
  EnterExclusive();
  ReadTags();
  if (TagCount() > 0) SelectTagByName(IndexFormat_ == TIndexFormat::ifMdx && FindTag(name) < 0 ? TagNameOf(0) : name);
}

void TIndexFile::LeaveIndexExclusive() {
  const std::string name = TagName_;
  WriteModifiedTagHeaders();
  LeaveExclusive();
  ReadTags();
  if (TagCount() > 0) SelectTagByName(IndexFormat_ == TIndexFormat::ifMdx && FindTag(name) < 0 ? TagNameOf(0) : name);
}

// --- locale -------------------------------------------------------------------------------

uint8_t TIndexFile::TableLanguageDriver() {
  if (Table_ == nullptr) return 0;
  if (Table_->Traits().LanguageDriverName) {
    try {
      return ParseLanguageDriverName(Table_->LanguageDriverName());
    } catch (const Exception&) {
      return 0;  // a driver name whose code page is not a number names no driver
    }
  }
  return Table_->LanguageDriverId();
}

void TIndexFile::ChooseLocale() {
  const uint8_t d = TableLanguageDriver();
  const uint8_t h = IdxMdxHeader::Decode(HeaderBuffer(), HeaderEnd()).value_or(TMdxFileHeader{}).LanguageDriver;
  bool problem = false;
  if (d == 0 && Table_ != nullptr && Table_->Traits().NoLanguageDriver) {
    LocaleId_ = h == 0 ? kByteWiseLocale : LanguageDriver(h).Locale;
  } else if (h != 0 && h != d) {
    problem = true;  // the index was made under another language driver
  } else {
    LocaleId_ = LanguageDriver(d).Locale;
  }
  if (LocaleId_ == 0x10000) problem = true;
  if (problem) ReportLocaleProblem();
  Collator_.reset();
  if (LocaleId_ != kByteWiseLocale) Collator_ = std::make_unique<TLocaleCollator>(LocaleId_);
}

void TIndexFile::ReportLocaleProblem() {
  uint8_t error = leUnknownLocale;
  uint8_t solution = solSkipIndex;
  if (OnLocaleError) OnLocaleError(error, solution);
  // Only "no maintenance" opens the file; any other answer leaves it closed, so nothing is
  // ever written in an order its other users do not share.
  if (solution == solNoMaintenance) NoMaintenance_ = true;
  else SkipOpen_ = true;
}

// --- tags ---------------------------------------------------------------------------------

int32_t TIndexFile::TagCount() {
  if (IndexFormat_ == TIndexFormat::ifNdx) return IsStorageOpen() ? 1 : 0;
  const int32_t stored = IdxMdxHeader::Decode(HeaderBuffer(), HeaderEnd()).value_or(TMdxFileHeader{}).TagCount;
  if (TagEntrySize_ < MdxTagEntry::kKeyType + 1 || TagTableOffset_ + TagEntrySize_ > MdxHeader::kSize) return 0;
  const int32_t fits = (MdxHeader::kSize - TagTableOffset_) / TagEntrySize_;
  return std::clamp(stored, 0, std::min(fits, MdxHeader::kMaxTags));
}

uint8_t* TIndexFile::TagEntry(int32_t i) {
  return HeaderBuffer() + TagTableOffset_ + static_cast<size_t>(i) * static_cast<size_t>(TagEntrySize_);
}

TMdxTagEntry TIndexFile::ReadTagEntry(int32_t i) {
  // TagCount keeps every entry it counts inside the file header and long enough to read.
  return IdxTagEntry::Decode(TagEntry(i), TagEntry(i) + TagEntrySize_).value_or(TMdxTagEntry{});
}

TTagHeader TIndexFile::CurrentTagHeaderFields() {
  return IdxTagHeader::Decode(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_)).value_or(TTagHeader{});
}

uint8_t* TIndexFile::TagHeaderOf(int32_t i) {
  if (IndexFormat_ == TIndexFormat::ifNdx) return HeaderBuffer();
  return Slots_[static_cast<size_t>(i)].Header.data();
}

std::string TIndexFile::TagNameOf(int32_t i) {
  return ReadTagEntry(i).Name;
}

std::string TIndexFile::TagExpression() {
  if (CurrentTagHeader_ == nullptr) return std::string();
  return CurrentTagHeaderFields().Expression;
}

void TIndexFile::GetTagNames(std::vector<std::string>& list) {
  if (IndexFormat_ != TIndexFormat::ifMdx) return;
  list.clear();
  for (int32_t i = 0; i < TagCount(); ++i) list.push_back(TagNameOf(i));
}

std::vector<std::string> TIndexFile::TagNames() {
  std::vector<std::string> names;
  GetTagNames(names);
  return names;
}

int32_t TIndexFile::FindTag(const std::string& name) {
  if (IndexFormat_ != TIndexFormat::ifMdx) return -1;
  // Names are stored cut to 10 characters; a longer name finds its tag the same way.
  const std::string wanted = name.substr(0, 10);
  for (int32_t i = 0; i < TagCount(); ++i)
    if (strcasecmp(TagNameOf(i).c_str(), wanted.c_str()) == 0) return i;
  return -1;
}

void TIndexFile::SelectTagByName(const std::string& name) {
  const int32_t i = IndexFormat_ == TIndexFormat::ifMdx ? FindTag(name) : 0;
  if (i >= 0 && i < TagCount()) SelectTag(i);
}

void TIndexFile::SelectTag(int32_t i) {
  if (i < 0 || i >= TagCount()) return;
  if (i != CurrentTag_) SwitchTag(i);
  KeysEnabled_ = !NoMaintenance_;
  CompileCurrentTag();
}

void TIndexFile::SwitchTag(int32_t i) {
  KeysEnabled_ = false;
  if (i < 0 || !Slots_[static_cast<size_t>(i)].InUse) {
    TagName_.clear();
    CurrentTag_ = -1;
    CurrentTagHeader_ = nullptr;
    return;
  }
  TTagSlot& slot = Slots_[static_cast<size_t>(i)];
  CurrentTagHeader_ = TagHeaderOf(i);
  Key_ = slot.Key;
  if (IndexFormat_ == TIndexFormat::ifMdx) {
    TagName_ = TagNameOf(i);
    const TMdxTagEntry entry = ReadTagEntry(i);
    CurrentTagHeaderPage_ = entry.HeaderPage;
    KeyIsExpression_ = entry.KeyIsExpression;
  } else {
    KeyIsExpression_ = true;
  }
  CurrentTag_ = i;
  ApplyTagFlags();
}

void TIndexFile::ApplyTagFlags() {
  if (CurrentTagHeader_ == nullptr) return;
  const TTagHeader fields = CurrentTagHeaderFields();
  uint8_t flags = fields.Flags;
  char type = static_cast<char>(fields.KeyType);
  Uniqueness_ = (flags & TagHeader::kDistinct) ? TUniqueness::unDistinct
                : (flags & TagHeader::kUnique) ? TUniqueness::unUnique
                                                : TUniqueness::unNone;
  if (IndexFormat_ == TIndexFormat::ifNdx && type != 'C' && type != 'N') {
    // An .ndx file of another writer: the key type is the word at 16 (1 numeric), bytes 8-11
    // are not ours (no flags), and byte 23 marks a unique index.
    type = fields.NdxKeyType == 1 ? 'N' : 'C';
    flags = 0;
    Uniqueness_ = fields.Uniqueness == TagHeader::kWrittenUnique ? TUniqueness::unUnique : TUniqueness::unNone;
  }
  Descending_ = (flags & TagHeader::kDescending) != 0;
  KeyType_ = type;
  if (type == 'C' || (type != 'N' && type != 'D' && type != 'F')) {
    KeyCompare_ = (LocaleId_ == kByteWiseLocale || !Collator_) ? TKeyCompare::kcBytes : TKeyCompare::kcLocale;
  } else if (type == 'D' || IndexFormat_ == TIndexFormat::ifNdx) {
    KeyCompare_ = Key_.KeyLength >= 8 ? TKeyCompare::kcDouble : TKeyCompare::kcBytes;
  } else {
    KeyCompare_ = Key_.KeyLength >= kDecimalKeyLength ? TKeyCompare::kcDecimal : TKeyCompare::kcBytes;
  }
}

void TIndexFile::CompileCurrentTag() {
  TTagSlot& slot = Slots_[static_cast<size_t>(CurrentTag_)];
  if (slot.Parser) return;
  slot.Parser = CompileKeyExpression(TagExpression(), KeyIsExpression_);
}

std::unique_ptr<TDbfParser> TIndexFile::CompileKeyExpression(const std::string& expression, bool isExpression) {
  auto parser = std::make_unique<TDbfParser>(Table_);
  // A field name may carry blanks around it; an expression is taken as it is.
  parser->CompileKey(isExpression ? expression : Trimmed(expression), isExpression);
  // A key that the record image alone does not give (the record number, today's date) could
  // not be kept in line, so it is refused.
  if (!parser->KeyDependsOnRecordOnly()) throw EDbfError(::Format(IdxStr::KeyNotOfRecord, expression.c_str()));
  return parser;
}

TDbfParser* TIndexFile::Parser() {
  if (CurrentTag_ < 0) return nullptr;
  if (!Slots_[static_cast<size_t>(CurrentTag_)].Parser) CompileCurrentTag();
  return Slots_[static_cast<size_t>(CurrentTag_)].Parser.get();
}

void TIndexFile::DescribeTag(const std::string& name, TDbfIndexDef& definition) {
  const std::string remembered = TagName_;
  SelectTagByName(name);
  definition.IndexFile = name;
  definition.SortField = TagExpression();
  definition.Options = 0;
  if (Descending_) definition.Options |= ixDescending;
  if (KeyIsExpression_) definition.Options |= ixExpression;
  if (Uniqueness_ == TUniqueness::unUnique) definition.Options |= ixUnique;
  if (Uniqueness_ == TUniqueness::unDistinct) definition.Options |= ixPrimary;
  SelectTagByName(remembered);
}

std::string TIndexFile::IndexDisplayName() {
  return IndexFormat_ == TIndexFormat::ifMdx ? TagName_ : FileName();
}

int32_t TIndexFile::CurrentKeyLength() { return Key_.KeyLength; }
char TIndexFile::CurrentKeyType() { return KeyType_; }

void TIndexFile::RefreshFromFile() {
  if (CurrentTag_ < 0) return;
  if (IndexFormat_ == TIndexFormat::ifMdx) {
    if (CurrentTagHeaderPage_ >= kMdxGeometry.FirstFreeBlock) FetchPage(CurrentTagHeaderPage_, CurrentTagHeader_);
  } else {
    LoadHeader();
    CurrentTagHeader_ = HeaderBuffer();
  }
  // Any page may be another's now.
  NoteTreeChanged();
}

void TIndexFile::CommitHeader() {
  if (IndexFormat_ == TIndexFormat::ifNdx) {
    TPagedFile::CommitHeader();
    return;
  }
  if (CurrentTag_ < 0) return;
  if (UsesLocks()) WriteTagHeader(CurrentTag_);
  else Slots_[static_cast<size_t>(CurrentTag_)].HeaderDirty = true;
}

void TIndexFile::WriteTagHeader(int32_t i) {
  TTagSlot& slot = Slots_[static_cast<size_t>(i)];
  slot.HeaderDirty = false;
  const int32_t page = ReadTagEntry(i).HeaderPage;
  if (page < kMdxGeometry.FirstFreeBlock) return;  // would land in the file header: damaged entry
  RequirePageInReach(page);
  WriteAt(slot.Header.data(), kMdxGeometry.PageSize, static_cast<int64_t>(page) * IdxFormat::kBlockSize);
}

void TIndexFile::WriteModifiedTagHeaders() {
  if (IndexFormat_ != TIndexFormat::ifMdx) return;
  for (int32_t i = 0; i < TagCount(); ++i)
    if (Slots_[static_cast<size_t>(i)].HeaderDirty) WriteTagHeader(i);
}

// --- tag headers and deleting tags --------------------------------------------------------

void TIndexFile::WriteNewTagHeader(const std::string& expression, char keyType, int32_t keyLength,
                                   TIndexOptions options) {
  // Root and counter are the tag's already; every other field is written afresh.
  TTagHeader fields = CurrentTagHeaderFields();
  fields.Flags = (options & ixDescending) ? TagHeader::kDescending : 0;
  if (keyType == 'C') fields.Flags |= TagHeader::kCharacter;
  fields.Uniqueness = 0;
  if (options & ixPrimary) {
    fields.Flags |= TagHeader::kDistinct | TagHeader::kUnique;
    fields.Uniqueness = TagHeader::kWrittenDistinct;
  } else if (options & ixUnique) {
    fields.Flags |= TagHeader::kUnique;
    fields.Uniqueness = TagHeader::kWrittenUnique;
  }
  fields.KeyType = static_cast<uint8_t>(keyType);
  fields.KeyLength = static_cast<uint16_t>(Key_.KeyLength);
  fields.Capacity = static_cast<uint16_t>(Key_.Capacity);
  fields.EntrySize = static_cast<uint16_t>(Key_.EntrySize);
  (void)keyLength;
  fields.Expression = expression;
  fields.NdxKeyType = (IndexFormat_ == TIndexFormat::ifNdx && keyType == 'N') ? 1 : 0;
  IdxTagHeader::Encode(*Format_, fields, CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_));
  CommitHeader();
  ApplyTagFlags();
}

void TIndexFile::DeleteTag(const std::string& name) {
  if (Table_ != nullptr) Table_->RequireExclusive();
  if (IndexFormat_ != TIndexFormat::ifMdx) return;
  const int32_t i = FindTag(name);
  if (i < 0) return;
  const std::string current = TagName_;
  WriteModifiedTagHeaders();
  const int32_t n = TagCount();
  std::memmove(TagEntry(i), TagEntry(i + 1), static_cast<size_t>(n - 1 - i) * static_cast<size_t>(TagEntrySize_));
  std::memset(TagEntry(n - 1), 0, static_cast<size_t>(TagEntrySize_));
  std::rotate(Slots_.begin() + i, Slots_.begin() + i + 1, Slots_.begin() + n);
  for (int32_t k = i; k < n - 1; ++k) Slots_[static_cast<size_t>(k)].HeaderDirty = true;
  Slots_[static_cast<size_t>(n - 1)].HeaderDirty = false;
  Slots_[static_cast<size_t>(n - 1)].Parser.reset();
  IdxMdxHeader::EncodeTagCount(HeaderBuffer(), HeaderEnd(), static_cast<uint16_t>(n - 1));
  TPagedFile::CommitHeader();
  SwitchTag(-1);
  try {
    Compact();
  } catch (...) {
    // The file holds the tags of before or after the compaction: one of them is current again.
    try {
      if (TagCount() > 0) SelectTag(std::max(FindTag(current), 0));
    } catch (const Exception&) {
      // The failure of the compaction is the one reported.
    }
    throw;
  }
  if (TagCount() > 0) SelectTag(std::max(FindTag(current), 0));
}

// --- compaction ---------------------------------------------------------------------------

void TIndexFile::Compact() {
  WriteModifiedTagHeaders();
  // The file header as it stands: the file on disk keeps it (and its page numbers) until the
  // compacted image takes the file's place.
  const int32_t headerSize = Format_->FileHeaderSize;
  const std::vector<uint8_t> kept(HeaderBuffer(), HeaderBuffer() + headerSize);
  TPagedFile image("");
  image.SetFileSystem(SharedFileSystem());
  image.SetMode(amMemory);
  image.SetCreateIfMissing(true);
  image.OpenStorage();
  image.SetRecordAddressing(false);
  image.SetHeaderLength(headerSize);
  image.SetRecordLength(Format_->PageSize);
  image.SetPageLength(IdxFormat::kBlockSize);
  bool replaced = false;
  try {
    BuildCompactImage(image);
    std::memcpy(HeaderBuffer(), kept.data(), kept.size());
    // Written now, so that closing the file for the replacement writes nothing more.
    TPagedFile::CommitHeader();
    WriteBackHeader();
    ReplaceWithImage(image, replaced);
    image.CloseStorage();
    LoadHeader();
    ReadTags();
  } catch (...) {
    AbandonCompaction(replaced ? nullptr : &kept);
    throw;
  }
}

void TIndexFile::BuildCompactImage(TPagedFile& image) {
  // Pages are numbered afresh from the first block after the file header, each tag's header
  // page (.mdx) before its tree.
  const int32_t blocks = Format_->BlocksPerPage;
  int32_t next = Format_->FirstFreeBlock;
  int32_t budget = CountRecords() + 1;  // pages to copy at most: a loop in a damaged tree ends here
  const bool mdx = IndexFormat_ == TIndexFormat::ifMdx;
  for (int32_t i = 0; i < TagCount(); ++i) {
    SwitchTag(i);
    const int32_t first = next;
    if (mdx) {
      CurrentTagHeaderPage_ = next;
      IdxTagEntry::EncodeHeaderPage(TagEntry(i), TagEntry(i) + TagEntrySize_, next);
      next += blocks;
    }
    TTreePath path;
    const int32_t root = CopyTagTree(image, path, 0, IdxTagHeader::DecodeRoot(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_)),
                                     budget, next);
    IdxTagHeader::EncodeRoot(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_), root);
    // .mdx: the tag's counter starts at one page and grows by a page for each page it took;
    // .ndx: it is the file's next free block.
    IdxTagHeader::EncodeCounter(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_),
                                static_cast<uint32_t>(mdx ? blocks + (next - first) : next));
    if (mdx) image.StorePage(CurrentTagHeaderPage_, CurrentTagHeader_);
    Slots_[static_cast<size_t>(i)].HeaderDirty = false;
  }
  if (mdx) IdxMdxHeader::EncodeFreeBlock(HeaderBuffer(), HeaderEnd(), static_cast<uint32_t>(next));
  std::memcpy(image.HeaderBuffer(), HeaderBuffer(), static_cast<size_t>(Format_->FileHeaderSize));
  if (mdx) IdxMdxHeader::EncodeCompactDate(image.HeaderBuffer(), image.HeaderBuffer() + image.HeaderLength(), Today(Table_));
  image.CommitHeader();
}

void TIndexFile::AbandonCompaction(const std::vector<uint8_t>* kept) {
  // Page buffers and tag headers renumbered for the image must never reach the file: everything
  // was written before the compaction began, so the file on disk is whole, old or new.
  for (TTagSlot& slot : Slots_) slot.HeaderDirty = false;
  try {
    if (!IsStorageOpen()) return;
    if (kept != nullptr) {
      std::memcpy(HeaderBuffer(), kept->data(), kept->size());
      TPagedFile::CommitHeader();
    }
    ReadTags();
  } catch (const Exception&) {
    // The failure that ended the compaction is the one reported.
  }
}

int32_t TIndexFile::CopyTagTree(TPagedFile& target, TTreePath& path, size_t depth, int32_t page, int32_t& budget,
                                int32_t& next) {
  if (--budget < 0) throw EDbfError(::Format(IdxStr::IndexDamaged, FileName().c_str()));
  const int32_t newPage = next;
  next += Format_->BlocksPerPage;
  // The page as a search reads it (a damaged one as an empty leaf); the renumbered copy goes to
  // the image only.
  TIndexTree& tree = Tree();
  tree.ReadLevel(path, depth, page);
  std::vector<uint8_t> bytes = path[depth].Bytes;
  const bool inner = path[depth].Inner;
  TIndexNode node(bytes.data(), tree.Layout());
  if (inner) {
    for (int32_t j = 0; j <= node.Count(); ++j) {
      path[depth].Index = j;
      node.SetLinks(j, 0, CopyTagTree(target, path, depth + 1, node.Child(j), budget, next), true);
    }
  }
  target.StorePage(newPage, bytes.data());
  return newPage;
}

void TIndexFile::ReplaceWithImage(TPagedFile& image, bool& replaced) {
  if (Mode() == amMemory) {
    image.CopyMemoryImageTo(*this);
    replaced = true;
    return;
  }
  // The image replaces the file in the one safe way (file_replace.h): a process killed at any
  // moment leaves the old file or the new one, never a half-written one.
  const std::string onDisk = FileSystem().FindFile(StorageFileName());
  std::exception_ptr failure;
  try {
    ReplaceFile(FileSystem(), onDisk.empty() ? StorageFileName() : onDisk, [&](TStream& stream) {
      image.WriteBackHeader();
      stream.CopyAllFrom(*image.Stream());
    }, &replaced);
  } catch (const Exception&) {
    failure = std::current_exception();
  }
  // Not renamed: the object is still open on the old file, which is whole. Renamed: it opens
  // the new one, also when the folder's sync failed after that.
  if (!replaced) std::rethrow_exception(failure);
  const TAccessMode mode = Mode() == amExclusiveNew ? amExclusive : Mode() == amSharedNew ? amShared : Mode();
  CloseStorage();
  SetMode(mode);
  OpenStorage();
  if (failure) std::rethrow_exception(failure);
}

// --- the engine seen from the table -------------------------------------------------------

std::unique_ptr<TIndexFile> OpenIndexFileFor(TDbfFile& table, const std::string& fileName, TAccessMode mode,
                                             bool createIfMissing, const TDbfLocaleErrorEvent& onLocaleError) {
  auto index = std::make_unique<TIndexFile>(&table, fileName);
  index->SetMode(mode);
  index->SetCreateIfMissing(createIfMissing);
  index->SetStageNewFile(table.Staged());  // made with a new table: named with it
  index->OnLocaleError = onLocaleError;
  index->OpenIndexFile();
  if (index->SkipOpen()) return nullptr;
  return index;
}

TDbfContext WithIndexEngine(TDbfContext context) {
  context.IndexOpener = [](TDbfFile& table, const std::string& fileName, TAccessMode mode, bool createIfMissing,
                           const TDbfLocaleErrorEvent& onLocaleError) -> std::unique_ptr<TAttachedIndex> {
    return OpenIndexFileFor(table, fileName, mode, createIfMissing, onLocaleError);
  };
  return context;
}

void CreateIndexesFromDefs(TDbfFile& table, const std::vector<TDbfIndexDef>& definitions, const std::string& folder) {
  for (const TDbfIndexDef& def : definitions) {
    std::string name = def.IndexFile;
    if (!ExtractFileExt(name).empty()) name = ResolveFileName(folder, name);
    TIndexOptions options = def.Options;
    if (table.FindField(Trimmed(def.SortField)) == nullptr) options |= ixExpression;
    table.AttachIndex(name, def.SortField, options, true);
  }
}
