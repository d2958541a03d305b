// TAttachedIndex: what the table file needs of an index file attached to it.
//
// The index engine implements it; the table file calls it for every key change, when it
// attaches, builds and rebuilds indexes and when it switches to exclusive access, and owns the
// attached index files through this interface. The table engine never includes the index
// engine's headers: it makes index files through the opener the index engine installs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_common.h"
#include "dbf/dbf_pgfile.h"

class TDbfFile;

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
};

// How the table file opens (or, with createIfMissing, creates) an index file; installed by the
// index engine. Returns none when the index refused to open (its locale handler asked to skip
// it).
using TIndexFileOpener = std::function<std::unique_ptr<TAttachedIndex>(
    TDbfFile& table, const std::string& fileName, TAccessMode mode, bool createIfMissing,
    const TDbfLocaleErrorEvent& onLocaleError)>;

void SetIndexFileOpener(TIndexFileOpener opener);
const TIndexFileOpener& IndexFileOpener();
