// Writes seed inputs for the table fuzz target into a folder: tables the engine makes at every
// level (memo, autoincrement, lock field, every field type; the FoxPro levels with nulls,
// varying fields and .fpt memos), and any .dbf files given on the command line with their .dbt
// or .fpt beside them.
//   make_fuzz_seeds OUTDIR [TABLE.dbf ...]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_foxpro.h"
#include "fuzz_input.h"
#include "platform/system/memory_stream.h"
#include "platform/system/paths.h"

namespace {

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Save(const std::string& dir, const std::string& name, const std::string& table, const std::string& memo) {
  for (uint8_t flags : {0, 15, 31}) {
    TFuzzInput in{flags, table, memo};
    auto bytes = in.Encode();
    std::ofstream out(dir + "/" + name + "-" + std::to_string(flags), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

const std::vector<TNewField> kDBaseFields = {{"NAME", 'C', 12}, {"QTY", 'N', 6},    {"PRICE", 'N', 10, 2}, {"BORN", 'D', 8},
                                              {"OK", 'L', 1},    {"NOTES", 'M', 10}, {"ID", '+', 4},        {"CNT", 'I', 4},
                                              {"AMT", 'O', 8},   {"WHEN", '@', 8},   {"_DBASELOCK", 'C', 16}};

const std::vector<TNewField> kFoxProFields = {
    {"NAME", 'C', 12, 0, FoxPro::kFieldNullable}, {"QTY", 'N', 6},   {"PRICE", 'Y', 8, 4, FoxPro::kFieldNullable},
    {"BORN", 'D', 8},   {"OK", 'L', 1},  {"NOTES", 'M', 4},   {"ID", 'I', 4, 0, FoxPro::kFieldAutoIncrement},
    {"AMT", 'B', 8, 2}, {"WHEN", 'T', 8, 0, FoxPro::kFieldNullable},  {"TAG", 'V', 10, 0, FoxPro::kFieldNullable},
    {"RAW", 'Q', 6},    {"PIC", 'G', 4}};

const std::vector<TNewField> kFoxPro2Fields = {{"NAME", 'C', 12}, {"QTY", 'N', 6}, {"BORN", 'D', 8}, {"NOTES", 'M', 10}};

// Makes the table with three records and memos, saves its seeds and returns its files' bytes.
std::pair<std::string, std::string> MakeTable(const std::string& dir, const std::string& name, TFileLevel level,
                                              const std::vector<TNewField>& fields) {
  std::string path = dir + "/" + name + ".dbf";
  const std::string memoPath = ChangeFileExt(path, level == flFoxPro || level == flVisualFoxPro ? ".fpt" : ".dbt");
  int32_t memoField = 0;
  while (fields[static_cast<size_t>(memoField)].Letter != 'M') ++memoField;
  {
    auto table = CreateTableFile(path, amExclusiveNew, level, fields);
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
      t.WriteFieldValue(memoField, ftInteger, record.data(), &block);
      t.AppendRecord(record.data());
    }
    t.CommitHeader();
    t.CloseDataFile();
  }
  std::pair<std::string, std::string> files(ReadAll(path), ReadAll(memoPath));
  Save(dir, name, files.first, files.second);
  DeleteFileNamed(path);
  DeleteFileNamed(memoPath);
  return files;
}

void PutBE(std::string& bytes, size_t offset, uint32_t value, int size) {
  for (int i = 0; i < size && offset + static_cast<size_t>(i) < bytes.size(); ++i)
    bytes[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * (size - 1 - i)));
}

// Damaged variants of a Visual FoxPro table and its .fpt (64-byte blocks, first memo at block
// 8): block size 0, a memo longer than the file, a block type out of range, a next free block
// pointing into the header, and a table naming a structural .cdx.
void SaveHostileFoxPro(const std::string& dir, const std::pair<std::string, std::string>& files) {
  struct Variant {
    const char* Name;
    size_t Offset;
    uint32_t Value;
    int Size;
  } variants[] = {{"fpt-blocksize0", 6, 0, 2}, {"fpt-length-past-end", 512 + 4, 0x7FFFFFF0u, 4},
                  {"fpt-type-out-of-range", 512, 0xFFFFFFFFu, 4}, {"fpt-next-free-in-header", 0, 1, 4}};
  for (const Variant& v : variants) {
    std::string memo = files.second;
    PutBE(memo, v.Offset, v.Value, v.Size);
    Save(dir, std::string("enginevfp-") + v.Name, files.first, memo);
  }
  std::string table = files.first;
  if (table.size() > FoxPro::kTableFlags) table[FoxPro::kTableFlags] |= static_cast<char>(FoxPro::kTableHasCdx);
  Save(dir, "enginevfp-cdx", table, files.second);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds OUTDIR [TABLE.dbf ...]\n");
    return 2;
  }
  std::string dir = argv[1];
  MakeTable(dir, "engine3", flDBase3, kDBaseFields);
  MakeTable(dir, "engine4", flDBase4, kDBaseFields);
  MakeTable(dir, "engine7", flDBase7, kDBaseFields);
  SaveHostileFoxPro(dir, MakeTable(dir, "enginevfp", flVisualFoxPro, kFoxProFields));
  MakeTable(dir, "enginefox2", flFoxPro, kFoxPro2Fields);
  for (int i = 2; i < argc; ++i) {
    std::string table = ReadAll(argv[i]);
    if (table.size() > 0xFFFF) continue;
    std::string memo = FindExistingFile(ChangeFileExt(argv[i], ".dbt"));
    if (memo.empty()) memo = FindExistingFile(ChangeFileExt(argv[i], ".fpt"));
    Save(dir, ExtractFileName(argv[i]), table, memo.empty() ? std::string() : ReadAll(memo));
  }
  return 0;
}
