// Writes index files through the engine for Perl's XBase::Index to read back, and prints what
// the engine itself reads from them as JSON: per index the file, the tag (.mdx), the key type
// and every entry in index order as [key bytes in hex, record number].
//
// The table has 3000 records; the .mdx has character, numeric and date-text tags, a descending
// and a unique one, all several levels deep; keys are edited and records deleted after the
// indexes were filled, so pages were split, emptied and rewritten. The .ndx files hold a
// character and a numeric key.
//
//   write_index_files DIR > expected.json
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "index/dbf_idxcur.h"
#include "index/dbf_idxfile.h"
#include "platform/system/clock.h"

namespace {

const std::vector<TNewField> kFields = {{"NAME", 'C', 20}, {"CITY", 'C', 12}, {"QTY", 'N', 8}, {"SCORE", 'N', 10, 2}, {"BORN", 'D', 8}};
const char* const kCities[] = {"Aachen", "Bergen", "Cork", "Dijon", "Essen", "Faro", "Graz", "Hull"};

void Write(TDbfFile& table, uint8_t* record, std::mt19937& random, int i) {
  table.FillBlankRecord(record);
  std::string name = "n" + std::to_string(random() % 900) + (i % 3 == 0 ? " x" : "");
  table.WriteFieldValue(0, ftString, record, name.c_str());
  table.WriteFieldValue(1, ftString, record, kCities[random() % 8]);
  double qty = static_cast<double>(static_cast<int>(random() % 100000) - 50000);
  double score = static_cast<double>(static_cast<int>(random() % 200001) - 100000) / 100.0;
  if (i % 97 == 0) score = -0.25;
  if (i % 101 == 0) score = 0.05;
  int32_t born = 0;
  TryEncodeDate(1940 + static_cast<int>(random() % 70), 1 + static_cast<int>(random() % 12),
                1 + static_cast<int>(random() % 28), born);
  table.WriteFieldValue(2, ftFloat, record, &qty);
  table.WriteFieldValue(3, ftFloat, record, &score);
  table.WriteFieldValue(4, ftDate, record, &born);
}

void PrintIndex(TIndexFile& index, const std::string& file, const std::string& tag, bool& first) {
  if (!tag.empty()) index.SelectTagByName(tag);
  TIndexCursor cursor(&index);
  cursor.ToBeforeFirst();
  std::printf("%s{\"file\": \"%s\", \"tag\": %s, \"type\": \"%c\", \"format\": \"%s\", \"entries\": [", first ? "" : ",\n",
              file.c_str(), tag.empty() ? "null" : ("\"" + tag + "\"").c_str(), index.CurrentKeyType(),
              index.IndexFormat() == TIndexFormat::ifMdx ? "mdx" : "ndx");
  first = false;
  bool firstEntry = true;
  while (cursor.StepForward()) {
    const uint8_t* key = cursor.KeyAtCursor();
    std::string hex;
    char digits[3];
    for (int32_t i = 0; i < index.Key().KeyLength; ++i) {
      std::snprintf(digits, sizeof digits, "%02x", key[i]);
      hex += digits;
    }
    std::printf("%s[\"%s\", %d]", firstEntry ? "" : ", ", hex.c_str(), cursor.RecordAtCursor());
    firstEntry = false;
  }
  std::printf("]}");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_index_files DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  auto table = CreateTableFile(dir + "/people.dbf", amExclusiveNew, flDBase4, kFields, WithIndexEngine());
  struct TTag {
    const char* Name;
    const char* Expression;
    uint8_t Options;
  };
  const TTag tags[] = {{"NAME", "NAME", 0},
                       {"QTY", "QTY", 0},
                       {"SCORE", "SCORE", 0},
                       {"BORNS", "DTOS(BORN)", ixExpression},
                       {"NAMED", "NAME", ixDescending},
                       {"NAMEU", "NAME", ixUnique}};
  std::mt19937 random(42);
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
  // Half the records before the indexes exist (filled by the build), half after.
  for (int i = 0; i < 1500; ++i) {
    Write(*table, record.data(), random, i);
    table->AppendRecord(record.data());
  }
  for (const TTag& t : tags) table->AttachIndex(t.Name, t.Expression, t.Options, true);
  table->AttachIndex(dir + "/name.ndx", "NAME", 0, true);
  table->AttachIndex(dir + "/qty.ndx", "QTY", 0, true);
  for (int i = 1500; i < 3000; ++i) {
    Write(*table, record.data(), random, i);
    table->AppendRecord(record.data());
  }
  for (int k = 0; k < 800; ++k) {
    const int32_t recNo = 1 + static_cast<int32_t>(random() % 3000);
    table->BeginRecordEdit(recNo, record.data());
    if (k % 4 == 0) {
      record[0] = '*';
      table->NotifyRecordDeleted(recNo, record.data());
    } else {
      Write(*table, record.data(), random, k);
    }
    table->CommitRecordEdit(recNo, record.data());
  }
  std::printf("[");
  bool first = true;
  auto* mdx = dynamic_cast<TIndexFile*>(table->ProductionIndex());
  for (const TTag& t : tags) PrintIndex(*mdx, "people.mdx", t.Name, first);
  PrintIndex(*dynamic_cast<TIndexFile*>(table->IndexFileByName(dir + "/name.ndx")), "name.ndx", "", first);
  PrintIndex(*dynamic_cast<TIndexFile*>(table->IndexFileByName(dir + "/qty.ndx")), "qty.ndx", "", first);
  std::printf("]\n");
  table->CommitHeader();
  table->CloseDataFile();
  return 0;
}
