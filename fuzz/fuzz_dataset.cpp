// Fuzz target: a TDbf on a table and memo file from arbitrary bytes (the input format of
// fuzz_input.h). Opens the dataset, walks it both ways reading every field as text and as a
// value, then (as the flags ask) filters, locates, edits, posts, deletes, appends and packs,
// and closes. Errors of the engine and the framework are expected; anything else is a finding.
//
// Flags: 1 shared mode (else exclusive), 2 edit and delete the first record, 4 append,
// 8 pack (exclusive only), 16 show deleted records, 32 filter, 64 locate, 128 walk (and then
// edit, pack) in the order of a tag built on the first field, with a key range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dataset/dbf.h"
#include "fuzz_input.h"
#include "fuzz_scratch.h"
#include "platform/data/errordisplay.h"
#include "platform/data/typed_fields.h"
#include "platform/system/exceptions.h"

namespace {

void ReadFields(TDbf& dbf) {
  for (int32_t k = 0; k < dbf.FieldCount(); ++k) {
    TField& f = dbf.Fields()[k];
    f.AsString();
    f.Value();
    f.IsNull();
  }
}

// Walks forward and back; a bound on the steps keeps a broken walk from running for ever.
void Walk(TDbf& dbf) {
  const int32_t limit = dbf.RecordCount() + 2;
  int32_t steps = 0;
  for (dbf.First(); !dbf.Eof() && steps++ < limit; dbf.Next()) ReadFields(dbf);
  steps = 0;
  for (dbf.Last(); !dbf.Bof() && steps++ < limit; dbf.Prior()) ReadFields(dbf);
}

// Sets every field from text that fits its type; a value a field refuses is expected.
void FillFields(TDbf& dbf) {
  for (int32_t k = 0; k < dbf.FieldCount(); ++k) {
    TField& f = dbf.Fields()[k];
    if (f.ReadOnly) continue;
    const char* text = "fuzz text value";
    switch (f.DataType()) {
      case ftSmallint:
      case ftInteger:
      case ftLargeint: text = "-12"; break;
      case ftFloat:
      case ftCurrency: text = "-2.5"; break;
      case ftBoolean: text = "T"; break;
      case ftDate: text = "2021-07-30"; break;
      case ftDateTime: text = "2021-07-30 10:06:00"; break;
      default: break;
    }
    try {
      f.SetAsString(text);
    } catch (const EDatabaseError&) {
    }
  }
}

void Exercise(const TFuzzInput& in) {
  TDbf dbf;
  dbf.SetFilePath(fuzz_scratch::Folder());
  dbf.SetTableName("t.dbf");
  dbf.SetExclusive((in.Flags & 1) == 0);
  dbf.SetShowDeleted((in.Flags & 16) != 0);
  dbf.Open();
  Walk(dbf);
  if (in.Flags & 32) {
    dbf.OnFilterRecord = [](TDataSet& ds, bool& accept) {
      accept = ds.FieldCount() == 0 || ds.Fields()[0].AsString().size() % 2 == 0;
    };
    dbf.SetFiltered(true);
    Walk(dbf);
  }
  if ((in.Flags & 64) && dbf.FieldCount() > 0) dbf.Locate(dbf.Fields()[0].FieldName(), "a", loPartialKey);
  if ((in.Flags & 128) && dbf.FieldCount() > 0 && (in.Flags & 1) == 0) {
    dbf.DbfFile()->AttachIndex("FZ", dbf.Fields()[0].FieldName(), 0, true);
    dbf.SetIndexName("FZ");
    Walk(dbf);
    dbf.LimitToKeys(std::string("a"), std::string("m"));
    Walk(dbf);
    dbf.LiftRange();
  }
  if ((in.Flags & 2) && !dbf.IsEmpty()) {
    dbf.First();
    dbf.Edit();
    FillFields(dbf);
    dbf.Post();
    dbf.Delete();
  }
  if (in.Flags & 4) {
    dbf.Append();
    FillFields(dbf);
    dbf.Post();
    ReadFields(dbf);
  }
  if (in.Flags & 8) {
    dbf.CompactTable();
    Walk(dbf);
  }
  dbf.Close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_scratch::Make("fuzz_dataset");
  SetErrorDisplay([](const std::exception&) {});  // errors of destructors are expected here too
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzInput in = TFuzzInput::Decode(data, size);
  fuzz_scratch::WriteInput(in);
  try {
    Exercise(in);
  } catch (const Exception&) {
    // Bad input reported as the engine's or the framework's errors is the expected outcome.
  }
  return 0;
}
