// Index order, key ranges and master/detail through TDbf: the order of the independent tools'
// .ndx files and of a production .mdx with many tags, switching orders around the current
// record, ranges that hold exactly the keys inside them, and a detail that follows its master.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dataset_test_util.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxfile_check.h"
#include "json_lite.h"
#include "platform/data/datasource.h"
#include "test_util.h"

namespace {

// One index of the fixtures' manifest: its entries (key as written, record) in index order.
using TEntries = std::vector<std::pair<std::string, int32_t>>;

TEntries ManifestEntries(const std::string& file, const std::string& tag) {
  std::ifstream in(FixturesDir() + "/indexes/MANIFEST.json");
  std::stringstream text;
  text << in.rdbuf();
  const TJson manifest = TJson::Parse(text.str());
  for (const TJson& ix : manifest["indexes"].Items) {
    if (ix["file"].Text != file || (!tag.empty() && ix["tag"].Text != tag)) continue;
    TEntries entries;
    for (const TJson& e : ix["entries"].Items) entries.emplace_back(e[0].Text, static_cast<int32_t>(e[1].Number));
    return entries;
  }
  ADD_FAILURE() << "no manifest entry for " << file << " " << tag;
  return {};
}

// Copies fixture files (relative to the indexes folder) into `dir`.
void CopyFixtures(const TTempDir& dir, const std::vector<std::string>& files) {
  for (const std::string& f : files)
    std::filesystem::copy_file(FixturesDir() + "/indexes/" + f, dir / std::filesystem::path(f).filename().string());
}

// The records the dataset shows, in its order.
std::vector<int32_t> Walk(TDbf& dbf) {
  std::vector<int32_t> records;
  for (dbf.First(); !dbf.Eof(); dbf.Next()) records.push_back(dbf.PhysicalRecNo());
  return records;
}

// The manifest's records; within a run of equal keys the order is not significant, so each run
// is sorted here and in `got` alike.
void ExpectOrder(std::vector<int32_t> got, const TEntries& want) {
  ASSERT_EQ(got.size(), want.size());
  std::vector<int32_t> expected;
  for (const auto& e : want) expected.push_back(e.second);
  for (size_t first = 0, last = 0; first < want.size(); first = last) {
    while (last < want.size() && want[last].first == want[first].first) ++last;
    std::sort(got.begin() + first, got.begin() + last);
    std::sort(expected.begin() + first, expected.begin() + last);
  }
  EXPECT_EQ(got, expected);
}

}  // namespace

TEST(DbfIndexOrder, TheIndependentToolsNdxFilesGiveTheirOrder) {
  TTempDir dir;
  CopyFixtures(dir, {"lo/losmall.dbf", "lo/SNAME.ndx", "lo/SQTY.ndx", "lo/SBORN.ndx", "lo/SSCORE.ndx"});
  auto dbf = DbfOn(dir.Path(), "losmall.dbf");
  dbf->SetReadOnly(true);
  for (const char* name : {"SNAME.ndx", "SQTY.ndx", "SBORN.ndx", "SSCORE.ndx"}) dbf->Indexes().Add().IndexFile = name;
  dbf->Open();
  const std::vector<int32_t> physical = Walk(*dbf);
  for (const char* name : {"SNAME.ndx", "SQTY.ndx", "SBORN.ndx", "SSCORE.ndx"}) {
    SCOPED_TRACE(name);
    dbf->SetIndexName(name);
    ExpectOrder(Walk(*dbf), ManifestEntries(std::string("lo/") + name, ""));
  }
  dbf->SetIndexName("");
  EXPECT_EQ(Walk(*dbf), physical);
}

