// TAttachedIndex: what the table file needs of an index file attached to it.
//
// The index engine implements it; the table file calls it for every key change, when it
// attaches, builds and rebuilds indexes and when it switches to exclusive access, and owns the
// attached index files through this interface. The dataset and the tools reach an index file
// only through it too (its tags, its order as a cursor, its entries and its check). The table
// engine never includes the index engine's headers: it makes index files through the opener of
// its context (dbf_context.h), which the index engine fills in.
//
// TDbfIndexDef: an index definition as the dataset keeps it and the index engine describes a
// tag.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_common.h"
#include "dbf/dbf_pgfile.h"
#include "platform/data/db.h"

class TDbfFile;
class TVirtualCursor;

// An index definition: a tag name or the file name of an .ndx file, the key expression or
// field name, and its options.
class TDbfIndexDef {
 public:
  std::string IndexFile;
  std::string SortField;
  TIndexOptions Options = 0;
  void Assign(const TDbfIndexDef& source) {
    IndexFile = source.IndexFile;
    SortField = source.SortField;
    Options = source.Options;
  }
};

class TAttachedIndex {
 public:
  virtual ~TAttachedIndex() = default;
  // Keys of a new record, an edited record (old and new image) and a deleted record. A failure
  // (a key violation) leaves every tag of this file as it was before the call.
  virtual void InsertRecordKeys(int32_t recNo, const uint8_t* record) = 0;
  virtual void UpdateRecordKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) = 0;
  virtual void DeleteDistinctKeys(int32_t recNo, const uint8_t* record) = 0;
  // Removes the record's own entries from every maintained tag (undoes InsertRecordKeys).
  virtual void DeleteRecordKeys(int32_t recNo, const uint8_t* record) = 0;
  // Raises the key violation that giving the record the keys of `newRecord` (after those of
  // `oldRecord`, none for a new record) would meet, and changes nothing: a table checks every
  // index file first, so that a refused change leaves all of them as they were.
  virtual void CheckRecordKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) = 0;
  // In the shared modes the file's update lock is held from HoldUpdates to the matching
  // ReleaseUpdates (holds nest): a table holds it across a check, the key changes and the
  // write of the record, so that other writers see keys and record together. Waits as long as
  // the paged file's lock wait limit, then raises.
  virtual void HoldUpdates() = 0;
  virtual void ReleaseUpdates() = 0;
  virtual void EnterIndexExclusive() = 0;
  virtual void LeaveIndexExclusive() = 0;
  // Names of the tags to register with the table (none for a single-tag file, which the table
  // registers under the name it was attached with).
  virtual std::vector<std::string> TagNames() = 0;
  // Makes the tag `name` (a multi-tag file; one of that name is replaced) or the file's single
  // tag, filled from all records of the table; the expression is in upper case, `options` a
  // TIndexOptions set. The file keeps its former state until the new tag is complete, and
  // keeps it when making the tag fails.
  virtual void MakeTag(const std::string& expression, const std::string& name, uint8_t options) = 0;
  virtual void DeleteTag(const std::string& name) = 0;
  // Fills the named tag, or every tag when the name is empty, from all records of the table;
  // each tag keeps its former tree until the new one is complete.
  virtual void RebuildTags(const std::string& tagName) = 0;
  virtual TPagedFile& IndexPagedFile() = 0;
  // Closes the file and opens it again read-only.
  virtual void ReopenReadOnly() = 0;

  // --- tags, order and check, for the users of the table ---
  // Whether the file has a tag of that name (a single-tag file answers for its one tag by any
  // name).
  virtual bool HasTag(const std::string& name) = 0;
  // Makes the named tag current (any name for a single-tag file); an unknown name changes
  // nothing.
  virtual void SelectTagByName(const std::string& name) = 0;
  // The named tag's definition (IndexFile is the name, SortField the expression as stored,
  // Options its TIndexOptions); the current tag stays current.
  virtual void DescribeTag(const std::string& name, TDbfIndexDef& definition) = 0;
  // The current tag's key type ('C', 'N' or 'D') and key length in bytes.
  virtual char CurrentKeyType() = 0;
  virtual int32_t CurrentKeyLength() = 0;
  // A cursor over the current tag, in its order; it refers to this file, which outlives it.
  virtual std::unique_ptr<TVirtualCursor> NewCursor() = 0;
  // Steps through the current tag in order and hands `visit` (when set) each entry's key as
  // people read it and its record number; returns the number of entries. A damaged file cannot
  // make the walk endless: it ends after as many steps as the file has room for entries.
  using TEntryVisit = std::function<void(const std::string& key, int32_t recNo)>;
  virtual int64_t VisitEntries(const TEntryVisit& visit) = 0;
  // Checks every tag against the table: the findings, one line each, none when in line.
  virtual std::vector<std::string> CheckAgainstTable() = 0;
};

// How the table file opens (or, with createIfMissing, creates) an index file; the index engine
// provides it (a table's context carries it). Returns none when the index refused to open (its
// locale handler asked to skip it).
using TIndexFileOpener = std::function<std::unique_ptr<TAttachedIndex>(
    TDbfFile& table, const std::string& fileName, TAccessMode mode, bool createIfMissing,
    const TDbfLocaleErrorEvent& onLocaleError)>;
