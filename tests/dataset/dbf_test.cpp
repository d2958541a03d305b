// TDbf's life: finding and making its table, opening and closing, field definitions both ways.
#include <gtest/gtest.h>

#include "dataset_test_util.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_str.h"
#include "platform/data/dbconsts.h"
#include "locale_util.h"
#include "platform/system/paths.h"
#include "test_util.h"

namespace {

// The log program's dataset: three persistent text fields, exclusive.
std::unique_ptr<TDbf> LogDataset(const std::string& folder) {
  auto dbf = DbfOn(folder, "UPTALLY.DBF", true);
  dbf->AddField(std::make_unique<TStringField>("DATUM", 10));
  dbf->AddField(std::make_unique<TStringField>("TIJD", 10));
  dbf->AddField(std::make_unique<TStringField>("REMARK", 20));
  return dbf;
}

void AddRow(TDbf& dbf, const std::string& date, const std::string& time, const std::string& remark) {
  dbf.Insert();
  dbf.FieldByName("DATUM").SetAsString(date);
  dbf.FieldByName("TIJD").SetAsString(time);
  dbf.FieldByName("REMARK").SetAsString(remark);
  dbf.Post();
}

}  // namespace

TEST(Dbf, TheLogbookUseOfATable) {
  TTempDir dir;
  auto dbf = LogDataset(dir.Path());
  dbf->Open();  // the table is missing: it is made from the persistent fields
  EXPECT_TRUE(dbf->IsEmpty());
  AddRow(*dbf, "30-07-2021", "10:00:00", "Started");
  AddRow(*dbf, "30-07-2021", "10:00:01", "Running");
  dbf->Last();
  dbf->Edit();
  dbf->FieldByName("TIJD").SetAsString("10:06:01 and more");  // cut to the field width
  dbf->FieldByName("REMARK").SetAsString("Running...");
  dbf->Post();

  auto second = DbfOn(dir.Path(), "uptally.dbf");  // another user, any case of the name
  EXPECT_THROW(second->Open(), EFOpenError);
  EXPECT_FALSE(second->Active());
  dbf->Close();

  dbf->Open();
  EXPECT_EQ(dbf->RecordSize(), 41);
  EXPECT_EQ(Column(*dbf, "REMARK"), "Started,Running...,");
  EXPECT_EQ(Column(*dbf, "TIJD"), "10:00:00,10:06:01 a,");
  dbf->Close();
  std::vector<uint8_t> bytes = ReadFileBytes(dir / "UPTALLY.DBF");
  ASSERT_EQ(bytes.size(), 129u + 2 * 41 + 1);  // header, two records, end marker
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(bytes[4], 2);  // the record count
  EXPECT_EQ(bytes.back(), 0x1A);
}

TEST(Dbf, MissingTableIsMadeFromDefinitionsAtTheFormatLevel) {
  TTempDir dir;
  auto dbf = DbfOn(dir.Path(), "t.dbf");
  dbf->FieldDefs().Add("NAME", ftString, 12);
  dbf->FieldDefs().Add("AMOUNT", ftCurrency);
  dbf->FieldDefs().Add("BORN", ftDate);
  dbf->SetFormatLevel(7);
  dbf->Open();
  ASSERT_EQ(dbf->FieldCount(), 3);
  EXPECT_EQ(dbf->DbfFile()->Level, flDBase7);
  const TDbfFieldDef& amount = dbf->DbfFile()->Structure().Items(1);
  EXPECT_EQ(amount.NativeFieldType(), 'N');
  EXPECT_EQ(amount.Size(), 16);
  EXPECT_EQ(amount.Precision(), 2);
  EXPECT_EQ(dbf->FieldByName("AMOUNT").DataType(), ftFloat);
  dbf->Close();
  // MakeTable on a component repeats the level of the last table it opened.
  MakeTableWithRows(dir.Path(), "u.dbf", {{"X", 'C', 1}}, {}, 3);
  auto again = DbfOn(dir.Path(), "u.dbf");
  EXPECT_EQ(again->FormatLevel(), 4);
  again->Open();
  EXPECT_EQ(again->FormatLevel(), 3);
  again->Close();
  again->SetTableName("v.dbf");
  again->MakeTable();  // from the definitions read from u.dbf
  std::vector<uint8_t> v = ReadFileBytes(dir / "v.dbf");
  EXPECT_EQ(v[29], 0);  // dBase III: no language driver
  EXPECT_EQ(v[32], 'X');
}

TEST(Dbf, NothingToMakeATableFromLeavesNoFile) {
  TTempDir dir;
  auto dbf = DbfOn(dir.Path(), "t.dbf");
  EXPECT_EQ(ErrorOf([&] { dbf->Open(); }), "Invalid field count: 0 (must be between 1 and 4095).");
  EXPECT_FALSE(FileExists(dir / "t.dbf"));
  dbf->FieldDefs().Add("WHEN", ftTime);  // no dBase type for it
  EXPECT_EQ(ErrorOf([&] { dbf->MakeTable(); }), "Invalid field definition \"WHEN\".");
  EXPECT_FALSE(FileExists(dir / "t.dbf"));
}

