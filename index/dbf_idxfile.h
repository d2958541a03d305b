// TIndexFile: one open index file of a table, a single-tag .ndx file or a multi-tag .mdx file
// (formats in dbf_idxfile_format.h). TLCIDList: the locales the system supports.
//
// TIndexFile owns: per tag slot the tag header buffer (.mdx) and the parser that computes the
// tag's keys; the current tag seen as a tree of pages (TIndexTree over the file's pages, with a
// few page copies). It holds no position: index cursors (dbf_idxcur.h) own theirs, and every
// tree operation takes its key and record number as parameters. It refers to (not owned): the
// table it indexes, which outlives it.
//
// Work is split over five files: this unit (open, close, tags, locale, compaction),
// dbf_idxfile_tree.cpp (the tag's pages for the tree, root and page allocation, keys given by
// callers), dbf_idxfile_keys.cpp (keys of records, maintenance, uniqueness),
// dbf_idxfile_holders.cpp (who holds a key in a unique tag) and dbf_idxfile_build.cpp (making
// and rebuilding tags from the table).
//
// Invariants while open:
//  1. Exactly one tag is current when the file has tags (CurrentTag >= 0), and every page
//     operation uses the current tag's geometry and comparison.
//  2. The keys of every tag are maintained (KeysEnabled()) unless the locale handler asked for
//     no maintenance; they are compiled when a tag is first selected, and the first tag is
//     selected when the file opens, so an open file never goes stale.
//  3. In the shared modes every change of the file runs under the file's update lock (one lock
//     byte beyond the file, held for a whole record change and all its tags), re-reads the tag
//     header before it searches, and writes each page it changes under that page's lock at
//     once; readers take no lock and re-read the tag header and root before they move.
//  4. A change either completes or leaves the file as it was: a record change takes the disk
//     space it may need before it begins (so a full disk refuses it cleanly), and one that
//     fails half way for another reason drops what it did in memory, reads the file again and
//     marks the indexes of the table for rebuild (the table's pending-rebuild note), after which
//     the file refuses further changes. Tags are made and rebuilt beside the old tree and take
//     its place with one header write (dbf_idxfile_build.cpp); new pages never reuse a page
//     the file holds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_context.h"
#include "dbf/dbf_cursor.h"
#include "dbf/dbf_idxlink.h"
#include "dbf/dbf_pgfile.h"
#include "index/dbf_idxfile_format.h"
#include "index/dbf_idxtree.h"
#include "platform/data/db.h"

class TDbfFile;
class TDbfParser;
class TLocaleCollator;

// The locale ids the system supports; one instance per process (SupportedLocales()).
class TLCIDList {
 public:
  void Enumerate();
  bool Contains(uint32_t lcid) const;
  const std::vector<uint32_t>& Items() const { return Items_; }

 private:
  std::vector<uint32_t> Items_;
};
TLCIDList& SupportedLocales();

enum TLocaleError : uint8_t { leNone = 0, leUnknownLocale = 3 };
enum TLocaleSolution : uint8_t { solSkipIndex = 0, solNoMaintenance = 1 };
enum class TIndexFormat : uint8_t { ifNdx, ifMdx };
enum class TUniqueness : uint8_t { unNone = 0, unUnique = 1, unDistinct = 2 };

// How the current tag's keys compare.
enum class TKeyCompare : uint8_t { kcBytes, kcLocale, kcDouble, kcDecimal };

inline constexpr uint32_t kByteWiseLocale = 2563;

class TIndexFile : public TPagedFile, public TAttachedIndex {
 public:
  TIndexFile(TDbfFile* table, std::string fileName);
  ~TIndexFile() override;

  // --- TPagedFile override: marks the current tag header changed (written at once when
  // shared) ---
  void CommitHeader() override;

