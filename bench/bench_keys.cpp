// Key computation rates over records of the "people" table (see the shared workload
// description): field mode NAME, expression NAME, and
// SUBSTR(NAME,1,10)+DTOS(BORN)+STR(SCORE,12,2).
//
// The rows come from the workload's generator (people.h) and are encoded through the table
// engine into record images in memory. A counting allocator shows that computing a key
// allocates nothing after the first call: each benchmark reports allocs_per_key and fails when
// it is not 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "expr/dbf_parser.h"
#include "people.h"

// ---- counting allocator ----

namespace {
std::atomic<uint64_t> Allocations{0};
}  // namespace

// Kept out of line, so that the compiler does not pair an inlined malloc with the library's
// sized delete and warn about a mismatch.
__attribute__((noinline)) void* operator new(size_t size) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](size_t size) { return operator new(size); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// The table of the workload in memory, and `count` of its rows generated as record images into
// one buffer.
class TPeople {
 public:
  // Keys are computed on records just read, which sit in the cache; 4096 records of 122 bytes
  // stay there too.
  static constexpr int32_t kRows = 4096;

  static TPeople& Get() {
    static TPeople people(kRows);
    return people;
  }

  const uint8_t* Record(int32_t i) const { return Records.data() + static_cast<size_t>(i) * RecordLength; }

  std::unique_ptr<TDbfFile> File;
  std::vector<uint8_t> Records;
  size_t RecordLength = 0;
  int32_t Count = 0;

 private:
  explicit TPeople(int32_t count)
      : File(CreateTableFile("people.dbf", amMemory, flDBase4, people::kFields)), Count(count) {
    RecordLength = static_cast<size_t>(File->RecordLength());
    Records.resize(RecordLength * static_cast<size_t>(count));
    people::TRow row;
    for (int32_t i = 0; i < count; ++i) {
      people::MakeRow(static_cast<uint64_t>(i), row);
      uint8_t* record = Records.data() + static_cast<size_t>(i) * RecordLength;
      File->FillBlankRecord(record);
      const double score = static_cast<double>(row.ScoreCents) / 100.0;
      const int16_t active = row.Active ? 1 : 0;
      File->WriteFieldValue(0, ftLargeint, record, &row.Id);
      File->WriteFieldValue(1, ftString, record, row.Name);
      File->WriteFieldValue(2, ftString, record, row.City);
      File->WriteFieldValue(3, ftDate, record, &row.BornDay);
      File->WriteFieldValue(4, ftFloat, record, &score);
      File->WriteFieldValue(5, ftBoolean, record, &active);
      File->WriteFieldValue(6, ftString, record, row.Note);
    }
    // Record 1 in the table itself: the length of a text key is measured on it.
    File->AppendRecord(Records.data());
  }
};

void RunKeys(benchmark::State& state, const char* text, bool isExpression, const char* firstKey) {
  TPeople& people = TPeople::Get();
  TDbfParser parser(people.File.get());
  parser.CompileKey(text, isExpression);
  const std::string first(reinterpret_cast<const char*>(parser.KeyFromRecord(people.Record(0))),
                          static_cast<size_t>(parser.KeyLength()));
  if (first != firstKey) {
    state.SkipWithError(("unexpected key of row 1: '" + first + "'").c_str());
    return;
  }
  int32_t i = 1;
  uint64_t sum = 0;
  const uint64_t before = Allocations.load();
  for (auto _ : state) {
    const uint8_t* key = parser.KeyFromRecord(people.Record(i));
    sum += key[0];
    if (++i == people.Count) i = 0;
  }
  const uint64_t allocations = Allocations.load() - before;
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_key"] =
      static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  if (allocations != 0) state.SkipWithError("a key computation allocated memory");
}

void FieldModeName(benchmark::State& state) {
  RunKeys(state, "NAME", false, "Lisa Lee 00000001             ");
}
void ExpressionName(benchmark::State& state) {
  RunKeys(state, "NAME", true, "Lisa Lee 00000001             ");
}
void ExpressionCompound(benchmark::State& state) {
  RunKeys(state, "SUBSTR(NAME,1,10)+DTOS(BORN)+STR(SCORE,12,2)", true, "Lisa Lee 019880327    32557.64");
}

BENCHMARK(FieldModeName);
BENCHMARK(ExpressionName);
BENCHMARK(ExpressionCompound);

}  // namespace

BENCHMARK_MAIN();