TEST(Dbf, FoldersAndNamesResolve) {
  TDbf dbf;
  EXPECT_EQ(dbf.TableFolder(), ProgramFolder());
  dbf.SetFilePath("data");
  EXPECT_EQ(dbf.FilePath(), "data/");
  EXPECT_EQ(dbf.TableFolder(), ProgramFolder() + "data/");
  dbf.SetFilePath("/srv/data");
  EXPECT_EQ(dbf.TableFolder(), "/srv/data/");
  dbf.SetTableName("sub/x.dbf");
  EXPECT_EQ(dbf.FilePath(), "sub/");
  EXPECT_EQ(dbf.TableName(), "x.dbf");
  EXPECT_EQ(dbf.TableFolder(), ProgramFolder() + "sub/");
  EXPECT_EQ(dbf.Version(), "5.99");
}

TEST(Dbf, SettingsOfAnOpenDatasetAreRefused) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 5}}, {{"a"}});
  auto dbf = DbfOn(dir.Path(), "t.dbf");
  dbf->Open();
  for (auto change : std::vector<std::function<void()>>{[&] { dbf->SetFilePath("x"); },
                                                         [&] { dbf->SetTableName("x.dbf"); },
                                                         [&] { dbf->SetFormatLevel(3); },
                                                         [&] { dbf->MakeTable(); },
                                                         [&] { dbf->FieldDefs().Update(); }})
    EXPECT_EQ(ErrorOf(change), DbConsts::DataSetOpen);
  EXPECT_EQ(dbf->TableName(), "t.dbf");
}

TEST(Dbf, FieldDefinitionsComeFromTheFile) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf",
                    {{"Name", 'C', 8}, {"NAME", 'C', 4}, {"_DBASELOCK", 'C', 16}, {"N", '+', 4}, {"WHEN", '@', 8}},
                    {}, 7);
  auto dbf = DbfOn(dir.Path(), "t.dbf");
  dbf->FieldDefs().Update();  // read from the closed table
  TFieldDefs& defs = dbf->FieldDefs();
  ASSERT_EQ(defs.Count(), 5);
  EXPECT_EQ(defs[1].Name, "NAME2");
  EXPECT_EQ(defs[1].Size, 4);
  EXPECT_EQ(defs[2].Attributes, faHiddenCol);
  EXPECT_EQ(defs[3].DataType, ftAutoInc);
  EXPECT_EQ(defs[3].Attributes, faReadonly);
  EXPECT_EQ(defs[4].Size, 0);
  dbf->Open();
  EXPECT_EQ(dbf->FieldCount(), 4);  // no field for the lock field
  EXPECT_TRUE(dbf->FieldByName("N").ReadOnly);
  EXPECT_EQ(dbf->FieldByName("NAME2").Size(), 4);
}

TEST(Dbf, ClosingCommitsTheHeaderUnlessReadOnly) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 5}}, {{"a"}});
  std::vector<uint8_t> bytes = ReadFileBytes(dir / "t.dbf");
  bytes[1] = 80;  // last update 1980-01-01
  bytes[2] = bytes[3] = 1;
  WriteFileBytes(dir / "t.dbf", bytes);
  auto dbf = DbfOn(dir.Path(), "t.dbf");
  dbf->SetReadOnly(true);
  dbf->Open();
  EXPECT_FALSE(dbf->CanModify());
  EXPECT_EQ(ErrorOf([&] { dbf->Edit(); }), DbConsts::DataSetReadOnly);
  dbf->Close();
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[1], 80);
  dbf->SetReadOnly(false);
  dbf->Open();
  dbf->Close();  // only read, yet the date of last update is today's
  EXPECT_NE(ReadFileBytes(dir / "t.dbf")[1], 80);
}

TEST(Dbf, FailedOpensLeaveTheDatasetClosed) {
  TTempDir dir;
  WriteFileBytes(dir / "bad.dbf", std::vector<uint8_t>(64, 0x42));
  auto bad = DbfOn(dir.Path(), "bad.dbf");
  EXPECT_EQ(ErrorOf([&] { bad->Open(); }), DbfStr::InvalidDbfFile);
  EXPECT_FALSE(bad->Active());

  MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 5}}, {{"a"}});
  std::vector<uint8_t> bytes = ReadFileBytes(dir / "t.dbf");
  bytes[DbfHeader::kMdxFlag] = 1;  // a production index that is not there
  WriteFileBytes(dir / "t.dbf", bytes);
  auto dbf = DbfOn(dir.Path(), "t.dbf");
  dbf->OnIndexMissing = [](bool& deleteLink) { deleteLink = false; };
  EXPECT_THROW(dbf->Open(), EAbort);  // silent: the handler refused the open
  EXPECT_FALSE(dbf->Active());
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[DbfHeader::kMdxFlag], 1);
  dbf->OnIndexMissing = nullptr;
  dbf->Open();  // by default the link is dropped
  dbf->Close();
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[DbfHeader::kMdxFlag], 0);
}