  // --- TAttachedIndex ---
  void InsertRecordKeys(int32_t recNo, const uint8_t* record) override;
  void UpdateRecordKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) override;
  void DeleteDistinctKeys(int32_t recNo, const uint8_t* record) override;
  void DeleteRecordKeys(int32_t recNo, const uint8_t* record) override;
  void CheckRecordKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) override;
  void HoldUpdates() override;
  void ReleaseUpdates() override;
  void EnterIndexExclusive() override;
  void LeaveIndexExclusive() override;
  std::vector<std::string> TagNames() override;
  void MakeTag(const std::string& expression, const std::string& name, uint8_t options) override;
  void DeleteTag(const std::string& name) override;
  void RebuildTags(const std::string& tagName) override;
  TPagedFile& IndexPagedFile() override { return *this; }
  void ReopenReadOnly() override;
  bool HasTag(const std::string& name) override;
  std::unique_ptr<TVirtualCursor> NewCursor() override;
  int64_t VisitEntries(const TEntryVisit& visit) override;
  std::vector<std::string> CheckAgainstTable() override;

  // --- open and close ---
  void OpenIndexFile();
  void CloseIndexFile();
  void InitializeFile();
  void ReadTags();

  // --- tags ---
  void GetTagNames(std::vector<std::string>& list);
  int32_t FindTag(const std::string& name);
  // Makes the named tag current (any name for an .ndx file); an unknown name changes nothing.
  void SelectTagByName(const std::string& name) override;
  void SelectTag(int32_t i);
  void SwitchTag(int32_t i);
  void ApplyTagFlags();
  void DescribeTag(const std::string& name, TDbfIndexDef& definition) override;
  std::string IndexDisplayName();
  int32_t CurrentKeyLength() override;
  char CurrentKeyType() override;
  uint8_t TableLanguageDriver();
  void RefreshFromFile();
  void WriteTagHeader(int32_t i);
  void WriteModifiedTagHeaders();
  // Rewrites the file without the pages no tag reaches (after a tag was deleted or rebuilt);
  // the old file stays whole until the new one takes its name.
  void Compact();
  int32_t TagCount();
  // The current tag's expression as stored.
  std::string TagExpression();
  // The header of tag i (the file header of an .ndx file).
  uint8_t* TagHeaderOf(int32_t i);
  // Ends of the file header and of a tag header (one page in both formats: the .ndx file
  // header is its tag header), the bounds the codecs are given.
  uint8_t* HeaderEnd() { return HeaderBuffer() + HeaderLength(); }
  uint8_t* TagHeaderEnd(uint8_t* tagHeader) const { return tagHeader + Format_->PageSize; }

  // --- pages of the tree (dbf_idxfile_tree.cpp) ---
  int32_t TakeNewPage();
  // Makes page n the current tag's root: the tag header is written at once, under its lock.
  void SetTagRoot(int32_t n);
  // Whether a page to be written lies near enough to the end of the file; one far past it was
  // named by damage.
  bool PageInReach(int64_t page);
  // Raises "Index file %s is damaged; rebuild it." for a page PageInReach refuses: every write
  // of a page whose number came from the file goes through this first.
  void RequirePageInReach(int64_t page);

  // --- the current tag as a tree (dbf_idxfile_tree.cpp) ---
  // The current tag's tree over this file. Its change counter moves with every change it makes
  // and whenever the tag may have changed otherwise: pages read again from the file (another
  // process, a build, a compaction, a failed change), another tag made current.
  TIndexTree& Tree();
  void NoteTreeChanged();
  // The levels of tag i's tree, counted down its first children (1: the root is a leaf).
  int32_t TagDepth(int32_t i);
  // The current tag's key of record recNo as the table holds it (a blank record's for none);
  // valid until the next extraction.
  const uint8_t* KeyOfRecordNumber(int32_t recNo);
  // Keys given by callers in the current tag's key form.
  const void* KeyFromValue(const TKeyVariant& value, double& numberPlace, std::string& textPlace);
  const char* KeyFromText(const char* text, char* buffer);

  // --- keys and maintenance (dbf_idxfile_keys.cpp) ---
  // The current tag's key of a record image; valid until the next extraction.
  const uint8_t* ExtractKey(const uint8_t* record);
  void SetUpdateScope(bool currentOnly);
  // Who may hold a key of the current tag: in a distinct tag only a live record (a deleted
  // record has no entry there); in the other tags every record. Among records with one key, a
  // unique tag's entry is the lowest-numbered one's (HoldsBefore). The one rule that
  // maintenance, the rebuild and the check follow.
  bool MayHoldKey(const uint8_t* record) const;
  static bool HoldsBefore(int32_t record, int32_t other) { return record < other; }
  // Enters `record` under `key` in the current tag as its uniqueness says (a distinct tag
  // refuses a key another record holds; a unique tag gives the entry to the record that
  // HoldsBefore); nothing when the record may not hold keys here.
  void InsertKey(const uint8_t* key, int32_t record, bool mayHold = true);
  // Removes the entry of `record` under `key`; in a unique tag the key goes to the next record
  // that has it, if any. Nothing when the record could not hold keys here.
  void DeleteKey(const uint8_t* key, int32_t record, bool couldHold = true);
  void UpdateKey(int32_t record, const uint8_t* oldRecord, const uint8_t* newRecord);
  // Fills the current tag anew from every record of the table (beside the old tree, which it
  // replaces when complete); true when the old tree's pages became unused.
  bool RebuildCurrentTag();

  // --- comparison of the current tag: searched key first, entry key second ---
  int CompareKeys(const uint8_t* searched, const uint8_t* entry);
  // A key of the current tag as text: a character key up to its first zero byte, a numeric
  // key as a number.
  std::string KeyText(const uint8_t* key);

  // --- geometry of the current tag ---
  const TIndexGeometry& Format() const { return *Format_; }
  const TKeyGeometry& Key() const { return Key_; }
  TIndexFormat IndexFormat() const { return IndexFormat_; }

  // --- fields ---
  TDbfParser* Parser();  // the current tag's parser; none when no tag is current
  const std::string& TagName() const { return TagName_; }
  int32_t CurrentTagHeaderPage() const { return CurrentTagHeaderPage_; }
  int32_t CurrentTag() const { return CurrentTag_; }
  bool Descending() const { return Descending_; }
  bool KeyIsExpression() const { return KeyIsExpression_; }
  TUniqueness Uniqueness() const { return Uniqueness_; }
  TDbfFile* Table() const { return Table_; }
  bool KeysEnabled() const { return KeysEnabled_; }
  bool IsOpen() const { return IsOpen_; }
  bool CurrentTagOnly() const { return CurrentTagOnly_; }
  bool SkipOpen() const { return SkipOpen_; }
  bool NoMaintenance() const { return NoMaintenance_; }
  uint32_t LocaleId() const { return LocaleId_; }
  TKeyCompare KeyCompare() const { return KeyCompare_; }
  TDbfLocaleErrorEvent OnLocaleError;
  // The locale collator of the file's character keys; none when they compare byte-wise.
  const TLocaleCollator* Collator() const { return Collator_.get(); }

 private:
  using TKeyCopy = std::array<uint8_t, IdxFormat::kKeyBufferSize>;
  // The records of a unique tag that have a key another record holds, by key: what a record
  // that gives up a key it holds looks in for the next holder.
  class THiddenRecords;
  struct THiddenRecordsDeleter {
    void operator()(THiddenRecords* p) const;
  };
  struct TTagSlot {
    bool InUse = false;           // the slot holds a tag of the file
    std::vector<uint8_t> Header;  // .mdx: the tag's header page
    bool HeaderDirty = false;
    // Known only in the exclusive modes (no other process changes the table), from the first
    // time it is needed until the tag is reloaded or emptied or a change fails; none otherwise.
    std::unique_ptr<THiddenRecords, THiddenRecordsDeleter> Hidden;
    std::unique_ptr<TDbfParser> Parser;
    TKeyGeometry Key;
  };
  class TUpdateGuard;
  class TTagPages;
  class TTagOrder;
  friend class TUpdateGuard;

  void SetUpFormat();
  void ChooseLocale();
  void ReportLocaleProblem();
  // Takes tag i's key geometry from its header.
  void LoadTagSlot(int32_t i);
  uint8_t* TagEntry(int32_t i);
  TMdxTagEntry ReadTagEntry(int32_t i);
  TTagHeader CurrentTagHeaderFields();
  void ResetTagSlots();
  void WriteNewTagHeader(const std::string& expression, char keyType, int32_t keyLength, TIndexOptions options);
  void CompileCurrentTag();
  std::unique_ptr<TDbfParser> CompileKeyExpression(const std::string& expression, bool isExpression);
  void CheckCompiledKind();
  // Copies every tag into `image` with new page numbers, from the first block after the file
  // header on, renumbering the headers in memory on the way.
  void BuildCompactImage(TPagedFile& image);
  // After a failed compaction: forgets the renumbered buffers and reloads the tags from the
  // file, whose header becomes `kept` again unless the file was replaced (none).
  void AbandonCompaction(const std::vector<uint8_t>* kept);
  // Copies the subtree of `page` (level `depth` of `path`, made safe as a search reads it) into
  // `target` as page `next` and on (advanced past them); returns its new number.
  int32_t CopyTagTree(TPagedFile& target, TTreePath& path, size_t depth, int32_t page, int32_t& budget, int32_t& next);
  // Puts the compacted image in the place of this file's contents; `replaced` tells, also
  // when it raises, whether the file now holds the image.
  void ReplaceWithImage(TPagedFile& image, bool& replaced);
  std::string TagNameOf(int32_t i);
  // Runs `operation` on the maintained tags (all, or the current one), undoing it on the tags
  // done before when a later one fails.
  // With `takesPages` the change may split pages and takes its disk space first.
  template <class Operation, class Undo>
  void ForMaintainedTags(Operation operation, Undo undo, bool takesPages);
  template <class Operation, class Undo>
  void RunOnMaintainedTags(Operation operation, Undo undo);
  // Whether record changes reach this file's tags now (KeysEnabled, a tag is current).
  bool MaintainsKeys();
  // Inserts (or deletes) the key of one record image in the current tag, as the image may hold.
  void ChangeRecordKey(int32_t recNo, const uint8_t* record, bool insert);
  // Runs `action`(i) on each maintained tag i (all, or the current one), and makes the tag that
  // was current current again.
  template <class Action>
  void ForEachMaintainedTag(Action action);
  // The record that takes a unique tag's key when `leaving` gives it up: the lowest-numbered
  // other record with that key (0: none).
  int32_t NextHolder(const uint8_t* key, int32_t leaving);
  // The current tag's register, filled from the table when not known; `except` is the record
  // being changed, which the change itself files.
  THiddenRecords& HiddenRecords(int32_t except);
  void ForgetHiddenRecords();
  // Files `record` as hidden under `key` in the current tag's register (or takes it out),
  // when the register is known.
  void FileHiddenRecord(const uint8_t* key, int32_t record, bool hidden);
  // Calls `visit`(record number, key) for the written records of the table from the first on,
  // leaving out `except`, until it returns false.
  void ForEachTableKey(int32_t except, const std::function<bool(int32_t, const uint8_t*)>& visit);
  // Calls `visit`(record number, image) for every record of the table from the first on, read
  // in batches, until it returns false (dbf_idxfile_build.cpp).
  void ForEachTableRecord(const std::function<bool(int32_t, const uint8_t*)>& visit);
  // The current tag's tree for a change or a check: in the shared modes the tag header is read
  // again first (another process may have changed the tag since this one last looked), once
  // per tag while the update lock is held, under which no other process changes the file.
  TIndexTree& FreshTree();
  // The file's pages as the tree reads and writes them (made on first use).
  TTagPages& Pages();
  [[noreturn]] void RaiseKeyViolationFor(int32_t holder, const uint8_t* key);
  bool LockForUpdate();
  void UnlockForUpdate();
  // The first block of the next page to take: the counter, but never inside the file, whose
  // pages are all in use or unreachable (dbf_idxfile_tree.cpp).
  int64_t NextFreeBlock();
  // Takes the disk space a record change of the maintained tags may need (a page per level and
  // one for a new root, for each tag) before it begins.
  void PreallocateForChange();
  // After a record change failed half way: see invariant 4.
  void AbandonChange();
  [[noreturn]] void RaiseDamaged();
  // A distinct tag's entry for `holder`, found holding `key` (being inserted), holds it only for
  // a live record whose key it is; one left by a process that died (a deleted record, a number
  // never written, another key) gives way, unless the record is locked by its writer.
  bool EntryGivesWay(int32_t holder, const uint8_t* key);

  // --- making and rebuilding tags (dbf_idxfile_build.cpp) ---
  // What a build changes in memory before its commit: the file header (with the .mdx tag
  // table), one tag slot and the file's length.
  struct TBuildSnapshot {
    std::vector<uint8_t> FileHeader;
    int32_t Tag = -1;
    std::vector<uint8_t> TagHeader;
    TKeyGeometry Key;
    std::unique_ptr<TDbfParser> Parser;  // the tag's parser, when a new one took its place
    bool KeepsParser = false;
    int64_t Size = 0;
    std::string CurrentName;
  };
  void TakeBuildSnapshot(int32_t tag, TBuildSnapshot& snapshot);
  void RollBackBuild(TBuildSnapshot& snapshot);
  // Drops changes made in memory and not written (page buffers, tag and file headers).
  void ForgetUnwrittenChanges();
  void ReselectTag(const std::string& name);
  // Sets up slot t in memory as the new tag: its tag table entry (.mdx, not yet counted), its
  // header and its parser, and makes it current.
  void PrepareTag(int32_t t, const std::string& name, const std::string& storedName, const std::string& expression,
                  char keyType, int32_t keyLength, TIndexOptions options, std::unique_ptr<TDbfParser> parser);
  int32_t KeyLengthForNewTag(TDbfParser& parser, char keyType, const std::string& expression);
  // Writes the current tag's entries from the table as a new tree; returns its root.
  int32_t BuildTree();
  // Raises IndexDamaged unless the tree from `root` is whole and holds `entries` entries.
  void VerifyTree(int32_t root, int64_t entries);
  // Puts the new tree in the current tag's place (and, with `newEntry`, counts the tag).
  void CommitTree(int32_t root, bool newEntry);
  void AfterFailedBuild(TBuildSnapshot& snapshot, bool committed);
  void CompactAfterBuild();
  // Writes `count` entries, in order, as a new tree of new pages; returns its root.
  int32_t WriteSortedTree(size_t count, const std::function<const uint8_t*(size_t)>& keyOf,
                          const std::function<int32_t(size_t)>& recordOf);

  TIndexFormat IndexFormat_ = TIndexFormat::ifNdx;
  const TIndexGeometry* Format_ = &kNdxGeometry;
  std::string TagName_;
  std::array<TTagSlot, MdxHeader::kMaxTags> Slots_;
  uint8_t* CurrentTagHeader_ = nullptr;
  int32_t TagTableOffset_ = MdxHeader::kTagTableBase + MdxTagEntry::kSize;
  int32_t TagEntrySize_ = MdxTagEntry::kSize;
  int32_t CurrentTagHeaderPage_ = 0;
  int32_t CurrentTag_ = -1;
  bool Descending_ = false;
  bool KeyIsExpression_ = false;
  TUniqueness Uniqueness_ = TUniqueness::unNone;
  char KeyType_ = 'C';
  TKeyGeometry Key_;
  TDbfFile* Table_;  // not owned
  bool IsOpen_ = false;
  bool CurrentTagOnly_ = true;
  std::array<uint8_t, IdxFormat::kKeyBufferSize> ExtractedKey_{};
  bool SkipOpen_ = false;
  bool NoMaintenance_ = false;
  uint32_t LocaleId_ = 0;
  TKeyCompare KeyCompare_ = TKeyCompare::kcBytes;
  std::unique_ptr<TLocaleCollator> Collator_;
  int32_t UpdateDepth_ = 0;  // nesting of changes: pages are written when the outermost ends
  int32_t LockDepth_ = 0;    // nesting of holds of the update lock (changes and HoldUpdates)
  bool UpdateLocked_ = false;
  std::vector<uint8_t> RecordBuffer_;  // a record read for positioning or rebuilding
  bool Damaged_ = false;  // a change failed half way: no more changes until a rebuild
  int64_t PreallocatedTo_ = 0;  // the end of the disk space taken ahead for record changes
  bool DistinctOnly_ = false;   // a change reaches the distinct tags only (a record deleted)
  bool KeysEnabled_ = false;    // record changes reach the tags (invariant 2)
  uint64_t FreshTags_ = 0;      // tags read again since the update lock was taken, a bit each
  std::unique_ptr<TTagPages> TreePages_;
  std::unique_ptr<TTagOrder> TreeOrder_;
  std::unique_ptr<TIndexTree> Tree_;
  int32_t TreeTag_ = -1;  // the tag Tree_ was last set up for
};

