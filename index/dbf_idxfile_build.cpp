// TIndexFile: making tags and filling them from the table.
//
// A tag is built beside the tree it replaces: the keys of the records that take part are
// sorted in memory (a distinct key held twice is refused before anything is written), the disk
// space of the new tree is taken, every page of it is written past the pages the file holds,
// the new tree is walked and counted, and only then does one header write put it in the old
// tree's place (the tag header; for a new or made-again .mdx tag the file header with its tag
// table). A build that fails gives back what it wrote and leaves the tag as it was; a process
// killed during one leaves the old tree and pages nothing reaches. In the exclusive modes the
// file is compacted afterwards when the old tree's pages became unused.
//
// Which records take part: every written record (a record whose flag says it was never written
// is no record), but in a distinct tag only the live ones, as in maintenance: a deleted record
// does not hold a distinct key against a live one.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_str.h"
#include "expr/dbf_parser.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxfile_check.h"
#include "index/dbf_idxstr.h"
#include "platform/system/collation.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/large_buffer.h"

namespace {

// One key of the build: the first 32 bytes of its sort key as big-endian words (integer order
// is byte order), and its index, which is its record number - 1. Keeping them in the entry
// lets the sort compare without reaching into other memory for all but the longest keys.
constexpr size_t kInlineWords = 4;
struct TSortEntry {
  uint64_t Words[kInlineWords];
  uint32_t Index;
};

uint64_t LoadBigEndian(const uint8_t* bytes) {
  uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  return __builtin_bswap64(v);
}

// Sort keys of one length whose byte order is the key order of the tag (before a descending
// tag's reversal), padded with zeros to whole eight-byte words. A locale key keeps only its
// primary ranks here: keys equal at that level are ordered by the collator itself.
class TSortKeys {
 public:
  TSortKeys(TKeyCompare compare, int32_t keyLength, const TLocaleCollator* collator)
      : Compare_(compare), KeyLength_(keyLength), Collator_(collator) {
    const int32_t length = compare == TKeyCompare::kcDouble ? 8 : compare == TKeyCompare::kcDecimal ? 12 : keyLength;
    Words_ = (length + 7) / 8;
  }
  size_t Size() const { return static_cast<size_t>(Words_) * 8; }

  // False when a locale key has no simple form: the build then compares through the
  // collator's own sort keys.
  bool Make(const uint8_t* key, uint8_t* out) const {
    std::memset(out, 0, Size());
    switch (Compare_) {
      case TKeyCompare::kcBytes: {
        const void* zero = std::memchr(key, 0, static_cast<size_t>(KeyLength_));
        const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - key) : KeyLength_;
        std::memcpy(out, key, n);
        return true;
      }
      case TKeyCompare::kcLocale: return Collator_->SimplePrimaryKey(key, KeyLength_, out);
      case TKeyCompare::kcDouble: {
        const double value = GetLEDouble(key);
        uint64_t bits = 0;
        if (!std::isnan(value)) {
          bits = DoubleBits(value == 0 ? 0.0 : value);
          bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
        }
        for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        return true;
      }
      case TKeyCompare::kcDecimal: {
        bool zero = true;
        for (int i = 2; i < kDecimalKeyLength; ++i) zero = zero && key[i] == 0;
        const bool negative = !zero && (key[1] & 0x80) != 0;
        out[0] = zero ? 1 : negative ? 0 : 2;
        for (int i = 0, o = 1; i < kDecimalKeyLength && !zero; ++i) {
          if (i == 1) continue;
          out[o++] = negative ? static_cast<uint8_t>(~key[i]) : key[i];
        }
        return true;
      }
    }
    return true;
  }

 private:
  TKeyCompare Compare_;
  int32_t KeyLength_;
  const TLocaleCollator* Collator_;
  int32_t Words_;
};

