// Building small tables for the table-engine tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "platform/system/memory_stream.h"

// Definitions for WriteStructure from new fields' definitions (name, letter, size, decimals).
inline std::unique_ptr<TDbfFieldDefs> MakeDefs(const std::vector<TNewField>& fields) {
  auto defs = std::make_unique<TDbfFieldDefs>();
  for (const TNewField& f : fields) defs->Add(f.Name, f.Letter, f.Size, f.Decimals);
  return defs;
}

// Creates `name` as a new table of `level` with the given fields and leaves it open in
// amExclusiveNew.
inline std::unique_ptr<TDbfFile> CreateTable(const std::string& name, TFileLevel level,
                                             const std::vector<TNewField>& fields, TDbfContext context = {}) {
  return CreateTableFile(name, amExclusiveNew, level, fields, std::move(context));
}

// Opens an existing table in `mode`.
inline std::unique_ptr<TDbfFile> OpenTable(const std::string& name, TAccessMode mode, TDbfContext context = {}) {
  auto file = std::make_unique<TDbfFile>(name, std::move(context));
  file->SetMode(mode);
  file->OpenDataFile();
  return file;
}

// Appends a record whose text fields hold the given values (in field order; other fields blank).
inline void AppendTexts(TDbfFile& file, const std::vector<std::string>& texts) {
  std::vector<uint8_t> record(static_cast<size_t>(file.RecordLength()));
  file.FillBlankRecord(record.data());
  for (size_t k = 0; k < texts.size(); ++k) file.WriteFieldValue(static_cast<int32_t>(k), ftString, record.data(), texts[k].c_str());
  file.AppendRecord(record.data());
}

// A record of a table whose field 0 is text and field 1 a memo: its deletion flag, the text,
// the memo field's stored text (the block number) and the memo's contents.
struct TMemoRow {
  uint8_t Flag = ' ';
  std::string Name, MemoField, MemoText;
  bool Deleted() const { return Flag == '*'; }
  bool operator==(const TMemoRow&) const = default;
};

inline std::vector<TMemoRow> ReadMemoRows(TDbfFile& t) {
  std::vector<TMemoRow> rows;
  std::vector<uint8_t> record(static_cast<size_t>(t.RecordLength()));
  std::vector<char> text(static_cast<size_t>(t.RecordLength()) + 1);
  for (int32_t n = 1; n <= t.CountRecords(); ++n) {
    t.FetchPage(n, record.data());
    TMemoRow row;
    row.Flag = record[0];
    if (t.ReadFieldValue(0, ftString, text.data(), record.data())) row.Name = text.data();
    if (t.ReadFieldValue(1, ftString, text.data(), record.data())) row.MemoField = text.data();
    int32_t block = 0;
    if (t.ReadFieldValue(1, ftInteger, &block, record.data()) && block > 0 && t.MemoStore()) {
      TMemoryStream memo;
      t.MemoStore()->LoadMemo(block, memo);
      row.MemoText.assign(memo.Bytes().begin(), memo.Bytes().end());
    }
    rows.push_back(row);
  }
  return rows;
}