// The current tag's pages as the tree reads and writes them: the file's pages, with copies of
// the pages last read or written, which hold what the file holds (Forget drops them whenever the
// file's pages may have changed otherwise). In the shared modes each page is written under its
// page lock.
class TIndexFile::TTagPages final : public TTreePageStore {
 public:
  explicit TTagPages(TIndexFile& file) : File_(file) {}
  void Forget() { CopyPage_.fill(0); }
  bool ReadPage(int32_t n, uint8_t* page) override;
  void WritePage(int32_t n, const uint8_t* page) override;
  int32_t TakePage() override;
  int32_t Root() override;
  void SetRoot(int32_t n) override;
  int64_t PageBound() override;
  [[noreturn]] void RaiseDamaged() override;

 private:
  static constexpr size_t kCopies = 64;
  static constexpr size_t kNoCopy = kCopies;
  // The slot holding a copy of page n, kNoCopy for none.
  size_t FindCopy(int32_t n) const;
  uint8_t* CopyBytes(size_t slot) { return Bytes_.data() + slot * PageSize_; }
  // Keeps a copy of page n, in its slot or in the one the oldest copy leaves.
  void KeepCopy(int32_t n, const uint8_t* page);

  TIndexFile& File_;
  std::array<int32_t, kCopies> CopyPage_{};  // the page each slot holds a copy of; 0: none
  std::vector<uint8_t> Bytes_;               // the copies, one page size each
  size_t PageSize_ = 0;
  size_t Hand_ = 0;                          // the slot the next new copy takes
};

// The current tag's comparison (CompareKeys).
class TIndexFile::TTagOrder final : public TTreeKeyOrder {
 public:
  explicit TTagOrder(TIndexFile& file) : File_(file) {}
  int Compare(const uint8_t* searched, const uint8_t* entry) const override { return File_.CompareKeys(searched, entry); }

 private:
  TIndexFile& File_;
};

// Opens an existing index file of a table, or creates it when createIfMissing is set and it is
// missing; none when its locale handler asked to skip it.
std::unique_ptr<TIndexFile> OpenIndexFileFor(TDbfFile& table, const std::string& fileName, TAccessMode mode,
                                             bool createIfMissing, const TDbfLocaleErrorEvent& onLocaleError);

// `context` with this engine as its index opener: tables made with it open their production
// index and attach index files through this engine.
TDbfContext WithIndexEngine(TDbfContext context = {});

// Creates the index of each definition on a table just made (a tag of the production index,
// or an .ndx file for a name with an extension, resolved against `folder`) and fills it. A
// sort field that is not the name of one field is taken as an expression.
void CreateIndexesFromDefs(TDbfFile& table, const std::vector<TDbfIndexDef>& definitions, const std::string& folder);
