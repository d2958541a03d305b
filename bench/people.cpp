/*
 * Generates the people workload deterministically: every value comes from R by seed and counter
 * alone, so MakeRow rebuilds any row from its index, MakeLookup rebuilds a row's name without the
 * rest of it, and MakeUpdate draws update targets and scores.
 */
#include "people.h"

#include <cstdio>
#include <cstring>

#include "platform/system/clock.h"

namespace people {
namespace {

constexpr const char* kFirst[32] = {
    "James",  "Mary",    "John",    "Patricia", "Robert", "Jennifer", "Michael", "Linda",
    "William", "Barbara", "David",   "Susan",    "Richard", "Jessica", "Joseph",  "Sarah",
    "Thomas", "Karen",   "Charles", "Nancy",    "Daniel", "Lisa",     "Matthew", "Betty",
    "Anthony", "Sandra",  "Mark",    "Ashley",   "Donald", "Emily",    "Steven",  "Laura"};
constexpr const char* kLast[32] = {
    "Smith",    "Johnson", "Williams", "Brown",    "Jones",    "Garcia",  "Miller",   "Davis",
    "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson",  "Anderson", "Thomas",
    "Taylor",   "Moore",   "Jackson",  "Martin",   "Lee",      "Perez",   "Thompson", "White",
    "Harris",   "Sanchez", "Clark",    "Ramirez",  "Lewis",    "Robinson", "Walker",  "Young"};
constexpr const char* kCity[32] = {
    "Amsterdam", "Berlin", "Copenhagen", "Dublin", "Edinburgh", "Frankfurt am Main", "Geneva", "Helsinki",
    "Istanbul",  "Jerusalem", "Kyiv",    "Lisbon", "Madrid",    "Naples",  "Oslo",    "Paris",
    "Quebec City", "Rotterdam", "Stockholm", "Tallinn", "Utrecht", "Vienna", "Warsaw", "Xanthi",
    "York",      "Zurich", "Athens",     "Brussels", "Cologne", "Dresden", "Eindhoven", "Florence"};

// Computed once, on the first call.
int32_t Day19400101() {
  static const int32_t day = [] {
    int32_t d = 0;
    TryEncodeDate(1940, 1, 1, d);
    return d;
  }();
  return day;
}

}  // namespace

// The result depends only on seed and t, so draws can be repeated in any order without shared
// state.
uint64_t R(uint64_t seed, uint64_t t) {
  uint64_t z = seed + (t + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void MakeRow(uint64_t i, TRow& row) {
  uint64_t r[6];
  // Six draws per row at counters 6i to 6i+5; MakeLookup relies on r[0] being R(kSeedRows, 6i).
  for (uint64_t f = 0; f < 6; ++f) r[f] = R(kSeedRows, 6 * i + f);
  row.Id = static_cast<int64_t>(i + 1);
  char* out = row.Name;
  // The low 5 bits of r[0] pick the first name and the next 5 bits the last name, each from 32
  // entries.
  for (const char* part : {kFirst[r[0] & 31], " ", kLast[(r[0] >> 5) & 31], " "}) {
    size_t n = std::strlen(part);
    std::memcpy(out, part, n);
    out += n;
  }
  uint64_t id = i + 1;
  // Writes the id as eight zero-padded digits from the right: i = 0 gives id 1 and "00000001".
  for (int k = 7; k >= 0; --k, id /= 10) out[k] = static_cast<char>('0' + id % 10);
  out += 8;
  *out = '\0';
  row.NameLength = static_cast<size_t>(out - row.Name);
  row.City = kCity[r[1] % 32];
  row.BornDay = Day19400101() + static_cast<int32_t>(r[2] % 25568);
  // Gives -5000000 to 4999999 cents, that is -50000.00 to 49999.99.
  row.ScoreCents = static_cast<int64_t>(r[3] % 10000000) - 5000000;
  row.Active = r[4] % 100 < 70;
  size_t length = static_cast<size_t>(r[5] % 41);
  // Length 0 to 40; every sixth character is a space, the rest are letters cycling from a start
  // set by r[5] >> 8.
  for (size_t k = 0; k < length; ++k)
    row.Note[k] = k % 6 == 5 ? ' ' : static_cast<char>('a' + ((r[5] >> 8) + k) % 26);
  while (length > 0 && row.Note[length - 1] == ' ') --length;
  row.Note[length] = '\0';
  row.NoteLength = length;
}

void MakeLookup(uint64_t k, uint64_t n, char* name, bool& hit, uint64_t& row) {
  row = R(kSeedLookups, k) % n;
  hit = k % 10 != 9;
  const uint64_t q0 = R(kSeedRows, 6 * row);
  char* out = name;
  for (const char* part : {kFirst[q0 & 31], " ", kLast[(q0 >> 5) & 31], " "}) {
    size_t length = std::strlen(part);
    std::memcpy(out, part, length);
    out += length;
  }
  // Nine lookups in ten hit; a miss keeps the row's first and last name but takes an id from n+1
  // upward, beyond the stored ids 1..n.
  uint64_t id = hit ? row + 1 : n + 1 + row;
  for (int d = 7; d >= 0; --d, id /= 10) out[d] = static_cast<char>('0' + id % 10);
  out[8] = '\0';
}

void MakeUpdate(uint64_t u, uint64_t n, uint64_t& row, int64_t& cents) {
  // Counters 2u and 2u+1 keep the row and score draws apart; several updates may hit the same row.
  row = R(kSeedUpdates, 2 * u) % n;
  cents = static_cast<int64_t>(R(kSeedUpdates, 2 * u + 1) % 10000000) - 5000000;
}

std::string TRowChecksum::Format() const {
  char text[256];
  std::snprintf(text, sizeof text, "rows=%lld id=%lld name=%lld city=%lld born=%lld score=%lld active=%lld note=%lld",
                static_cast<long long>(Rows), static_cast<long long>(Id), static_cast<long long>(Name),
                static_cast<long long>(City), static_cast<long long>(Born), static_cast<long long>(Score),
                static_cast<long long>(Active), static_cast<long long>(Note));
  return text;
}

}  // namespace people