// Sorts `n` entries by their inline words (ascending, or descending when asked), looking at
// bytes from `byte` on (the bytes before it are the same in all of them): a most-significant-
// byte-first radix sort that keeps entries of equal bytes in the order they came. Groups too
// small for another pass, and groups whose inline bytes are all equal when `tieBreak` is set,
// are put in order by `less` (the whole order of the build). `spare` holds `n` entries.
template <typename Less>
void RadixSort(TSortEntry* entries, TSortEntry* spare, size_t n, size_t byte, bool descending, bool tieBreak,
               const Less& less) {
  constexpr size_t kSmallGroup = 32;
  constexpr size_t kInlineBytes = kInlineWords * 8;
  for (; n > kSmallGroup && byte < kInlineBytes; ++byte) {
    const size_t word = byte / 8;
    const int shift = 56 - 8 * static_cast<int>(byte % 8);
    const uint8_t flip = descending ? 0xFF : 0;
    auto digit = [&](const TSortEntry& e) { return static_cast<uint8_t>((e.Words[word] >> shift) ^ flip); };
    size_t counts[256] = {};
    for (size_t i = 0; i < n; ++i) ++counts[digit(entries[i])];
    if (counts[digit(entries[0])] == n) continue;  // one value here: the next byte decides
    size_t starts[256];
    for (size_t d = 0, at = 0; d < 256; ++d) {
      starts[d] = at;
      at += counts[d];
    }
    size_t next[256];
    std::copy(std::begin(starts), std::end(starts), std::begin(next));
    for (size_t i = 0; i < n; ++i) spare[next[digit(entries[i])]++] = entries[i];
    std::copy(spare, spare + n, entries);
    for (size_t d = 0; d < 256; ++d)
      if (counts[d] > 1)
        RadixSort(entries + starts[d], spare + starts[d], counts[d], byte + 1, descending, tieBreak, less);
    return;
  }
  // Small groups are sorted in place; a large one whose inline bytes are all equal is in record
  // order already, which is the whole order unless more than those bytes decides.
  if (n <= kSmallGroup) {
    for (size_t i = 1; i < n; ++i)
      for (size_t j = i; j > 0 && less(entries[j], entries[j - 1]); --j) std::swap(entries[j], entries[j - 1]);
  } else if (tieBreak) {
    std::sort(entries, entries + n, less);
  }
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The number of pages on each level of a tree of `count` entries as WriteSortedTree lays it out,
// from the leaves up to the root (one page; an empty tree is one empty leaf).
std::vector<size_t> TreeLevels(size_t count, int32_t capacity) {
  const size_t perLeaf = static_cast<size_t>(std::max(capacity - 1, 1));
  const size_t perInner = static_cast<size_t>(std::max(capacity - 1, 2));
  std::vector<size_t> levels{std::max<size_t>((count + perLeaf - 1) / perLeaf, 1)};
  while (levels.back() > 1)
    levels.push_back(levels.back() <= perInner ? 1 : (levels.back() + perInner - 1) / perInner);
  return levels;
}

}  // namespace

void TIndexFile::TakeBuildSnapshot(int32_t tag, TBuildSnapshot& snapshot) {
  snapshot.FileHeader.assign(HeaderBuffer(), HeaderBuffer() + HeaderLength());
  snapshot.Tag = tag;
  TTagSlot& slot = Slots_[static_cast<size_t>(tag)];
  snapshot.TagHeader = slot.Header;
  snapshot.Key = slot.Key;
  snapshot.Size = Stream() != nullptr ? Stream()->Size() : 0;
  snapshot.CurrentName = TagName_;
}

void TIndexFile::RollBackBuild(TBuildSnapshot& snapshot) {
  // Nothing the build wrote is reachable from the file's headers: the pages past the old end
  // go again, and the headers in memory become those the file holds.
  TTagSlot& slot = Slots_[static_cast<size_t>(snapshot.Tag)];
  std::memcpy(HeaderBuffer(), snapshot.FileHeader.data(), snapshot.FileHeader.size());
  slot.Header = snapshot.TagHeader;
  slot.Key = snapshot.Key;
  slot.HeaderDirty = false;
  if (snapshot.KeepsParser) slot.Parser = std::move(snapshot.Parser);
  ForgetUnwrittenChanges();
  try {
    if (Stream() != nullptr && Stream()->Size() > snapshot.Size) Stream()->SetSize(snapshot.Size);
    if (UsesLocks()) {
      // Page allocation wrote the file header at once; it gets its former counter back.
      TPagedFile::CommitHeader();
    }
    ReadTags();
    ReselectTag(snapshot.CurrentName);
  } catch (const Exception&) {
    // The failure of the build is the one reported; the file's headers were never changed.
  }
}

void TIndexFile::AfterFailedBuild(TBuildSnapshot& snapshot, bool committed) {
  // Before the commit nothing the build wrote is reachable and it is taken back; after it the
  // file holds the new tag whole, but what memory knows of the tag may be behind: the file
  // takes no changes until it is opened again or rebuilt.
  if (!committed) RollBackBuild(snapshot);
  else Damaged_ = true;
}

