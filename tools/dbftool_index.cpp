#include "dbftool_index.h"

#include <cstdio>
#include <memory>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_format.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxfile_check.h"
#include "platform/system/exceptions.h"
#include "platform/system/paths.h"

namespace {

// The table, open in `mode`. An index made under another language driver is opened without
// maintenance, so that it can still be read and checked.
std::unique_ptr<TDbfFile> OpenTableFile(const std::string& name, TAccessMode mode) {
  auto table = std::make_unique<TDbfFile>(name, WithIndexEngine());
  table->SetMode(mode);
  table->OnLocaleError = [](uint8_t&, uint8_t& solution) { solution = solNoMaintenance; };
  table->OpenDataFile();
  if (!table->IsOpen() || table->HeaderLength() == 0) throw Exception("Invalid DBF file: the table has no structure.");
  return table;
}

bool IsIndexFileName(const std::string& name) { return !ExtractFileExt(name).empty(); }

TAttachedIndex* ProductionIndexOf(TDbfFile& table) {
  TAttachedIndex* index = table.ProductionIndex();
  if (index == nullptr) throw Exception("the table has no production index (.mdx)");
  return index;
}

// The index file of a tag name or of an .ndx file name, its tag made current.
TAttachedIndex* IndexFor(TDbfFile& table, const std::string& name) {
  if (IsIndexFileName(name)) {
    table.AttachIndex(name, "", 0, false);
    TAttachedIndex* index = table.IndexFileByName(name);
    if (index == nullptr) throw Exception("cannot open index file " + name);
    return index;
  }
  TAttachedIndex* index = ProductionIndexOf(table);
  if (!index->HasTag(name)) throw Exception("the production index has no tag " + name);
  index->SelectTagByName(name);
  return index;
}

std::string Flags(TIndexOptions options) {
  std::string flags;
  if (options & ixUnique) flags += "unique";
  if (options & ixPrimary) flags += "distinct";
  if (options & ixDescending) flags += flags.empty() ? "descending" : ",descending";
  return flags.empty() ? "-" : flags;
}

}  // namespace

int ShowTags(const std::vector<std::string>& args) {
  auto table = OpenTableFile(args.at(0), amReadOnly);
  TAttachedIndex* index = ProductionIndexOf(*table);
  for (const std::string& tag : index->TagNames()) {
    index->SelectTagByName(tag);
    TDbfIndexDef definition;
    index->DescribeTag(tag, definition);
    const int64_t keys = index->VisitEntries(nullptr);
    std::printf("%s\t%s\t%c\t%d\t%s\t%lld\n", tag.c_str(), definition.SortField.c_str(), index->CurrentKeyType(),
                index->CurrentKeyLength(), Flags(definition.Options).c_str(), static_cast<long long>(keys));
  }
  return 0;
}

int ShowKeys(const std::vector<std::string>& args) {
  auto table = OpenTableFile(args.at(0), amReadOnly);
  TAttachedIndex* index = IndexFor(*table, args.at(1));
  index->VisitEntries([](const std::string& key, int32_t recNo) { std::printf("%s\t%d\n", key.c_str(), recNo); });
  return 0;
}

int MakeIndex(const std::vector<std::string>& args) {
  const std::string& name = args.at(1);
  const std::string& expression = args.at(2);
  TIndexOptions options = 0;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--unique") options |= ixUnique;
    else if (args[i] == "--distinct") options |= ixPrimary;
    else if (args[i] == "--descending") options |= ixDescending;
    else throw Exception("unknown option " + args[i]);
  }
  auto table = OpenTableFile(args.at(0), amExclusive);
  if (table->FindField(expression) == nullptr) options |= ixExpression;
  table->AttachIndex(name, expression, options, true);
  table->CommitHeader();
  table->CloseDataFile();
  return 0;
}

namespace {

// The indexes to look at: the production index and the .ndx files named after the table. A
// production index the table names but that does not open is a problem in itself.
std::vector<TAttachedIndex*> IndexesOf(TDbfFile& table, const std::vector<std::string>& args, int& problems) {
  std::vector<TAttachedIndex*> indexes;
  if (table.HeaderBuffer()[DbfHeader::kMdxFlag] != 0 && table.ProductionIndex() == nullptr) {
    std::printf("production index: the table says it has one, but it could not be opened\n");
    ++problems;
  }
  if (table.ProductionIndex() != nullptr) indexes.push_back(ProductionIndexOf(table));
  for (size_t i = 1; i < args.size(); ++i) indexes.push_back(IndexFor(table, args[i]));
  return indexes;
}

// Prints the findings about the table's records and about each index; with `verbose` also a
// verdict line per index. Returns the number of problems.
int ReportFindings(TDbfFile& table, const std::vector<TAttachedIndex*>& indexes, bool verbose) {
  int problems = 0;
  for (const std::string& f : CheckTableRecords(table)) {
    std::printf("%s\n", f.c_str());
    ++problems;
  }
  for (TAttachedIndex* index : indexes) {
    const std::vector<std::string> findings = index->CheckAgainstTable();
    for (const std::string& f : findings) std::printf("%s\n", f.c_str());
    if (verbose || !findings.empty())
      std::printf("%s: %s\n", index->IndexPagedFile().FileName().c_str(), findings.empty() ? "in line with the table" : "NOT in line with the table");
    problems += static_cast<int>(findings.size());
  }
  return problems;
}

}  // namespace

int Reindex(const std::vector<std::string>& args) {
  auto table = OpenTableFile(args.at(0), amExclusive);
  // Numbers that no append completed become deleted records: they never read as data, and the
  // rebuilt indexes hold no key for them.
  const int32_t mended = table->MarkUnwrittenRecordsDeleted();
  if (mended > 0) std::printf("table: %d records that no append completed are now marked deleted\n", mended);
  if (table->ProductionIndex() != nullptr) table->RebuildIndex(table->ProductionIndex(), "");
  for (size_t i = 1; i < args.size(); ++i) {
    table->AttachIndex(args[i], "", 0, false);
    table->RebuildIndex(table->IndexFileByName(args[i]), "");
  }
  table->CommitHeader();
  // Done only when every index is whole and in line now.
  int problems = 0;
  const std::vector<TAttachedIndex*> indexes = IndexesOf(*table, args, problems);
  problems += ReportFindings(*table, indexes, false);
  table->CloseDataFile();
  return problems == 0 ? 0 : 1;
}

int CheckIndexes(const std::vector<std::string>& args) {
  auto table = OpenTableFile(args.at(0), amReadOnly);
  const uint8_t* h = table->HeaderBuffer();
  const int64_t records = table->CountRecords();
  const int64_t stated = h[DbfHeader::kRecordCount] | (h[DbfHeader::kRecordCount + 1] << 8) |
                         (h[DbfHeader::kRecordCount + 2] << 16) | (static_cast<int64_t>(h[DbfHeader::kRecordCount + 3]) << 24);
  const int64_t size = table->Stream()->Size();
  const int64_t rest = size - table->HeaderLength() - records * table->RecordLength();
  std::printf("table: %lld records, the header says %lld", static_cast<long long>(records), static_cast<long long>(stated));
  if (rest > 1) std::printf("; %lld bytes after the last whole record", static_cast<long long>(rest));
  std::printf("\n");
  int problems = 0;
  const std::vector<TAttachedIndex*> indexes = IndexesOf(*table, args, problems);
  problems += ReportFindings(*table, indexes, true);
  return problems == 0 ? 0 : 1;
}
