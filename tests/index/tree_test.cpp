// Tree operations seen through the table: random appends, edits, deletions and recalls keep
// every tag of every index in line with the table (the check of dbf_idxfile_check) and in the
// order a simple model predicts; the shapes the algorithms promise for small trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

#include "dbf/dbf_str.h"
#include "index_test_util.h"
#include "platform/system/exceptions.h"
#include "test_util.h"

namespace {

const std::vector<std::string> kNames = {"Anna", "anna", "Bob", "bob", "Carl", "Dora", "Eve", "Frank", "Gus",
                                         "Hal", "Ida", "  lead", "", "Zed", "zed", "\xC4pfel", "apple", "Apple",
                                         "Mia", "Nils", "Otto", "Pia", "Quinn", "Rolf"};

struct TModelRow {
  TPerson Person;
  bool Deleted = false;
  uint64_t NameSeq = 0;  // when NAME last got its key, for the order of equal keys
  uint64_t QtySeq = 0;
};

std::string Padded(const std::string& name) {
  std::string s = name;
  s.resize(10, ' ');
  return s;
}

// Records in the order a non-unique tag on NAME (bytes) or QTY keeps them.
std::vector<int32_t> ModelOrder(const std::vector<TModelRow>& rows, bool byName, bool descending) {
  std::vector<int32_t> order;
  for (size_t i = 0; i < rows.size(); ++i) order.push_back(static_cast<int32_t>(i + 1));
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    const TModelRow& x = rows[static_cast<size_t>(a - 1)];
    const TModelRow& y = rows[static_cast<size_t>(b - 1)];
    int c = byName ? Padded(x.Person.Name).compare(Padded(y.Person.Name))
                   : (x.Person.Qty < y.Person.Qty ? -1 : x.Person.Qty > y.Person.Qty ? 1 : 0);
    if (descending) c = -c;
    if (c != 0) return c < 0;
    return byName ? x.NameSeq < y.NameSeq : x.QtySeq < y.QtySeq;
  });
  return order;
}

struct TTreeCase {
  bool Mdx;
  TFileLevel Level;  // dBase III: byte-wise keys; dBase IV: the locale of its language driver
};

class RandomTreeTest : public ::testing::TestWithParam<TTreeCase> {};

}  // namespace

TEST_P(RandomTreeTest, RandomChangesKeepEveryTagInLineWithTheTable) {
  const TTreeCase param = GetParam();
  TTempDir dir;
  TPeople people(dir / "people.dbf", amExclusiveNew, param.Level);
  const bool byteWise = param.Level == flDBase3;
  // name, expression, options
  const std::vector<std::tuple<std::string, std::string, uint8_t>> tags = {
      {"NAME", "NAME", 0}, {"QTY", "QTY", 0}, {"SCORE", "SCORE", 0}, {"NAMED", "NAME", ixDescending},
      {"BORNNAME", "DTOS(BORN)+NAME", ixExpression}, {"NAMEU", "NAME", ixUnique}};
  auto indexOf = [&](const std::string& tag) { return people.Index(param.Mdx ? tag : dir / (tag + ".ndx")); };

  std::mt19937 random(param.Mdx * 7 + param.Level);
  std::vector<TModelRow> rows;
  uint64_t seq = 0;
  auto randomPerson = [&] {
    TPerson p;
    p.Name = kNames[random() % kNames.size()];
    p.Qty = static_cast<double>(static_cast<int>(random() % 200) - 100);
    p.Score = static_cast<double>(static_cast<int>(random() % 20001) - 10000) / 100.0;
    p.Born = random() % 5 == 0 ? 0 : Day(1950, 1, 1) + static_cast<int32_t>(random() % 20000);
    return p;
  };
  for (int step = 0; step < 4000; ++step) {
    // A quarter of the way in, the tags are made from the records so far (a build sorts them);
    // from then on every change maintains them.
    if (step == 1000) {
      for (const auto& [name, expression, options] : tags)
        people.Table->AttachIndex(param.Mdx ? name : dir / (name + ".ndx"), expression, options, true);
      for (TModelRow& row : rows) row.NameSeq = row.QtySeq = ++seq;  // built in record order
    }
    const int action = static_cast<int>(random() % 10);
    if (rows.empty() || action < 5) {
      TModelRow row{randomPerson(), false, ++seq, seq};
      people.Append(row.Person);
      rows.push_back(row);
    } else if (action < 8) {
      const int32_t recNo = static_cast<int32_t>(random() % rows.size()) + 1;
      TModelRow& row = rows[static_cast<size_t>(recNo - 1)];
      TPerson p = randomPerson();
      if (random() % 2) p.Name = row.Person.Name;  // some edits keep the name
      if (Padded(p.Name) != Padded(row.Person.Name)) row.NameSeq = ++seq;
      if (p.Qty != row.Person.Qty) row.QtySeq = ++seq;
      people.Edit(recNo, p);
      row.Person = p;
    } else {
      const int32_t recNo = static_cast<int32_t>(random() % rows.size()) + 1;
      TModelRow& row = rows[static_cast<size_t>(recNo - 1)];
      people.Delete(recNo, !row.Deleted);
      row.Deleted = !row.Deleted;
    }
  }
  for (const auto& [name, expression, options] : tags) {
    SCOPED_TRACE(name);
    TIndexFile* index = indexOf(name);
    ASSERT_NE(index, nullptr);
    ExpectIndexInLine(*index);
    const std::vector<int32_t> forward = WalkTag(*index, name);
    TTreePath path;
    index->Tree().First(path);
    EXPECT_GE(path.size(), name == "NAMEU" ? 1u : 2u);
    EXPECT_EQ(forward, WalkTagBackwards(*index, name));
    if (name == "NAMEU") continue;
    EXPECT_EQ(forward.size(), rows.size());
    if (byteWise && name == "NAME") {
      EXPECT_EQ(forward, ModelOrder(rows, true, false));
    }
    if (byteWise && name == "NAMED") {
      EXPECT_EQ(forward, ModelOrder(rows, true, true));
    }
    if (name == "QTY") {
      EXPECT_EQ(forward, ModelOrder(rows, false, false));
    }
  }

  // Closed and opened again, the files hold the same trees.
  people.Table->CommitHeader();
  people.Table->CloseDataFile();
  auto reopened = std::make_unique<TDbfFile>(dir / "people.dbf", WithIndexEngine());
  reopened->SetMode(amExclusive);
  reopened->OpenDataFile();
  if (!param.Mdx)
    for (const auto& tag : tags) reopened->AttachIndex(dir / (std::get<0>(tag) + ".ndx"), "", 0, false);
  for (const auto& [name, expression, options] : tags) {
    auto* index = dynamic_cast<TIndexFile*>(reopened->IndexFileByName(param.Mdx ? name : dir / (name + ".ndx")));
    ASSERT_NE(index, nullptr) << name;
    ExpectIndexInLine(*index);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RandomTreeTest,
                         ::testing::Values(TTreeCase{true, flDBase3}, TTreeCase{false, flDBase3},
                                           TTreeCase{true, flDBase4}, TTreeCase{false, flDBase4}),
                         [](const auto& info) {
                           return std::string(info.param.Mdx ? "Mdx" : "Ndx") +
                                  (info.param.Level == flDBase3 ? "Bytes" : "Locale");
                         });