void TIndexFile::ForgetUnwrittenChanges() {
  DiscardHeaderChanges();
  for (TTagSlot& slot : Slots_) slot.HeaderDirty = false;
  NoteTreeChanged();
}

void TIndexFile::ReselectTag(const std::string& name) {
  if (TagCount() == 0) return;
  if (IndexFormat_ == TIndexFormat::ifNdx) SelectTag(0);
  else SelectTag(std::max(FindTag(name), 0));
}

// --- making a tag -------------------------------------------------------------------------

void TIndexFile::MakeTag(const std::string& expression, const std::string& name, uint8_t options) {
  if (Table_ != nullptr) Table_->RequireExclusive();
  const bool mdx = IndexFormat_ == TIndexFormat::ifMdx;
  const std::string storedName = UpperCase(name.substr(0, 10));
  if (mdx && (storedName.empty() || storedName.find('\0') != std::string::npos))
    throw EDbfError(::Format(IdxStr::TagNameInvalid, name.c_str()));
  std::unique_ptr<TDbfParser> parser = CompileKeyExpression(expression, (options & ixExpression) != 0);
  char keyType = 0;
  switch (parser->CompiledKind()) {
    case vkInteger:
    case vkSmallInt:
    case vkLargeInt:
    case vkFloat: keyType = 'N'; break;
    case vkString: keyType = 'C'; break;
    default: throw EDbfError(DbfStr::InvalidIndexType);
  }
  const int32_t existing = mdx ? FindTag(storedName) : 0;
  const int32_t t = mdx && existing < 0 ? TagCount() : existing;
  if (t >= MdxHeader::kMaxTags) throw EDbfError(DbfStr::TooManyIndexes);
  const int32_t keyLength = KeyLengthForNewTag(*parser, keyType, expression);

  // Everything before the build is in the file, so that a failed build can read it again.
  WriteModifiedTagHeaders();
  WriteBackHeader();
  // The old tree's pages become unused when a tag is made again, or an .ndx file holding a
  // tree is given a new one.
  const bool replaces = mdx ? existing >= 0 : CountRecords() > 1;
  TBuildSnapshot snapshot;
  TakeBuildSnapshot(t, snapshot);
  snapshot.Parser = std::move(Slots_[static_cast<size_t>(t)].Parser);
  snapshot.KeepsParser = true;
  bool committed = false;
  try {
    PrepareTag(t, name, storedName, expression, keyType, keyLength, options, std::move(parser));
    const int32_t root = BuildTree();
    CommitTree(root, mdx && existing < 0);
    committed = true;
    NoteTreeChanged();
  } catch (...) {
    AfterFailedBuild(snapshot, committed);
    throw;
  }
  SetUpdateScope(false);
  if (replaces) CompactAfterBuild();
  ReselectTag(storedName);
  if (mdx) TagName_ = name;
}

void TIndexFile::PrepareTag(int32_t t, const std::string& name, const std::string& storedName, const std::string& expression,
                            char keyType, int32_t keyLength, TIndexOptions options, std::unique_ptr<TDbfParser> parser) {
  TTagSlot& slot = Slots_[static_cast<size_t>(t)];
  slot.InUse = true;
  slot.HeaderDirty = false;
  slot.Key = NewKeyGeometry(*Format_, keyLength);
  if (IndexFormat_ == TIndexFormat::ifMdx) {
    // The entry is filled in memory; the file gets it with the commit.
    std::fill(slot.Header.begin(), slot.Header.end(), 0);
    uint8_t* entry = TagEntry(t);
    TMdxTagEntry fields;
    fields.Name = storedName;
    fields.KeyIsExpression = (options & ixExpression) != 0;
    fields.KeyType = static_cast<uint8_t>(keyType);
    IdxTagEntry::Encode(fields, entry, entry + TagEntrySize_);
    SwitchTag(t);
    TagName_ = name;
    IdxTagHeader::EncodeCounter(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_),
                                static_cast<uint32_t>(Format_->FileHeaderSize / IdxFormat::kBlockSize));
    const int32_t page = TakeNewPage();
    CurrentTagHeaderPage_ = page;
    IdxTagEntry::EncodeHeaderPage(entry, entry + TagEntrySize_, page);
  } else {
    SwitchTag(0);
  }
  slot.Parser = std::move(parser);
  Key_ = slot.Key;
  KeysEnabled_ = !NoMaintenance_;
  WriteNewTagHeader(expression, keyType, keyLength, options);
}

