// Writes seed inputs for the index fuzz target into a folder: tables with .mdx files of every
// key kind (several levels deep) and with .ndx files, made by the engine, and any table and
// index pairs given on the command line.
//   make_index_seeds OUTDIR [TABLE.dbf INDEX.mdx|INDEX.ndx ...]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "dbf/dbf_dbffile.h"
#include "fuzz_input.h"
#include "index/dbf_idxfile.h"
#include "platform/system/paths.h"

namespace {

// A file that cannot be opened yields an empty string rather than an error.
std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Save(const std::string& dir, const std::string& name, const std::string& table, const std::string& index,
          bool ndx) {
  // Flag bits as the index target reads them: 4 edits record 1, 8 appends, 16 rebuilds, 32 deletes
  // the first tag, 1 opens shared. So 0 only reads, 12 appends and edits, 28 also rebuilds, 60
  // also deletes a tag, and 13 does the edits shared, where rebuild and deletion are skipped.
  for (uint8_t flags : {0, 12, 28, 60, 13}) {
    // Bit 2 tells the target to write the index bytes as t.ndx instead of t.mdx; the file name
    // keeps the flags without it.
    TFuzzInput in{static_cast<uint8_t>(flags | (ndx ? 2 : 0)), table, index};
    auto bytes = in.Encode();
    std::ofstream out(dir + "/" + name + "-" + std::to_string(flags), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

void MakeIndexedTable(const std::string& dir, const std::string& name, TFileLevel level, int records) {
  const std::string path = dir + "/" + name + ".dbf";
  {
    auto table = CreateTableFile(path, amExclusiveNew, level, {{"NAME", 'C', 8}, {"QTY", 'N', 6}, {"BORN", 'D', 8}},
                                 WithIndexEngine());
    std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
    for (int i = 0; i < records; ++i) {
      table->FillBlankRecord(record.data());
      // Spread values so keys arrive out of order: for i = 3, NAME is "n10" and QTY is 39 - 100 =
      // -61.
      std::string text = "n" + std::to_string((i * 37) % 101);
      double qty = (i * 13) % 200 - 100;
      int32_t born = 720000 + i * 11;
      table->WriteFieldValue(0, ftString, record.data(), text.c_str());
      table->WriteFieldValue(1, ftFloat, record.data(), &qty);
      table->WriteFieldValue(2, ftDate, record.data(), &born);
      table->AppendRecord(record.data());
    }
    // Bare tag names go into the table's .mdx, while the full .ndx path makes a separate file,
    // which is why both are read back below.
    table->AttachIndex("NAME", "NAME", 0, true);
    table->AttachIndex("QTY", "QTY", ixDescending, true);
    table->AttachIndex("BN", "DTOS(BORN)+NAME", ixExpression | ixUnique, true);
    table->AttachIndex(dir + "/" + name + ".ndx", "QTY", 0, true);
    // Header committed and table closed inside the block, so the files are complete before they
    // are read.
    table->CommitHeader();
    table->CloseDataFile();
  }
  Save(dir, name + "-mdx", ReadAll(path), ReadAll(ChangeFileExt(path, ".mdx")), false);
  Save(dir, name + "-ndx", ReadAll(path), ReadAll(ChangeFileExt(path, ".ndx")), true);
  for (const char* ext : {".dbf", ".mdx", ".ndx"}) DeleteFileNamed(ChangeFileExt(path, ext));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_index_seeds OUTDIR [TABLE.dbf INDEX ...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  MakeIndexedTable(dir, "small3", flDBase3, 20);
  MakeIndexedTable(dir, "deep3", flDBase3, 300);
  MakeIndexedTable(dir, "deep4", flDBase4, 300);
  // Arguments come in table/index pairs; an odd last one is ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string table = ReadAll(argv[i]), index = ReadAll(argv[i + 1]);
    // Encode stores the table length in two bytes, so larger tables are skipped.
    if (table.size() > 0xFFFF) continue;
    // Any extension other than exactly ".mdx" is treated as an .ndx.
    const bool ndx = ExtractFileExt(argv[i + 1]) != ".mdx";
    Save(dir, ExtractFileName(argv[i + 1]), table, index, ndx);
  }
  return 0;
}