TEST(DbfIndexOrder, TheProductionIndexTagsAreTheIndexesAndGiveTheirOrder) {
  TTempDir dir;
  CopyFixtures(dir, {"probe/people.dbf", "probe/people.mdx"});
  auto dbf = DbfOn(dir.Path(), "people.dbf");
  dbf->SetReadOnly(true);
  dbf->SetShowDeleted(true);  // the probe's tags hold the deleted records too
  dbf->Indexes().Add().IndexFile = "STALE";  // a tag definition from before: replaced
  dbf->Open();
  std::vector<std::string> tags;
  for (int32_t i = 0; i < dbf->Indexes().Count(); ++i)
    tags.push_back(dbf->Indexes().Items(i).IndexFile + "=" + dbf->Indexes().Items(i).SortField);
  EXPECT_EQ(tags, (std::vector<std::string>{"NAME=NAME", "QTY=QTY", "SCORE=SCORE", "BORNS=DTOS(BORN)",
                                            "DTNAME=DTOS(BORN)+NAME", "NAMEDESC=NAME", "QTYDESC=QTY", "CITYU=CITY",
                                            "STRSC=STR(SCORE,12,2)", "SUBNC=SUBSTR(CITY,1,3)+NAME"}));
  EXPECT_NE(dbf->Indexes().Items(5).Options & ixDescending, 0);
  EXPECT_NE(dbf->Indexes().Items(7).Options & ixUnique, 0);
  for (const char* tag : {"NAME", "QTYDESC", "DTNAME", "CITYU"}) {
    SCOPED_TRACE(tag);
    dbf->SetIndexName(tag);
    ExpectOrder(Walk(*dbf), ManifestEntries("probe/people.mdx", tag));
  }
}

TEST(DbfIndexOrder, SwitchingOrdersKeepsTheCurrentRecord) {
  TTempDir dir;
  CopyFixtures(dir, {"probe/tiny.dbf", "probe/tiny.mdx"});
  auto dbf = DbfOn(dir.Path(), "tiny.dbf");
  dbf->SetReadOnly(true);
  dbf->Open();
  dbf->SetRecNo(5);
  const std::string name = dbf->FieldByName("NAME").AsString();
  for (const char* order : {"NAME", "", "NOSUCHTAG", "QTY", "name"}) {
    SCOPED_TRACE(order);
    dbf->SetIndexName(order);
    EXPECT_EQ(dbf->PhysicalRecNo(), 5);
    EXPECT_EQ(dbf->FieldByName("NAME").AsString(), name);
  }
  // A name that is no open index leaves the physical order.
  dbf->SetIndexName("NOSUCHTAG");
  dbf->First();
  EXPECT_EQ(dbf->PhysicalRecNo(), 1);
}

TEST(DbfIndexOrder, ARangeShowsExactlyTheKeysInsideIt) {
  TTempDir dir;
  CopyFixtures(dir, {"probe/people.dbf", "probe/people.mdx"});
  auto dbf = DbfOn(dir.Path(), "people.dbf");
  dbf->SetReadOnly(true);
  dbf->SetShowDeleted(true);
  dbf->SetIndexName("QTY");
  dbf->Open();
  const TEntries all = ManifestEntries("probe/people.mdx", "QTY");
  struct Case {
    double low, high;
  } cases[] = {{10, 20}, {-1e9, 0}, {55.5, 55.5}, {-2000, -1000}, {all.back().first.empty() ? 0 : std::stod(all.back().first), 1e9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    ASSERT_TRUE(dbf->LimitToKeys(c.low, c.high));
    TEntries inside;
    for (const auto& e : all)
      if (std::stod(e.first) >= c.low && std::stod(e.first) <= c.high) inside.push_back(e);
    ExpectOrder(Walk(*dbf), inside);
  }
  // No key at or after the low key: no range, the whole order stays.
  EXPECT_FALSE(dbf->LimitToKeys(1e12, 1e13));
  dbf->LiftRange();
  EXPECT_EQ(Walk(*dbf).size(), all.size());
  // The physical order has no keys.
  dbf->SetIndexName("");
  EXPECT_FALSE(dbf->LimitToKeys(10.0, 20.0));
  // A closed dataset has no order at all: the framework's error, as for any other operation.
  dbf->Close();
  EXPECT_EQ(ErrorOf([&] { dbf->LimitToKeys(10.0, 20.0); }), "Cannot perform this operation on a closed dataset");
}

TEST(DbfIndexOrder, ADetailFollowsItsMastersCurrentRecord) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "m.dbf", {{"CODE", 'C', 4}}, {{"A"}, {"B"}, {"Z"}});
  {
    auto maker = DbfOn(dir.Path(), "d.dbf", true);
    maker->FieldDefs().Add("CODE", ftString, 4, false);
    maker->FieldDefs().Add("ITEM", ftString, 8, false);
    TDbfIndexDef& tag = maker->Indexes().Add();
    tag.IndexFile = "CODE";
    tag.SortField = "CODE";
    maker->MakeTable();
    maker->Open();
    for (auto [code, item] : {std::pair{"B", "b1"}, {"A", "a1"}, {"B", "b2"}, {"C", "c1"}}) {
      maker->Append();
      maker->FieldByName("CODE").SetAsString(code);
      maker->FieldByName("ITEM").SetAsString(item);
      maker->Post();
    }
    ASSERT_EQ(maker->Indexes().Count(), 1);
    EXPECT_EQ(maker->Indexes().Items(0).SortField, "CODE");
  }
  auto master = DbfOn(dir.Path(), "m.dbf");
  auto detail = DbfOn(dir.Path(), "d.dbf");
  TDataSource masterSource(master.get());
  detail->SetIndexName("CODE");
  detail->SetMasterSource(&masterSource);
  detail->SetMasterFields("CODE");
  master->Open();
  detail->Open();
  EXPECT_EQ(Column(*detail, "ITEM"), "a1,");
  master->Next();
  EXPECT_EQ(Column(*detail, "ITEM"), "b1,b2,");
  // A master whose key no detail has shows no detail.
  master->Next();
  EXPECT_EQ(Column(*detail, "ITEM"), "");
  EXPECT_TRUE(detail->IsEmpty());
  // Editing the master's key moves the detail with it.
  master->Edit();
  master->FieldByName("CODE").SetAsString("C");
  master->Post();
  EXPECT_EQ(Column(*detail, "ITEM"), "c1,");
  // Without its master the detail shows every record, in its index order.
  detail->SetMasterSource(nullptr);
  EXPECT_EQ(Column(*detail, "ITEM"), "a1,b1,b2,c1,");
}