int32_t TIndexFile::KeyLengthForNewTag(TDbfParser& parser, char keyType, const std::string& expression) {
  if (keyType == 'N') return Format_->NumericKeyLength;
  int32_t length = parser.KeyLength();
  if (parser.IsExpression() && Table_ != nullptr && Table_->RecordLength() > 0) {
    // Measured on a blank record as well: the first record may be missing or hold zero bytes,
    // which would make every key too short.
    std::vector<uint8_t> blank(static_cast<size_t>(Table_->RecordLength()));
    Table_->FillBlankRecord(blank.data());
    const char* key = reinterpret_cast<const char*>(parser.KeyFromRecord(blank.data()));
    length = std::max(length, static_cast<int32_t>(strnlen(key, static_cast<size_t>(parser.ResultCapacity()))));
  }
  if (length > IdxFormat::kMaxKeyLength) throw EDbfError(::Format(IdxStr::KeyTooLong, length));
  if (length <= 0) throw EDbfError(::Format(IdxStr::KeyEmpty, expression.c_str()));
  return length;
}

// --- rebuilding ---------------------------------------------------------------------------

void TIndexFile::RebuildTags(const std::string& tagName) {
  if (!IsOpen_ || TagCount() == 0) return;
  const bool rememberedScope = CurrentTagOnly_;
  const std::string rememberedName = TagName_;
  std::vector<int32_t> tags;
  if (IndexFormat_ == TIndexFormat::ifNdx) {
    tags.push_back(0);
  } else if (!tagName.empty()) {
    const int32_t i = FindTag(tagName);
    if (i < 0) return;
    tags.push_back(i);
  } else {
    for (int32_t i = 0; i < TagCount(); ++i) tags.push_back(i);
  }
  // Every tag is rebuilt, also when an earlier one fails; the first failure is reported.
  std::exception_ptr failure;
  bool unused = false;
  for (int32_t i : tags) {
    try {
      SelectTag(i);
      unused = RebuildCurrentTag() || unused;
    } catch (const Exception&) {
      if (!failure) failure = std::current_exception();
    }
  }
  SetUpdateScope(rememberedScope);
  if (unused) CompactAfterBuild();
  // A file whose every tag was made anew from the table takes changes again.
  if (!failure && static_cast<int32_t>(tags.size()) == TagCount()) Damaged_ = false;
  try {
    ReselectTag(rememberedName);
  } catch (const Exception&) {
    if (!failure) throw;
  }
  if (failure) std::rethrow_exception(failure);
}

void TIndexFile::CompactAfterBuild() {
  // Only where no other process can have the file open: a shared file keeps the unused pages.
  if (Mode() != amMemory && Mode() != amExclusive && Mode() != amExclusiveNew) return;
  const std::string current = TagName_;
  try {
    Compact();
  } catch (const Exception&) {
    // The file is whole without it (old or compacted); the unused pages stay until a later
    // compaction. A file the compaction could not open again is opened here, and what keeps
    // it from opening is the failure reported.
    if (!IsStorageOpen()) {
      OpenStorage();
      ReadTags();
    }
  }
  try {
    ReselectTag(current);
  } catch (const Exception&) {
    // A tag whose key does not compile is reported by its first use.
  }
}

// --- the tree -----------------------------------------------------------------------------

