// Datasets over tables in a scratch folder, for the dataset tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset/dbf.h"
#include "platform/data/typed_fields.h"
#include "platform/system/exceptions.h"

// A closed dataset on `folder`/`name`, in shared mode unless told otherwise, in `context` when
// one is given (otherwise in a dataset's default surroundings).
inline std::unique_ptr<TDbf> DbfOn(const std::string& folder, const std::string& name, bool exclusive = false,
                                   const std::optional<TDbfContext>& context = std::nullopt) {
  auto dbf = context ? std::make_unique<TDbf>(*context) : std::make_unique<TDbf>();
  dbf->SetFilePath(folder);
  dbf->SetTableName(name);
  dbf->SetExclusive(exclusive);
  return dbf;
}

// Makes `name` in `folder` from (name, letter, size, decimals) rows at `level` and appends the
// rows of texts (field by field, through the text setters; an empty text leaves a field blank).
inline void MakeTableWithRows(const std::string& folder, const std::string& name, const std::vector<TNewField>& fields,
                              const std::vector<std::vector<std::string>>& rows, int32_t level = 4,
                              const std::optional<TDbfContext>& context = std::nullopt) {
  auto dbf = DbfOn(folder, name, true, context);
  TDbfFieldDefs defs;
  for (const TNewField& f : fields) defs.Add(f.Name, f.Letter, f.Size, f.Decimals);
  dbf->SetFormatLevel(level);
  dbf->MakeTableFrom(&defs);
  dbf->Open();
  for (const auto& row : rows) {
    dbf->Append();
    for (size_t k = 0; k < row.size(); ++k)
      if (!row[k].empty()) dbf->Fields()[static_cast<int32_t>(k)].SetAsString(row[k]);
    dbf->Post();
  }
  dbf->Close();
}

// The values of one field over the visible records, in order, separated by commas.
inline std::string Column(TDataSet& ds, const std::string& field) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next()) out += ds.FieldByName(field).AsString() + ",";
  return out;
}

template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