// A tag over STR of a number field is the same index whoever computes its keys: the dataset
// (whose table types the field as a float) and the table engine as dbftool opens it (as a whole
// number). The check finds the dataset's tag in line, a rebuild there writes the same keys, and
// both keep the numbers in numeric order: STR pads with blanks, as dBase does.
TEST(DbfIndexOrder, AStrTagHasTheSameKeysInEveryProcess) {
  TTempDir dir;
  {
    auto maker = DbfOn(dir.Path(), "q.dbf", true);
    maker->FieldDefs().Add("NAME", ftString, 4, false);
    maker->FieldDefs().Add("QTY", ftInteger, 0, false);  // N(9,0), the default size of the type
    TDbfIndexDef& tag = maker->Indexes().Add();
    tag.IndexFile = "QTYS";
    tag.SortField = "STR(QTY,8)";
    maker->MakeTable();
  }
  auto byDataset = [&](const std::vector<std::pair<const char*, int32_t>>& rows) -> std::string {
    auto dbf = DbfOn(dir.Path(), "q.dbf");
    dbf->SetIndexName("QTYS");
    dbf->Open();
    EXPECT_EQ(dbf->FieldByName("QTY").DataType(), ftFloat);  // the dataset's view of N fields
    for (const auto& [name, qty] : rows) {
      dbf->Append();
      dbf->FieldByName("NAME").SetAsString(name);
      dbf->FieldByName("QTY").SetAsInteger(qty);
      dbf->Post();
    }
    return Column(*dbf, "NAME");
  };
  auto checkedByEngine = [&](bool rebuild) -> std::vector<std::string> {
    auto table = std::make_unique<TDbfFile>(dir / "q.dbf", WithIndexEngine());
    table->SetMode(amExclusive);
    table->OpenDataFile();
    EXPECT_EQ(table->FindField("QTY")->FieldType(), ftInteger);  // dbftool's view
    auto* mdx = dynamic_cast<TIndexFile*>(table->ProductionIndex());
    EXPECT_NE(mdx, nullptr);
    if (mdx == nullptr) return std::vector<std::string>{"no .mdx"};
    if (rebuild) table->RebuildIndex(mdx, "QTYS");
    mdx->SelectTagByName("QTYS");
    return CheckIndexFile(*mdx);
  };
  EXPECT_EQ(byDataset({{"d", 7}, {"e", 50}, {"a", 5}}), "a,d,e,");
  EXPECT_EQ(checkedByEngine(false), std::vector<std::string>{});
  EXPECT_EQ(checkedByEngine(true), std::vector<std::string>{});
  EXPECT_EQ(byDataset({{"b", 12}, {"c", 100}}), "a,d,b,e,c,");
  EXPECT_EQ(checkedByEngine(false), std::vector<std::string>{});
}