int32_t TIndexFile::BuildTree() {
  if (Key_.KeyLength <= 0) throw EDbfError(::Format(IdxStr::IndexDamaged, FileName().c_str()));
  if (Table_ == nullptr || NoMaintenance_) return WriteSortedTree(0, nullptr, nullptr);
  const int32_t count = Table_->CountRecords();
  const size_t keyLength = static_cast<size_t>(Key_.KeyLength);
  // The keys by record (number - 1) and one sort entry for each record that gets an entry, in
  // record order; large blocks, for they are filled once and each page of them is new.
  TLargeBuffer keys(static_cast<size_t>(count) * keyLength + 1);
  TLargeBuffer entryBlock(static_cast<size_t>(count) * sizeof(TSortEntry));
  TSortEntry* const entries = entryBlock.As<TSortEntry>();
  size_t taken = 0;
  const uint8_t* keyAt = keys.Data();
  auto keyOf = [&](uint32_t k) { return keyAt + static_cast<size_t>(k) * keyLength; };

  // Sort keys of a fixed length where every key has one; otherwise the collator's own keys.
  // The first words of each are kept in its entry; the rest, for long keys, beside.
  const TSortKeys sortKeys(KeyCompare_, Key_.KeyLength, Collator_.get());
  const size_t sortSize = sortKeys.Size();
  const size_t inlineSize = kInlineWords * 8;
  TLargeBuffer tails;
  if (sortSize > inlineSize) tails = TLargeBuffer(static_cast<size_t>(count) * sortSize);
  std::vector<uint8_t> scratch(std::max(sortSize, inlineSize), 0);
  auto fillWords = [&](TSortEntry& e, const uint8_t* from) {
    for (size_t w = 0; w < kInlineWords; ++w) e.Words[w] = LoadBigEndian(from + w * 8);
  };
  bool simple = true;
  // A record no append completed takes part in no tag; a deleted one in no distinct tag.
  ForEachTableRecord([&](int32_t n, const uint8_t* record) {
    if (n > count) return false;  // the blocks hold the records counted above
    if (!DbfRecord::IsWritten(record[0]) || !MayHoldKey(record)) return true;
    const uint32_t k = static_cast<uint32_t>(n - 1);
    uint8_t* key = keys.Data() + static_cast<size_t>(k) * keyLength;
    std::memcpy(key, ExtractKey(record), keyLength);
    TSortEntry& e = entries[taken++];
    e.Index = k;
    if (simple) {
      uint8_t* out = tails.Data() != nullptr ? tails.Data() + static_cast<size_t>(k) * sortSize : scratch.data();
      simple = sortKeys.Make(key, out);
      fillWords(e, out);
    }
    return true;
  });
  std::vector<uint8_t> full;
  std::vector<std::pair<uint32_t, uint32_t>> fullAt;  // offset, length
  if (!simple) {
    tails = TLargeBuffer();
    fullAt.resize(static_cast<size_t>(count));
    for (size_t j = 0; j < taken; ++j) {
      TSortEntry& e = entries[j];
      const size_t at = full.size();
      Collator_->AppendFullSortKey(keyOf(e.Index), Key_.KeyLength, full);
      fullAt[e.Index] = {static_cast<uint32_t>(at), static_cast<uint32_t>(full.size() - at)};
      std::fill(scratch.begin(), scratch.end(), 0);
      std::memcpy(scratch.data(), full.data() + at, std::min(inlineSize, full.size() - at));
      fillWords(e, scratch.data());
    }
  }
  const bool byLocale = simple && KeyCompare_ == TKeyCompare::kcLocale;
  auto keyOrder = [&](const TSortEntry& a, const TSortEntry& b) -> int {
    for (size_t w = 0; w < kInlineWords; ++w)
      if (a.Words[w] != b.Words[w]) return a.Words[w] < b.Words[w] ? -1 : 1;
    if (!simple) {
      const auto [ao, al] = fullAt[a.Index];
      const auto [bo, bl] = fullAt[b.Index];
      const size_t skip = std::min<size_t>({inlineSize, al, bl});
      const int c = std::memcmp(full.data() + ao + skip, full.data() + bo + skip, std::min(al, bl) - skip);
      return c != 0 ? c : (al == bl ? 0 : (al < bl ? -1 : 1));
    }
    if (tails.Data() != nullptr) {
      const uint8_t* x = tails.Data() + static_cast<size_t>(a.Index) * sortSize;
      const uint8_t* y = tails.Data() + static_cast<size_t>(b.Index) * sortSize;
      for (size_t w = inlineSize; w < sortSize; w += 8) {
        const uint64_t u = LoadBigEndian(x + w), v = LoadBigEndian(y + w);
        if (u != v) return u < v ? -1 : 1;
      }
    }
    // Equal at the primary level of a locale: the second and third levels decide.
    if (byLocale) return Collator_->Compare(keyOf(a.Index), Key_.KeyLength, keyOf(b.Index), Key_.KeyLength);
    return 0;
  };
  const bool descending = Descending_;
  auto less = [&](const TSortEntry& a, const TSortEntry& b) {
    int c = keyOrder(a, b);
    if (descending) c = -c;
    return c != 0 ? c < 0 : a.Index < b.Index;
  };
  if (taken > 1) {
    TLargeBuffer spare(taken * sizeof(TSortEntry));
    RadixSort(entries, spare.As<TSortEntry>(), taken, 0, descending, !simple || tails.Data() != nullptr || byLocale, less);
  }

  // Uniqueness: a unique tag keeps the first record of each key; a distinct tag refuses a key
  // that two of its records hold, before anything is written, naming the first record (in
  // record order) whose key an earlier one holds.
  if (Uniqueness_ != TUniqueness::unNone) {
    int32_t violator = 0, holder = 0;
    int32_t groupHolder = 0;  // the record of the first entry of the current group of equal keys
    size_t kept = 0;
    for (size_t i = 0; i < taken; ++i) {
      const int32_t record = static_cast<int32_t>(entries[i].Index) + 1;
      // entries[i - 1] is still the one sorted there: the kept ones move only to places before it.
      if (i > 0 && keyOrder(entries[i - 1], entries[i]) == 0) {
        if (Uniqueness_ == TUniqueness::unDistinct && (violator == 0 || record < violator)) {
          violator = record;
          holder = groupHolder;
        }
        continue;
      }
      groupHolder = record;
      entries[kept++] = entries[i];
    }
    if (violator != 0) RaiseKeyViolationFor(holder, keyOf(static_cast<uint32_t>(violator - 1)));
    taken = kept;
  }
  // The keys are read in key order, which is far from record order: each is asked for from
  // memory a few entries ahead of its use.
  constexpr size_t kAhead = 16;
  const int32_t root = WriteSortedTree(
      taken,
      [&](size_t i) {
        if (i + kAhead < taken) __builtin_prefetch(keyOf(entries[i + kAhead].Index));
        return keyOf(entries[i].Index);
      },
      [&](size_t i) { return static_cast<int32_t>(entries[i].Index) + 1; });
  VerifyTree(root, static_cast<int64_t>(taken));
  return root;
}

