// Writes seed inputs for the table fuzz target into a folder: tables the engine makes at every
// level (memo, autoincrement, lock field, every field type), and any .dbf files given on the
// command line with their .dbt beside them.
//   make_fuzz_seeds OUTDIR [TABLE.dbf ...]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "dbf/dbf_dbffile.h"
#include "fuzz_input.h"
#include "platform/system/memory_stream.h"
#include "platform/system/paths.h"

namespace {

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Save(const std::string& dir, const std::string& name, const std::string& table, const std::string& memo) {
  for (uint8_t flags : {0, 15}) {
    TFuzzInput in{flags, table, memo};
    auto bytes = in.Encode();
    std::ofstream out(dir + "/" + name + "-" + std::to_string(flags), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

void MakeTable(const std::string& dir, const std::string& name, TFileLevel level) {
  std::string path = dir + "/" + name + ".dbf";
  {
    auto table = CreateTableFile(path, amExclusiveNew, level,
                                 {{"NAME", 'C', 12}, {"QTY", 'N', 6},    {"PRICE", 'N', 10, 2}, {"BORN", 'D', 8},
                                  {"OK", 'L', 1},    {"NOTES", 'M', 10}, {"ID", '+', 4},        {"CNT", 'I', 4},
                                  {"AMT", 'O', 8},   {"WHEN", '@', 8},   {"_DBASELOCK", 'C', 16}});
    TDbfFile& t = *table;
    std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
    for (int i = 0; i < 3; ++i) {
      t.FillBlankRecord(record.data());
      t.WriteFieldValue(0, ftString, record.data(), "seed");
      TMemoryStream memo;
      std::string text(static_cast<size_t>(100 + 300 * i), 'm');
      memo.Write(text.data(), static_cast<int32_t>(text.size()));
      int32_t block = 0;
      t.MemoStore()->StoreMemo(block, 0, memo);
      t.WriteFieldValue(5, ftInteger, record.data(), &block);
      t.AppendRecord(record.data());
    }
    t.CommitHeader();
    t.CloseDataFile();
  }
  Save(dir, name, ReadAll(path), ReadAll(ChangeFileExt(path, ".dbt")));
  DeleteFileNamed(path);
  DeleteFileNamed(ChangeFileExt(path, ".dbt"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds OUTDIR [TABLE.dbf ...]\n");
    return 2;
  }
  std::string dir = argv[1];
  MakeTable(dir, "engine3", flDBase3);
  MakeTable(dir, "engine4", flDBase4);
  MakeTable(dir, "engine7", flDBase7);
  for (int i = 2; i < argc; ++i) {
    std::string table = ReadAll(argv[i]);
    if (table.size() > 0xFFFF) continue;
    std::string memo = FindExistingFile(ChangeFileExt(argv[i], ".dbt"));
    Save(dir, ExtractFileName(argv[i]), table, memo.empty() ? std::string() : ReadAll(memo));
  }
  return 0;
}