// Format level 30 makes a Visual FoxPro table with FoxPro's letters and an .fpt; opening it
// sets the level again. Fields not required may lack a value (kept in _NullFlags, which the
// dataset does not show).
TEST(Dbf, VisualFoxProTableIsMadeAndReadThroughTheDataset) {
  TTempDir dir;
  auto dbf = DbfOn(dir.Path(), "t.dbf");
  dbf->FieldDefs().Add("NAME", ftString, 12);
  dbf->FieldDefs().Add("AMOUNT", ftCurrency);
  dbf->FieldDefs().Add("COUNT", ftInteger);
  dbf->FieldDefs().Add("NOTES", ftMemo);
  dbf->SetFormatLevel(30);
  dbf->Open();
  EXPECT_EQ(dbf->DbfFile()->Level, flVisualFoxPro);
  std::string letters;
  for (int32_t k = 0; k < 4; ++k) letters += dbf->DbfFile()->Structure().Items(k).NativeFieldType();
  EXPECT_EQ(letters, "CYIM");
  dbf->Append();
  dbf->FieldByName("NAME").SetAsString("fox");
  dbf->FieldByName("AMOUNT").SetAsFloat(12.3456);
  dbf->FieldByName("COUNT").SetAsInteger(-7);
  dbf->FieldByName("NOTES").SetAsString(std::string(100, 'n'));
  dbf->Post();
  dbf->Append();
  dbf->FieldByName("NAME").SetAsString("");
  dbf->FieldByName("COUNT").SetAsInteger(0);
  dbf->FieldByName("AMOUNT").Clear();
  dbf->Post();
  dbf->Close();
  EXPECT_TRUE(FileExists(dir / "t.fpt"));
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[0], 0x30);

  auto again = DbfOn(dir.Path(), "t.dbf");
  again->Open();
  EXPECT_EQ(again->FormatLevel(), 30);
  EXPECT_EQ(again->FieldByName("NAME").AsString(), "fox");
  EXPECT_DOUBLE_EQ(again->FieldByName("AMOUNT").AsFloat(), 12.3456);
  EXPECT_EQ(again->FieldByName("COUNT").AsInteger(), -7);
  EXPECT_EQ(again->FieldByName("NOTES").AsString(), std::string(100, 'n'));
  EXPECT_EQ(again->Fields().Count(), 4);
  EXPECT_EQ(again->FindField("_NullFlags"), nullptr);
  again->Next();
  EXPECT_FALSE(again->FieldByName("NAME").IsNull());
  EXPECT_EQ(again->FieldByName("NAME").AsString(), "");
  EXPECT_FALSE(again->FieldByName("COUNT").IsNull());
  EXPECT_TRUE(again->FieldByName("AMOUNT").IsNull());
  again->Close();
}

// In a program whose C locale writes a decimal comma, number fields read, write and store their
// text exactly as in the "C" locale, and a key in an error is written the same way.
TEST(Dbf, NumbersAreTheSameInACommaLocale) {
  TCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << locale.Why();
  TTempDir dir;
  auto dbf = DbfOn(dir.Path(), "t.dbf", true);
  dbf->FieldDefs().Add("PRICE", ftFloat, 0, false);  // N(18,9)
  dbf->FieldDefs().Add("QTY", ftInteger, 0, false);
  TDbfIndexDef& ndx = dbf->Indexes().Add();
  ndx.IndexFile = "price.ndx";
  ndx.SortField = "PRICE";
  ndx.Options = ixPrimary;  // distinct keys: a second 1.5 is refused
  dbf->Open();
  dbf->Append();
  dbf->FieldByName("PRICE").SetAsString("1.5");
  dbf->FieldByName("QTY").SetAsString("-12");
  dbf->Post();
  EXPECT_EQ(dbf->FieldByName("PRICE").AsString(), "1.5");
  EXPECT_EQ(dbf->FieldByName("QTY").AsString(), "-12");  // a float field in the dataset
  EXPECT_EQ(ErrorOf([&] { dbf->FieldByName("PRICE").SetAsString("1,5"); }),
            "'1,5' is not a valid floating point value for field 'PRICE'");
  dbf->Cancel();
  dbf->Append();
  dbf->FieldByName("PRICE").SetAsFloat(1.5);
  const std::string error = ErrorOf([&] { dbf->Post(); });
  EXPECT_NE(error.find("Key='1.5'"), std::string::npos) << error;
  dbf->Cancel();
  dbf->Close();
  const std::vector<uint8_t> bytes = ReadFileBytes(dir / "t.dbf");
  const std::string record(bytes.begin() + GetLE16(bytes.data() + 8), bytes.begin() + GetLE16(bytes.data() + 8) + 28);
  EXPECT_EQ(record, "        1.500000000      -12");  // deletion flag, PRICE, QTY N(9)
}