void TIndexFile::ForEachTableRecord(const std::function<bool(int32_t, const uint8_t*)>& visit) {
  if (Table_ == nullptr) return;
  const int32_t count = Table_->CountRecords();
  // Records are read some 256 KiB at a time: one copy from the file each.
  const size_t recordLength = static_cast<size_t>(std::max(Table_->RecordLength(), 1));
  const int32_t batchRecords = static_cast<int32_t>(std::max<size_t>(size_t{256} * 1024 / recordLength, 1));
  std::vector<uint8_t> batch(recordLength * static_cast<size_t>(std::min(batchRecords, std::max(count, 1))));
  for (int32_t first = 1; first <= count; first += batchRecords) {
    const int32_t n = std::min(batchRecords, count - first + 1);
    const int32_t want = static_cast<int32_t>(recordLength) * n;
    if (Table_->ReadAt(batch.data(), want, Table_->OffsetOfPage(first)) != want) {
      // Short (the end of a file another process is writing) or held by a lock: record by
      // record, the way single records are read.
      for (int32_t i = 0; i < n; ++i) Table_->FetchPage(first + i, batch.data() + static_cast<size_t>(i) * recordLength);
    }
    for (int32_t i = 0; i < n; ++i)
      if (!visit(first + i, batch.data() + static_cast<size_t>(i) * recordLength)) return;
  }
}

void TIndexFile::VerifyTree(int32_t root, int64_t entries) {
  // The new tree is read back before it takes the old one's place: its pages lie in the file,
  // each is reached once, and its leaves hold every entry written.
  int64_t found = 0;
  if (!CheckTagTree(*this, root, found).empty() || found != entries)
    throw EDbfError(::Format(IdxStr::IndexDamaged, FileName().c_str()));
}

void TIndexFile::CommitTree(int32_t root, bool newEntry) {
  // What was known of the old tree's hidden records goes with it.
  Slots_[static_cast<size_t>(CurrentTag_)].Hidden.reset();
  IdxTagHeader::EncodeRoot(CurrentTagHeader_, TagHeaderEnd(CurrentTagHeader_), root);
  if (IndexFormat_ == TIndexFormat::ifMdx) {
    // The tag header first: for a tag kept in its place this write is the switch. A new or
    // made-again tag becomes the file's with the file header (its tag table) after it.
    WriteTagHeader(CurrentTag_);
    if (newEntry) IdxMdxHeader::EncodeTagCount(HeaderBuffer(), HeaderEnd(), static_cast<uint16_t>(CurrentTag_ + 1));
  }
  // .ndx: the file header is the tag header, and this write is the switch.
  TPagedFile::CommitHeader();
  WriteBackHeader();
}

