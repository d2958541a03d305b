// TIndexFile: what the users of a table (the dataset, the tools) ask of an index file through
// the attached-index interface: tags, the order as a cursor, the entries, the check.
#include "index/dbf_idxcur.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxfile_check.h"
#include "index/dbf_idxfile_text.h"

bool TIndexFile::HasTag(const std::string& name) {
  return IndexFormat_ == TIndexFormat::ifMdx ? FindTag(name) >= 0 : TagCount() > 0;
}

std::unique_ptr<TVirtualCursor> TIndexFile::NewCursor() { return std::make_unique<TIndexCursor>(this); }

int64_t TIndexFile::VisitEntries(const TEntryVisit& visit) {
  TIndexCursor cursor(this);
  const int64_t limit = static_cast<int64_t>(CountRecords() + 1) * (Key().Capacity + 1);
  int64_t n = 0;
  cursor.ToBeforeFirst();
  while (n < limit && cursor.StepForward()) {
    if (visit) visit(KeyDisplayText(*this, cursor.KeyAtCursor()), cursor.RecordAtCursor());
    ++n;
  }
  return n;
}

std::vector<std::string> TIndexFile::CheckAgainstTable() { return CheckIndexFile(*this); }
