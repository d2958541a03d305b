// Moving through a dataset and reading its fields allocates nothing once the first record was
// read: a scan costs no allocation per record or per field. This binary counts every
// allocation of the process, so it holds nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "dataset_test_util.h"
#include "dbf/dbf_dbffile.h"
#include "index/dbf_idxcur.h"
#include "index/dbf_idxfile.h"
#include "platform/data/datasource.h"
#include "test_util.h"

namespace {
uint64_t gAllocations = 0;
}  // namespace

// Out of line, so that the compiler does not pair an inlined malloc with a sized delete of the
// library and warn about a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size) { return operator new(size); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(DatasetAllocations, AScanReadingEveryFieldAllocatesNothing) {
  TTempDir dir;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 50; ++i)
    rows.push_back({std::to_string(i), "a name longer than the short-string buffer", "2001-02-03", "T", "12.5"});
  MakeTableWithRows(dir.Path(), "t.dbf",
                    {{"ID", 'N', 10}, {"NAME", 'C', 60}, {"BORN", 'D', 8}, {"OK", 'L', 1}, {"SCORE", 'N', 8, 2}}, rows);
  auto dbf = DbfOn(dir.Path(), "t.dbf", true);
  TDataSource source(dbf.get());  // a control attached, as in the program
  TDataLink link;
  link.SetDataSource(&source);
  dbf->Open();
  auto& name = static_cast<TStringField&>(dbf->FieldByName("NAME"));
  TField& id = dbf->FieldByName("ID");
  TField& born = dbf->FieldByName("BORN");
  TField& ok = dbf->FieldByName("OK");
  TField& score = dbf->FieldByName("SCORE");
  std::string text;
  double sum = 0;
  auto readAll = [&] {
    name.GetValue(text);
    sum += static_cast<double>(id.AsLargeInt() + ok.AsBoolean()) + born.AsDateTime() + score.AsFloat();
  };
  dbf->First();
  readAll();  // the first read sizes the buffers
  const uint64_t before = gAllocations;
  int records = 0;
  for (dbf->First(); !dbf->Eof(); dbf->Next(), ++records) readAll();
  for (dbf->Last(); !dbf->Bof(); dbf->Prior()) readAll();
  EXPECT_EQ(gAllocations - before, 0u);
  EXPECT_EQ(records, 50);
  EXPECT_EQ(text, "a name longer than the short-string buffer");
}

// Seeks through an index cursor allocate nothing once the cursor has been down the tree: neither
// the search nor keeping the place for a seek that finds nothing. (The table is small enough for
// the index file's copies of recently read pages to hold all of its pages.)
TEST(IndexAllocations, SeeksAllocateNothing) {
  TTempDir dir;
  auto table = CreateTableFile(dir / "people.dbf", amExclusiveNew, flDBase3, {{"NAME", 'C', 10}}, WithIndexEngine());
  table->AttachIndex("NAME", "NAME", 0, true);
  constexpr int kPeople = 600;
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordLength()));
  for (int i = 0; i < kPeople; ++i) {
    table->FillBlankRecord(record.data());
    table->WriteFieldValue(0, ftString, record.data(), ("n" + std::to_string(i * 7 % kPeople)).c_str());
    table->AppendRecord(record.data());
  }
  auto* index = dynamic_cast<TIndexFile*>(table->ProductionIndex());
  ASSERT_NE(index, nullptr);
  index->SelectTagByName("NAME");
  TIndexCursor cursor(index);
  std::vector<std::vector<char>> keys;
  for (int i = 0; i <= kPeople; ++i) {  // the last one is in no record
    keys.emplace_back(32, '\0');
    cursor.KeyFromText(("n" + std::to_string(i)).c_str(), keys.back().data());
  }
  for (const auto& key : keys) cursor.SeekKey(key.data(), 0);
  const uint64_t before = gAllocations;
  int found = 0;
  for (int round = 0; round < 3; ++round) {
    for (const auto& key : keys) found += cursor.SeekKey(key.data(), 0) ? 1 : 0;
  }
  EXPECT_EQ(gAllocations - before, 0u);
  EXPECT_EQ(found, 3 * kPeople);
}