int32_t TIndexFile::WriteSortedTree(size_t count, const std::function<const uint8_t*(size_t)>& keyOf,
                                    const std::function<int32_t(size_t)>& recordOf) {
  const int32_t capacity = Key_.Capacity;
  const int32_t keyLength = Key_.KeyLength;
  const int32_t entrySize = Key_.EntrySize;
  std::vector<uint8_t> page(static_cast<size_t>(Format_->PageSize));
  uint8_t* const pageEnd = page.data() + page.size();
  auto entryAt = [&](int32_t i) { return page.data() + IdxPage::EntryOffset(*Format_, entrySize, i); };
  // Writes entry i: its links (a leaf's record, an inner page's child) and its key.
  auto setEntry = [&](int32_t i, int32_t record, int32_t child, const uint8_t* key) {
    uint8_t* e = entryAt(i);
    IdxPage::EncodeLinks(*Format_, e, pageEnd, child != 0, {record, child});
    std::memcpy(IdxPage::EntryKey(*Format_, e), key, static_cast<size_t>(keyLength));
  };
  // The disk space of the whole tree is taken first: a full disk stops the build here.
  const std::vector<size_t> levels = TreeLevels(count, capacity);
  int64_t pages = 0;
  for (size_t n : levels) pages += static_cast<int64_t>(n);
  Preallocate((NextFreeBlock() + pages * Format_->BlocksPerPage) * IdxFormat::kBlockSize);

  // One level: the pages (number and last key) its items fill, spread evenly; the last level,
  // one page, is the root. Every page is new.
  struct TNode {
    int32_t Page;
    const uint8_t* LastKey;
  };
  auto spread = [](size_t items, size_t pageIndex, size_t pageCount) {
    const size_t base = items / pageCount, extra = items % pageCount;
    const size_t first = pageIndex * base + std::min(pageIndex, extra);
    return std::make_pair(first, base + (pageIndex < extra ? 1 : 0));
  };
  // Pages that follow each other in the file are written together, a run at a time. A run
  // holds no more pages than a change may have taken and not yet written (PageInReach), so
  // that taking the next page still finds the counter within reach of the file's end.
  constexpr int32_t kRunPages = 2 * IdxFormat::kMaxLevels;
  const size_t pageSize = page.size();
  std::vector<uint8_t> run(pageSize * kRunPages);
  int32_t runFirst = 0, runPages = 0;
  auto flush = [&] {
    if (runPages == 0) return;
    WriteAt(run.data(), static_cast<int32_t>(pageSize) * runPages, OffsetOfPage(runFirst));
    runPages = 0;
  };
  auto store = [&](int32_t number) {
    if (runPages > 0 && (runPages == kRunPages || number != runFirst + runPages * Format_->BlocksPerPage)) flush();
    if (runPages == 0) runFirst = number;
    std::memcpy(run.data() + static_cast<size_t>(runPages) * pageSize, page.data(), pageSize);
    ++runPages;
  };
  std::vector<TNode> level;
  for (size_t l = 0; l < levels[0]; ++l) {
    const auto [first, n] = spread(count, l, levels[0]);
    std::fill(page.begin(), page.end(), 0);
    IdxPage::EncodeCount(page.data(), pageEnd, static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) setEntry(static_cast<int32_t>(i), recordOf(first + i), 0, keyOf(first + i));
    const int32_t number = TakeNewPage();
    store(number);
    level.push_back({number, n > 0 ? keyOf(first + n - 1) : nullptr});
  }
  for (size_t up = 1; up < levels.size(); ++up) {
    std::vector<TNode> upper;
    for (size_t u = 0; u < levels[up]; ++u) {
      const auto [first, n] = spread(level.size(), u, levels[up]);
      std::fill(page.begin(), page.end(), 0);
      IdxPage::EncodeCount(page.data(), pageEnd, static_cast<int32_t>(n - 1));
      for (size_t i = 0; i < n; ++i) setEntry(static_cast<int32_t>(i), 0, level[first + i].Page, level[first + i].LastKey);
      const int32_t number = TakeNewPage();
      store(number);
      upper.push_back({number, level[first + n - 1].LastKey});
    }
    level.swap(upper);
  }
  flush();
  return level.front().Page;
}
