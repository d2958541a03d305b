// TAttachedIndex: what the table file needs of an index file attached to it.
//
// The index engine implements it; the table file calls it for every key change and when it
// switches to exclusive access, and owns the attached index files through this interface.
// The table engine never includes the index engine's headers.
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
  // Keys of a new record, an edited record (old and new image) and a deleted record.
  virtual void InsertRecordKeys(int32_t recNo, const uint8_t* record) = 0;
  virtual void UpdateRecordKeys(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) = 0;
  virtual void DeleteDistinctKeys(int32_t recNo, const uint8_t* record) = 0;
  virtual void EnterIndexExclusive() = 0;
  virtual void LeaveIndexExclusive() = 0;
  // Names of the tags (or of the file, for a single-tag index) to register with the table.
  virtual std::vector<std::string> TagNames() = 0;
};

// How the table file opens an existing production index; installed by the index engine.
// Returns none when the index refused to open (its locale handler asked to skip it).
using TProductionIndexOpener = std::function<std::unique_ptr<TAttachedIndex>(
    TDbfFile& table, const std::string& fileName, TAccessMode mode, const TDbfLocaleErrorEvent& onLocaleError)>;

void SetProductionIndexOpener(TProductionIndexOpener opener);
const TProductionIndexOpener& ProductionIndexOpener();
