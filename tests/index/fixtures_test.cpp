// Index files written by independent tools (LibreOffice, xbase64) and built from the documented
// layouts, with manifests of what a correct reader finds: every entry in order with its record,
// a key found and stepped from, and a key range walked both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "index/dbf_idxfile_text.h"
#include "index_test_util.h"
#include "json_lite.h"
#include "test_util.h"

namespace {

// Entries holds the expected key texts with their record numbers in tag order; an empty Tag marks
// a single-tag file.
struct TFixtureIndex {
  std::string Table;  // full names
  std::string File;
  std::string Tag;    // .mdx only
  std::vector<std::pair<std::string, int32_t>> Entries;
};

std::string ReadText(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A key as the manifest writes it: text, or a number as written.
std::string KeyOf(const TJson& v) { return v.Text; }

// An empty fixtures root gives no fixtures, and the tests then skip; the indexes manifest is read
// only if it exists, while both peer manifests are always read.
std::vector<TFixtureIndex> LoadFixtures() {
  std::vector<TFixtureIndex> all;
  const std::string root = FixturesDir();
  if (root.empty()) return all;
  const std::string indexes = root + "/indexes/MANIFEST.json";
  if (std::filesystem::exists(indexes)) {
    TJson m = TJson::Parse(ReadText(indexes));
    for (const TJson& ix : m["indexes"].Items) {
      TFixtureIndex f{root + "/indexes/" + ix["table"].Text, root + "/indexes/" + ix["file"].Text,
                      ix["tag"].IsNull() ? "" : ix["tag"].Text, {}};
      // This manifest writes each entry as a [key, recno] pair, while the peer manifests use
      // objects with key and recno fields.
      for (const TJson& e : ix["entries"].Items) f.Entries.emplace_back(KeyOf(e[0]), static_cast<int32_t>(e[1].Number));
      all.push_back(f);
    }
  }
  for (const char* peer : {"libreoffice", "xbase64"}) {
    const std::string folder = root + "/peers/" + peer;
    TJson m = TJson::Parse(ReadText(folder + "/MANIFEST.json"));
    for (const TJson& table : m["tables"].Items) {
      for (const TJson& ix : table["indexes"].Items) {
        TFixtureIndex f{folder + "/" + table["file"].Text, folder + "/" + ix["file"].Text, "", {}};
        for (const TJson& e : ix["entries"].Items)
          f.Entries.emplace_back(KeyOf(e["key"]), static_cast<int32_t>(e["recno"].Number));
        all.push_back(f);
      }
    }
  }
  return all;
}

// Identical text matches first; otherwise both strings must parse completely as numbers and agree
// within 1e-9, relative to the expected value once its size passes 1, so "1.5" matches "1.50".
bool SameKey(const std::string& got, const std::string& want) {
  if (got == want) return true;
  char* end1 = nullptr;
  char* end2 = nullptr;
  const double a = std::strtod(got.c_str(), &end1), b = std::strtod(want.c_str(), &end2);
  // The emptiness test is needed because strtod on "" stops at the terminator, so "" would
  // otherwise pass as the number 0.
  if (got.empty() || want.empty() || *end1 != '\0' || *end2 != '\0') return false;
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// Index of the first and one past the last entry of the run of keys equal to entry i.
std::pair<size_t, size_t> RunOf(const std::vector<std::pair<std::string, int32_t>>& entries, size_t i) {
  // The run grows in both directions: for keys a b b c and i = 2 it gives {1, 3}.
  size_t first = i, last = i + 1;
  while (first > 0 && SameKey(entries[first - 1].first, entries[i].first)) --first;
  while (last < entries.size() && SameKey(entries[last].first, entries[i].first)) ++last;
  return {first, last};
}

struct TOpenFixture {
  std::unique_ptr<TDbfFile> Table;
  TIndexFile* Index = nullptr;
};

TOpenFixture OpenFixture(const TFixtureIndex& f) {
  TOpenFixture o;
  o.Table = std::make_unique<TDbfFile>(f.Table, WithIndexEngine());
  o.Table->SetMode(amReadOnly);
  o.Table->OpenDataFile();
  // A single-tag file is attached by file name, while an .mdx tag is picked from the production
  // index; Index can stay null, which the callers assert against.
  if (f.Tag.empty()) {
    o.Table->AttachIndex(f.File, "", 0, false);
    o.Index = dynamic_cast<TIndexFile*>(o.Table->IndexFileByName(f.File));
  } else {
    o.Index = dynamic_cast<TIndexFile*>(o.Table->ProductionIndex());
    if (o.Index != nullptr) o.Index->SelectTagByName(f.Tag);
  }
  return o;
}

std::string CurrentKeyText(TIndexFile& index, TIndexCursor& cursor) {
  const uint8_t* key = cursor.KeyAtCursor();
  // A cursor standing on no entry gives empty text.
  return key != nullptr ? KeyDisplayText(index, key) : std::string();
}

// The tag's key of a record, in the tag's form.
std::vector<uint8_t> KeyOfRecord(TOpenFixture& o, int32_t recNo) {
  std::vector<uint8_t> record(static_cast<size_t>(o.Table->RecordLength()));
  o.Table->FetchPage(recNo, record.data());
  // The key is copied out at the tag's KeyLength so it can be passed to SeekKey.
  const uint8_t* key = o.Index->ExtractKey(record.data());
  return std::vector<uint8_t>(key, key + o.Index->Key().KeyLength);
}

// Walks the cursor from where it stands to the end (or the start), collecting key texts.
std::vector<std::string> KeysFrom(TIndexCursor& cursor, TIndexFile& index, bool forward) {
  std::vector<std::string> keys;
  // The 100000 cap ends a walk that never stops; stepping back inserts at the front, so both walks
  // return keys in ascending order for comparison.
  while ((forward ? cursor.StepForward() : cursor.StepBack()) && keys.size() < 100000) {
    if (forward) keys.push_back(CurrentKeyText(index, cursor));
    else keys.insert(keys.begin(), CurrentKeyText(index, cursor));
  }
  return keys;
}

}  // namespace

TEST(IndexFixtures, EveryEntryIsReadInOrderWithItsRecord) {
  const std::vector<TFixtureIndex> fixtures = LoadFixtures();
  if (fixtures.empty()) GTEST_SKIP() << "no fixtures at " << UPTALLY_FIXTURES;
  for (const TFixtureIndex& f : fixtures) {
    SCOPED_TRACE(f.File + " " + f.Tag);
    TOpenFixture o = OpenFixture(f);
    ASSERT_NE(o.Index, nullptr);
    TIndexCursor cursor(o.Index);
    cursor.ToBeforeFirst();
    std::vector<std::pair<std::string, int32_t>> got;
    // The loop stops once it has read one entry more than expected, so a tag that never ends fails
    // the size check instead of hanging.
    while (cursor.StepForward() && got.size() <= f.Entries.size())
      got.emplace_back(CurrentKeyText(*o.Index, cursor), cursor.RecordAtCursor());
    ASSERT_EQ(got.size(), f.Entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_TRUE(SameKey(got[i].first, f.Entries[i].first)) << i << ": " << got[i].first << " vs " << f.Entries[i].first;
      // Records within a run of equal keys have no fixed order, so they are compared as multisets
      // and i then jumps to the end of the run.
      auto [first, last] = RunOf(f.Entries, i);
      std::multiset<int32_t> want, have;
      for (size_t k = first; k < last; ++k) {
        want.insert(f.Entries[k].second);
        have.insert(got[k].second);
      }
      ASSERT_EQ(have, want) << "records of key " << f.Entries[i].first;
      i = last - 1;
    }
    // Stepping past the last entry fails and leaves the cursor on it.
    if (!got.empty()) {
      EXPECT_EQ(cursor.RecordAtCursor(), got.back().second);
    }
    // After the last entry the mark is INT32_MAX and no record is current.
    cursor.ToAfterLast();
    EXPECT_EQ(cursor.PositionMark(), 2147483647);
    EXPECT_EQ(cursor.RecordAtCursor(), -1);
  }
}

TEST(IndexFixtures, KeysAreFoundSteppedFromAndLimitedToARange) {
  const std::vector<TFixtureIndex> fixtures = LoadFixtures();
  if (fixtures.empty()) GTEST_SKIP() << "no fixtures at " << UPTALLY_FIXTURES;
  for (const TFixtureIndex& f : fixtures) {
    const size_t n = f.Entries.size();
    if (n == 0) continue;
    SCOPED_TRACE(f.File + " " + f.Tag);
    TOpenFixture o = OpenFixture(f);
    ASSERT_NE(o.Index, nullptr);
    TIndexCursor cursor(o.Index);
    // The samples are the first, a third, the middle and the last entry.
    for (size_t i : {size_t{0}, n / 3, n / 2, n - 1}) {
      auto [first, last] = RunOf(f.Entries, i);
      std::vector<uint8_t> key = KeyOfRecord(o, f.Entries[i].second);
      // Mode 0 lands on the run, and the loop then steps over the run's remaining entries.
      ASSERT_TRUE(cursor.SeekKey(key.data(), 0)) << f.Entries[i].first;
      EXPECT_TRUE(SameKey(CurrentKeyText(*o.Index, cursor), f.Entries[i].first));
      for (size_t k = first + 1; k < last; ++k) ASSERT_TRUE(cursor.StepForward());
      if (last < n) {
        ASSERT_TRUE(cursor.StepForward());
        EXPECT_TRUE(SameKey(CurrentKeyText(*o.Index, cursor), f.Entries[last].first));
        ASSERT_TRUE(cursor.StepBack());
        EXPECT_TRUE(SameKey(CurrentKeyText(*o.Index, cursor), f.Entries[i].first));
      } else {
        EXPECT_FALSE(cursor.StepForward());
      }
      // Mode 2 ends just past the run of equal keys, and fails at the end of the tag.
      EXPECT_EQ(cursor.SeekKey(key.data(), 2), last < n);
    }
    // A range from the key of entry n/4 to the key of entry 3n/4.
    const size_t lo = n / 4, hi = (3 * n) / 4;
    // Both bounds widen to whole runs, because a mode 1 seek lands on the first entry of the low
    // run and a mode 2 seek lands just past the high run; with n = 8, lo = 2 and hi = 6.
    const size_t from = RunOf(f.Entries, lo).first, to = RunOf(f.Entries, hi).second;
    std::vector<uint8_t> low = KeyOfRecord(o, f.Entries[lo].second), high = KeyOfRecord(o, f.Entries[hi].second);
    cursor.DropRange();
    ASSERT_TRUE(cursor.SeekKey(low.data(), 1));
    cursor.MarkRangeStart();
    // When the high run ends the tag, the mode 2 seek fails, so the last entry is reached from
    // after the end instead.
    if (cursor.SeekKey(high.data(), 2)) {
      cursor.StepBack();
    } else {
      cursor.ToAfterLast();
      cursor.StepBack();
    }
    cursor.MarkRangeEnd();
    std::vector<std::string> want;
    for (size_t k = from; k < to; ++k) want.push_back(f.Entries[k].first);
    cursor.ToBeforeFirst();
    EXPECT_EQ(cursor.RecordAtCursor(), -1);
    std::vector<std::string> forward = KeysFrom(cursor, *o.Index, true);
    // After the forward walk, the cursor stays on the last entry of the range rather than moving
    // past it.
    EXPECT_EQ(cursor.RecordAtCursor() > 0, true);
    cursor.ToAfterLast();
    std::vector<std::string> backward = KeysFrom(cursor, *o.Index, false);
    ASSERT_EQ(forward.size(), want.size());
    ASSERT_EQ(backward.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_TRUE(SameKey(forward[k], want[k])) << k;
      EXPECT_TRUE(SameKey(backward[k], want[k])) << k;
    }
    cursor.DropRange();
  }
}
