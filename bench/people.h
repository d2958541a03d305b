// The "people" benchmark workload: a seeded generator of rows, lookups and updates, and the
// checksums every implementation prints for them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"

namespace people {

// The table: ID N(10), NAME C(30), CITY C(20), BORN D, SCORE N(12,2), ACTIVE L, NOTE C(40).
inline const std::vector<TNewField> kFields = {{"ID", 'N', 10},      {"NAME", 'C', 30},  {"CITY", 'C', 20},
                                               {"BORN", 'D', 8},     {"SCORE", 'N', 12, 2},
                                               {"ACTIVE", 'L', 1},   {"NOTE", 'C', 40}};

inline constexpr uint64_t kSeedRows = 42, kSeedLookups = 43, kSeedUpdates = 44;
inline constexpr uint64_t kUpdates = 100000;
inline constexpr uint64_t kLookups = 100000;

// Output number t of the splitmix64 generator whose state starts at `seed`.
uint64_t R(uint64_t seed, uint64_t t);

// One row; the texts are NUL-terminated in fixed buffers (no allocation per row).
struct TRow {
  int64_t Id;
  char Name[32];
  size_t NameLength;
  const char* City;
  int32_t BornDay;     // day number, 0001-01-01 = 1
  int64_t ScoreCents;  // the score times 100
  bool Active;
  char Note[48];       // without trailing blanks; empty for a blank field
  size_t NoteLength;
};

// Row i (from 0), record i + 1.
void MakeRow(uint64_t i, TRow& row);

// The lookup number k (from 0) for a table of n rows: the NAME to look for (NUL-terminated, at
// most 31 characters with the terminator), whether a row has it, and that row (from 0).
void MakeLookup(uint64_t k, uint64_t n, char* name, bool& hit, uint64_t& row);

// The update number u: the row (from 0) and its new score in cents.
void MakeUpdate(uint64_t u, uint64_t n, uint64_t& row, int64_t& cents);

// t(s) of a text: its length plus the sum of its byte values (eight bytes at a time).
inline int64_t TextSum(const char* text, size_t length) {
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  int64_t sum = static_cast<int64_t>(length);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t x;
    std::memcpy(&x, text + i, 8);
    uint64_t pairs = (x & kLowBytes) + ((x >> 8) & kLowBytes);  // four 16-bit sums
    sum += static_cast<int64_t>((pairs * 0x0001000100010001ull) >> 48);
  }
  for (; i < length; ++i) sum += static_cast<unsigned char>(text[i]);
  return sum;
}

struct TRowChecksum {
  int64_t Rows = 0, Id = 0, Name = 0, City = 0, Born = 0, Score = 0, Active = 0, Note = 0;
  std::string Format() const;
};

// Days since 1970-01-01 of a day number.
inline int64_t UnixDays(int32_t dayNumber) { return static_cast<int64_t>(dayNumber) - 719163; }

}  // namespace people
