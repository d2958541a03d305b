// Tables in the FoxPro-family layout: header and descriptors, the binary field types, nulls and
// varying lengths through _NullFlags, autoincrement, the structural-index guard and packing.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "dbf/dbf_endian.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_foxpro.h"
#include "dbf/dbf_str.h"
#include "platform/system/clock.h"
#include "platform/system/exceptions.h"
#include "platform/system/memory_stream.h"
#include "platform/system/paths.h"
#include "dbf_test_util.h"
#include "test_util.h"

namespace {

constexpr uint8_t kNull = FoxPro::kFieldNullable;

// A Visual FoxPro table of every type the engine writes, nullable where the name says so.
const std::vector<TNewField> kAllTypes = {
    {"NAME", 'C', 10, 0, kNull}, {"QTY", 'N', 6, 0},  {"RATE", 'F', 10, 3}, {"BORN", 'D', 8, 0, kNull},
    {"OK", 'L', 1, 0},           {"COUNT", 'I', 4},   {"AMOUNT", 'B', 8, 2}, {"MONEY", 'Y', 8, 4, kNull},
    {"STAMP", 'T', 8, 0, kNull}, {"NOTES", 'M', 4},   {"TAG", 'V', 6, 0, kNull}, {"RAW", 'Q', 5}};

std::string Text(TDbfFile& t, int32_t field, const uint8_t* record, bool* holds = nullptr) {
  std::vector<char> text(300, '\0');
  const bool has = t.ReadFieldValue(field, ftString, text.data(), record);
  if (holds) *holds = has;
  return has ? std::string(text.data()) : std::string();
}

template <typename T>
bool Value(TDbfFile& t, int32_t field, TFieldType type, const uint8_t* record, T& out) {
  return t.ReadFieldValue(field, type, &out, record);
}

std::string Memo(TDbfFile& t, int32_t field, const uint8_t* record) {
  int32_t block = 0;
  if (!t.ReadFieldValue(field, ftInteger, &block, record) || block <= 0) return "";
  TMemoryStream s;
  t.MemoStore()->LoadMemo(block, s);
  return std::string(s.Bytes().begin(), s.Bytes().end());
}

int32_t StoreMemo(TDbfFile& t, const std::string& text) {
  TMemoryStream s;
  s.Write(text.data(), static_cast<int32_t>(text.size()));
  int32_t block = 0;
  t.MemoStore()->StoreMemo(block, 0, s);
  return block;
}

double Stamp(int y, int mo, int d, int h, int mi, int s, int ms) {
  int32_t day = 0;
  TryEncodeDate(y, mo, d, day);
  return static_cast<double>(day) * kMillisecondsPerDay + ((h * 60.0 + mi) * 60.0 + s) * 1000.0 + ms;
}

// Appends one record with every field of kAllTypes given, and one with every field empty.
void AppendFullAndEmpty(TDbfFile& t) {
  std::vector<uint8_t> r(static_cast<size_t>(t.RecordLength()));
  t.FillBlankRecord(r.data());
  t.WriteFieldValue(0, ftString, r.data(), "");  // an empty text, not null
  const double qty = -42, rate = 3.125, amount = -1234.5678, money = 12345678.9012;
  t.WriteFieldValue(1, ftFloat, r.data(), &qty);
  t.WriteFieldValue(2, ftFloat, r.data(), &rate);
  int32_t born = 0;
  TryEncodeDate(1999, 12, 31, born);
  t.WriteFieldValue(3, ftDate, r.data(), &born);
  const int16_t ok = 1;
  t.WriteFieldValue(4, ftBoolean, r.data(), &ok);
  const int32_t count = -2147483647 - 1;
  t.WriteFieldValue(5, ftInteger, r.data(), &count);
  t.WriteFieldValue(6, ftFloat, r.data(), &amount);
  t.WriteFieldValue(7, ftCurrency, r.data(), &money);
  const double stamp = Stamp(2024, 2, 29, 23, 59, 59, 999);
  t.WriteFieldValue(8, ftDateTime, r.data(), &stamp);
  const int32_t block = StoreMemo(t, std::string(200, 'm'));
  t.WriteFieldValue(9, ftInteger, r.data(), &block);
  t.WriteFieldValue(10, ftString, r.data(), "ab");
  const uint8_t raw[] = {5, 0, 1, 2, 0, 0xFF, 7};  // 16-bit length 5, then the bytes
  t.WriteFieldValue(11, ftVarBytes, r.data(), raw);
  t.AppendRecord(r.data());

  t.FillBlankRecord(r.data());
  for (int32_t k : {0, 3, 7, 8, 10}) t.WriteFieldValue(k, ftString, r.data(), nullptr);
  t.AppendRecord(r.data());
}

}  // namespace

TEST(FoxPro, NewVisualFoxProTableHasItsHeaderBacklinkAndNullFlags) {
  TTempDir dir;
  {
    auto t = CreateTable(dir / "t.dbf", flVisualFoxPro, kAllTypes);
    t->CloseDataFile();
  }
  auto bytes = ReadFileBytes(dir / "t.dbf");
  // V and Q fields make 0x32; the memo flag is set in byte 28.
  EXPECT_EQ(bytes[0], FoxPro::kVersionVarying);
  EXPECT_EQ(bytes[FoxPro::kTableFlags], FoxPro::kTableHasMemo);
  const int32_t fields = static_cast<int32_t>(kAllTypes.size()) + 1;  // + _NullFlags
  const int32_t headerLength = 32 + 32 * fields + 1 + FoxPro::kBacklinkSize;
  EXPECT_EQ(GetLE16(bytes.data() + 8), headerLength);
  EXPECT_EQ(bytes[32 + 32 * fields], 0x0D);
  const uint8_t* nullFlags = bytes.data() + 32 + 32 * (fields - 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(nullFlags), "_NullFlags");
  EXPECT_EQ(nullFlags[11], '0');
  // Five nullable fields and two varying ones: seven bits, one byte.
  EXPECT_EQ(nullFlags[16], 1);
  EXPECT_EQ(nullFlags[18], FoxPro::kFieldSystem | FoxPro::kFieldBinary);
  // Every descriptor holds the field's offset in the record.
  EXPECT_EQ(GetLE32(bytes.data() + 32 + 12), 1u);
  EXPECT_EQ(GetLE32(bytes.data() + 64 + 12), 11u);
  EXPECT_TRUE(FileExists(dir / "t.fpt"));

  auto again = OpenTable(dir / "t.dbf", amReadOnly);
  EXPECT_EQ(again->Level, flVisualFoxPro);
  EXPECT_TRUE(again->FoxProLayout());
  EXPECT_EQ(again->HeaderLength(), headerLength);
  ASSERT_EQ(again->Structure().Count(), fields);
  EXPECT_TRUE(again->Structure().Items(fields - 1).IsSystemField());
  EXPECT_EQ(again->MemoStore()->MemoStyle(), msFoxPro);
}

TEST(FoxPro, VersionByteFollowsTheFields) {
  TTempDir dir;
  struct Case {
    TFileLevel Level;
    std::vector<TNewField> Fields;
    uint8_t Version;
  } cases[] = {
      {flVisualFoxPro, {{"A", 'C', 5}}, FoxPro::kVersionVisualFoxPro},
      {flVisualFoxPro, {{"A", 'I', 4, 0, FoxPro::kFieldAutoIncrement}}, FoxPro::kVersionAutoIncrement},
      {flVisualFoxPro, {{"A", 'V', 5}}, FoxPro::kVersionVarying},
      {flFoxPro, {{"A", 'C', 5}, {"M", 'M', 10}}, FoxPro::kVersionFoxPro2},
      {flFoxPro, {{"A", 'C', 5}}, FoxPro::kVersionNoMemo},
  };
  for (const Case& c : cases) {
    auto t = CreateTable(dir / "v.dbf", c.Level, c.Fields);
    const int32_t fields = t->Structure().Count();
    t->CloseDataFile();
    auto bytes = ReadFileBytes(dir / "v.dbf");
    EXPECT_EQ(bytes[0], c.Version);
    // FoxPro 2.x keeps no backlink; Visual FoxPro always does.
    const int32_t backlink = c.Level == flVisualFoxPro ? FoxPro::kBacklinkSize : 0;
    EXPECT_EQ(GetLE16(bytes.data() + 8), 32 + 32 * fields + 1 + backlink);
    OpenTable(dir / "v.dbf", amReadOnly);
    std::filesystem::remove(dir / "v.dbf");
    std::filesystem::remove(dir / "v.fpt");
  }
}

TEST(FoxPro, EveryTypeAndNullRoundTrips) {
  TTempDir dir;
  {
    auto t = CreateTable(dir / "t.dbf", flVisualFoxPro, kAllTypes);
    AppendFullAndEmpty(*t);
    t->CloseDataFile();
  }
  auto t = OpenTable(dir / "t.dbf", amReadOnly);
  std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
  t->FetchPage(1, r.data());
  bool holds = false;
  EXPECT_EQ(Text(*t, 0, r.data(), &holds), "");
  EXPECT_TRUE(holds);  // empty but not null
  double d = 0;
  ASSERT_TRUE(Value(*t, 1, ftFloat, r.data(), d));
  EXPECT_EQ(d, -42);
  ASSERT_TRUE(Value(*t, 2, ftFloat, r.data(), d));
  EXPECT_EQ(d, 3.125);
  int32_t day = 0, born = 0;
  TryEncodeDate(1999, 12, 31, born);
  ASSERT_TRUE(Value(*t, 3, ftDate, r.data(), day));
  EXPECT_EQ(day, born);
  int32_t i = 0;
  ASSERT_TRUE(Value(*t, 5, ftInteger, r.data(), i));
  EXPECT_EQ(i, -2147483647 - 1);
  ASSERT_TRUE(Value(*t, 6, ftFloat, r.data(), d));
  EXPECT_EQ(d, -1234.5678);  // B keeps the whole double; its decimals only show it
  ASSERT_TRUE(Value(*t, 7, ftCurrency, r.data(), d));
  EXPECT_EQ(d, 12345678.9012);
  EXPECT_EQ(GetLE64(r.data() + t->Structure().Items(7).RecordOffset), 123456789012ull);
  ASSERT_TRUE(Value(*t, 8, ftDateTime, r.data(), d));
  EXPECT_EQ(d, Stamp(2024, 2, 29, 23, 59, 59, 999));
  // Julian day 2460370 is 29 February 2024.
  EXPECT_EQ(GetLE32(r.data() + t->Structure().Items(8).RecordOffset), 2460370u);
  EXPECT_EQ(Memo(*t, 9, r.data()), std::string(200, 'm'));
  EXPECT_EQ(Text(*t, 10, r.data()), "ab");
  uint8_t raw[8] = {};
  ASSERT_TRUE(Value(*t, 11, ftVarBytes, r.data(), raw));
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 7), (std::vector<uint8_t>{5, 0, 1, 2, 0, 0xFF, 7}));

  t->FetchPage(2, r.data());
  for (int32_t k : {0, 3, 7, 8, 10}) {
    Text(*t, k, r.data(), &holds);
    EXPECT_FALSE(holds) << k;
  }
  // Fields without a null bit: a blank number is no value, an I field is always a number.
  EXPECT_FALSE(Value(*t, 1, ftFloat, r.data(), d));
  ASSERT_TRUE(Value(*t, 5, ftInteger, r.data(), i));
  EXPECT_EQ(i, 0);
  EXPECT_EQ(Memo(*t, 9, r.data()), "");
}

TEST(FoxPro, VaryingFieldsKeepTheirLengthInTheLastByte) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flVisualFoxPro, {{"V", 'V', 4}, {"Q", 'Q', 4}});
  const int32_t flags = t->Structure().Items(2).RecordOffset;
  std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
  struct Case {
    std::string Value;
    uint8_t LastByte;
    bool Bit;
  } cases[] = {{"abcd", 'd', false}, {"abc", 3, true}, {"a", 1, true}, {"", 0, true}};
  for (const Case& c : cases) {
    t->FillBlankRecord(r.data());
    t->WriteFieldValue(0, ftString, r.data(), c.Value.c_str());
    EXPECT_EQ(r[4], c.LastByte) << c.Value;
    EXPECT_EQ(NullFlagBit(r.data(), flags, 0), c.Bit) << c.Value;
    bool holds = false;
    EXPECT_EQ(Text(*t, 0, r.data(), &holds), c.Value);
    EXPECT_EQ(holds, !c.Value.empty());
  }
  // A hostile length byte never reads past the field.
  t->FillBlankRecord(r.data());
  r[5 + 3] = 200;
  SetNullFlagBit(r.data(), flags, 1, true);
  uint8_t raw[8] = {};
  ASSERT_TRUE(t->ReadFieldValue(1, ftVarBytes, raw, r.data()));
  EXPECT_EQ(GetLE16(raw), 3);
}

TEST(FoxPro, AutoIncrementUsesTheStoredNextValueAndStep) {
  TTempDir dir;
  CreateTable(dir / "t.dbf", flVisualFoxPro, {{"ID", 'I', 4, 0, FoxPro::kFieldAutoIncrement}, {"A", 'C', 3}})
      ->CloseDataFile();
  auto bytes = ReadFileBytes(dir / "t.dbf");
  EXPECT_EQ(GetLE32(bytes.data() + 32 + 19), 1u);
  EXPECT_EQ(bytes[32 + 23], 1);
  // As a FoxPro user would have set it: next value 100, step 5.
  PutLE32(bytes.data() + 32 + 19, 100);
  bytes[32 + 23] = 5;
  WriteFileBytes(dir / "t.dbf", bytes);
  for (int round = 0; round < 2; ++round) {
    auto t = OpenTable(dir / "t.dbf", amExclusive);
    AppendTexts(*t, {"", "x"});
    t->CloseDataFile();
  }
  auto t = OpenTable(dir / "t.dbf", amReadOnly);
  std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
  int32_t id = 0;
  for (int32_t n : {1, 2}) {
    t->FetchPage(n, r.data());
    ASSERT_TRUE(t->ReadFieldValue(0, ftInteger, &id, r.data()));
    EXPECT_EQ(id, 100 + 5 * (n - 1));
  }
  EXPECT_EQ(GetLE32(ReadFileBytes(dir / "t.dbf").data() + 32 + 19), 110u);
}

TEST(FoxPro, StructuralIndexFlagRefusesWritesUnlessAccepted) {
  TTempDir dir;
  {
    auto t = CreateTable(dir / "t.dbf", flVisualFoxPro, {{"A", 'C', 3}});
    AppendTexts(*t, {"one"});
    t->CloseDataFile();
  }
  auto bytes = ReadFileBytes(dir / "t.dbf");
  bytes[FoxPro::kTableFlags] |= FoxPro::kTableHasCdx;
  WriteFileBytes(dir / "t.dbf", bytes);

  auto t = OpenTable(dir / "t.dbf", amExclusive);
  EXPECT_NE(t->CdxWarning().find("t.cdx"), std::string::npos);
  std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
  t->FillBlankRecord(r.data());
  EXPECT_THROW(t->AppendRecord(r.data()), EDbfError);
  EXPECT_THROW(t->BeginRecordEdit(1, r.data()), EDbfError);
  EXPECT_THROW(t->RewriteTable(nullptr, true), EDbfError);
  t->CloseDataFile();
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf"), bytes);  // closing left it untouched, date included

  t->WritesWithoutCdx = true;
  t->OpenDataFile();
  AppendTexts(*t, {"two"});
  EXPECT_EQ(t->CountRecords(), 2);
}

TEST(FoxPro, PackKeepsWhatTheTableIs) {
  TTempDir dir;
  {
    auto t = CreateTable(dir / "t.dbf", flVisualFoxPro, kAllTypes);
    AppendFullAndEmpty(*t);
    AppendFullAndEmpty(*t);
    std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
    t->BeginRecordEdit(1, r.data());
    r[0] = '*';
    t->CommitRecordEdit(1, r.data());
    t->CloseDataFile();
  }
  auto bytes = ReadFileBytes(dir / "t.dbf");
  bytes[FoxPro::kTableFlags] |= FoxPro::kTableIsDatabase;
  bytes[DbfHeader::kLanguageId] = 0x03;
  const int32_t backlink = GetLE16(bytes.data() + 8) - FoxPro::kBacklinkSize;
  std::memcpy(bytes.data() + backlink, "..\\data\\books.dbc", 17);
  WriteFileBytes(dir / "t.dbf", bytes);

  auto t = OpenTable(dir / "t.dbf", amExclusive);
  t->RewriteTable(nullptr, true);
  t->CloseDataFile();
  auto packed = ReadFileBytes(dir / "t.dbf");
  // Header up to the records the same, but for the date of last update and the record count.
  ASSERT_GE(packed.size(), static_cast<size_t>(backlink + FoxPro::kBacklinkSize));
  EXPECT_EQ(packed[4], 3);
  for (size_t k : {size_t{1}, size_t{2}, size_t{3}, size_t{4}}) packed[k] = bytes[k];
  for (int32_t k = 0; k < backlink + FoxPro::kBacklinkSize; ++k) EXPECT_EQ(packed[k], bytes[k]) << k;

  t = OpenTable(dir / "t.dbf", amReadOnly);
  std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
  t->FetchPage(1, r.data());  // the first empty record
  bool holds = true;
  Text(*t, 0, r.data(), &holds);
  EXPECT_FALSE(holds);
  t->FetchPage(2, r.data());
  EXPECT_EQ(Memo(*t, 9, r.data()), std::string(200, 'm'));
  Text(*t, 0, r.data(), &holds);
  EXPECT_TRUE(holds);
  EXPECT_EQ(Text(*t, 10, r.data()), "ab");
}

TEST(FoxPro, Level7LayoutWithAFoxProByteIsReadAsBefore) {
  TTempDir dir;
  // A 68-byte header, one 48-byte descriptor, the terminator, one record.
  std::vector<uint8_t> image(68 + 48 + 1 + 6 + 1, 0);
  image[0] = FoxPro::kVersionVisualFoxPro;
  PutLE16(image.data() + 8, 68 + 48 + 1);
  PutLE16(image.data() + 10, 6);
  std::memcpy(image.data() + 68, "NAME", 4);
  image[68 + 32] = 'C';
  image[68 + 33] = 5;
  image[68 + 48] = 0x0D;
  std::memcpy(image.data() + 68 + 49, " hello", 6);
  image.back() = 0x1A;
  WriteFileBytes(dir / "t.dbf", image);
  auto t = OpenTable(dir / "t.dbf", amReadOnly);
  EXPECT_FALSE(t->FoxProLayout());
  std::vector<uint8_t> r(6);
  t->FetchPage(1, r.data());
  EXPECT_EQ(Text(*t, 0, r.data()), "hello");
}

// A damaged descriptor giving a varying field no bytes: the field reads as empty, and nothing
// before the field is taken for its length.
TEST(FoxPro, VaryingFieldOfNoBytesReadsAsEmpty) {
  TTempDir dir;
  {
    auto t = CreateTable(dir / "t.dbf", flVisualFoxPro, {{"V", 'V', 1, 0, kNull}, {"C", 'C', 3}});
    AppendTexts(*t, {"", "abc"});
    t->CloseDataFile();
  }
  auto bytes = ReadFileBytes(dir / "t.dbf");
  bytes[32 + 16] = 0;  // V's size; the fields after it move one byte down
  WriteFileBytes(dir / "t.dbf", bytes);
  auto t = OpenTable(dir / "t.dbf", amReadOnly);
  ASSERT_EQ(t->Structure().Items(0).Size(), 0);
  std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
  t->FetchPage(1, r.data());
  // Where _NullFlags now is: the varying-length bit set, the null bit clear.
  r[static_cast<size_t>(t->Structure().Items(2).RecordOffset)] = static_cast<uint8_t>(1u << t->Structure().Items(0).VaryingBit);
  uint8_t raw[4] = {0xFF, 0xFF};
  if (t->ReadFieldValue(0, ftVarBytes, raw, r.data())) {
    EXPECT_EQ(GetLE16(raw), 0);
  }
  EXPECT_EQ(Text(*t, 0, r.data()), "");
}

// Editing a table another tool wrote: a text changed in place, a memo rewritten into its own
// block when it still fits and into new blocks past the end when it grew, a record appended;
// the rest stays as the tool wrote it.
TEST(FoxPro, EditsAndAppendsInATableAnotherToolWrote) {
  TTempDir dir;
  const std::string source = FixturesDir() + "/peers/pydbf/pydbf_vfp";
  if (!FileExists(source + ".dbf")) GTEST_SKIP() << "no fixture " << source << ".dbf";
  WriteFileBytes(dir / "t.dbf", ReadFileBytes(source + ".dbf"));
  WriteFileBytes(dir / "t.fpt", ReadFileBytes(source + ".fpt"));
  const int64_t memoSize = static_cast<int64_t>(ReadFileBytes(dir / "t.fpt").size());
  const int32_t notes = 7;
  int32_t shortBlock = 0, longBlock = 0;
  {
    auto t = OpenTable(dir / "t.dbf", amExclusive);
    ASSERT_EQ(t->CountRecords(), 8);
    std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
    t->BeginRecordEdit(1, r.data());
    t->WriteFieldValue(0, ftString, r.data(), "edited");
    t->CommitRecordEdit(1, r.data());
    for (auto [n, text, block] : {std::tuple<int32_t, std::string, int32_t*>{2, "short", &shortBlock},
                                  std::tuple<int32_t, std::string, int32_t*>{3, std::string(300, 'g'), &longBlock}}) {
      t->BeginRecordEdit(n, r.data());
      const std::string old = Memo(*t, notes, r.data());
      int32_t at = 0;
      t->ReadFieldValue(notes, ftInteger, &at, r.data());
      TMemoryStream s;
      s.Write(text.data(), static_cast<int32_t>(text.size()));
      *block = at;
      t->MemoStore()->StoreMemo(*block, static_cast<int32_t>(old.size()), s);
      if (n == 2) {
        EXPECT_EQ(*block, at);  // in place
      }
      t->WriteFieldValue(notes, ftInteger, r.data(), block);
      t->CommitRecordEdit(n, r.data());
    }
    EXPECT_GE(static_cast<int64_t>(longBlock) * t->MemoStore()->BlockSize(), memoSize);  // past the old end
    t->FillBlankRecord(r.data());
    t->WriteFieldValue(0, ftString, r.data(), "appended");
    const int32_t count = 77;
    t->WriteFieldValue(1, ftInteger, r.data(), &count);
    t->AppendRecord(r.data());
    t->CloseDataFile();
  }
  auto t = OpenTable(dir / "t.dbf", amReadOnly);
  ASSERT_EQ(t->CountRecords(), 9);
  std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
  const std::string expected[][2] = {{"edited", ""}, {"charlie", "short"}, {"charlie", std::string(300, 'g')},
                                     {"kilo", "alpha golf bravo yankee juliet hotel tango quebec\r\nmike o"}};
  for (int32_t n = 1; n <= 4; ++n) {
    t->FetchPage(n, r.data());
    EXPECT_EQ(Text(*t, 0, r.data()), expected[n - 1][0]) << n;
    EXPECT_EQ(Memo(*t, notes, r.data()), expected[n - 1][1]) << n;
  }
  t->FetchPage(9, r.data());
  EXPECT_EQ(Text(*t, 0, r.data()), "appended");
  int32_t count = 0;
  ASSERT_TRUE(t->ReadFieldValue(1, ftInteger, &count, r.data()));
  EXPECT_EQ(count, 77);
  EXPECT_EQ(Memo(*t, notes, r.data()), "");
}

// Tags of a FoxPro table belong in its .cdx: a production tag is refused before byte 28, the
// table flags, is touched.
TEST(FoxPro, ProductionTagIsRefused) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flVisualFoxPro, {{"NAME", 'C', 5}});
  try {
    t->AttachIndex("NAME", "NAME", 0, true);
    ADD_FAILURE() << "a production tag was made";
  } catch (const EDbfError& e) {
    EXPECT_NE(std::string(e.what()).find(".ndx"), std::string::npos) << e.what();
  }
  t->CloseDataFile();
  EXPECT_EQ(ReadFileBytes(dir / "t.dbf")[FoxPro::kTableFlags], 0);
}

// A pack keeps every null: of memo fields too, whose references it rewrites.
TEST(FoxPro, PackKeepsEveryNullBit) {
  TTempDir dir;
  auto t = CreateTable(dir / "t.dbf", flVisualFoxPro,
                       {{"NAME", 'C', 5, 0, kNull}, {"NOTES", 'M', 4, 0, kNull}, {"MORE", 'M', 4, 0, kNull}});
  const int32_t flags = t->Structure().Items(3).RecordOffset;
  std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
  // NOTES and MORE: null and null; empty (not null) and a text; deleted; a text and null.
  const int32_t none = 0, x = StoreMemo(*t, "x"), text = StoreMemo(*t, "text");
  const int32_t* memos[][2] = {{nullptr, nullptr}, {&none, &x}, {&x, &x}, {&text, nullptr}};
  for (auto& m : memos) {
    t->FillBlankRecord(r.data());
    t->WriteFieldValue(0, ftString, r.data(), nullptr);
    t->WriteFieldValue(1, ftInteger, r.data(), m[0]);
    t->WriteFieldValue(2, ftInteger, r.data(), m[1]);
    if (&m == &memos[2]) r[0] = '*';
    t->AppendRecord(r.data());
  }
  std::vector<uint8_t> before;
  for (int32_t n : {1, 2, 4}) {
    t->FetchPage(n, r.data());
    before.push_back(r[static_cast<size_t>(flags)]);
  }
  t->RewriteTable(nullptr, true);
  ASSERT_EQ(t->CountRecords(), 3);
  const char* expected[][2] = {{nullptr, nullptr}, {"", "x"}, {"text", nullptr}};
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    t->FetchPage(n, r.data());
    EXPECT_EQ(r[static_cast<size_t>(flags)], before[static_cast<size_t>(n - 1)]);
    for (int32_t k = 0; k < 2; ++k) {
      const TDbfFieldDef& field = t->Structure().Items(k + 1);
      EXPECT_EQ(NullFlagBit(r.data(), field.NullFlagsOffset, field.NullBit), expected[n - 1][k] == nullptr);
      if (expected[n - 1][k]) EXPECT_EQ(Memo(*t, k + 1, r.data()), expected[n - 1][k]);
    }
  }
}

// "No memo" as each family writes it: FoxPro blanks in the ten-character form and 0 in the
// binary one; dBase the ten digits it always wrote.
TEST(FoxPro, EmptyMemoReferenceIsWrittenAsTheFamilyWritesIt) {
  struct Case {
    TFileLevel Level;
    int32_t Size;
    std::string Bytes;
  } cases[] = {{flFoxPro, 10, std::string(10, ' ')},
               {flVisualFoxPro, 4, std::string(4, '\0')},
               {flDBase4, 10, "0000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Level);
    TTempDir dir;
    auto t = CreateTable(dir / "t.dbf", c.Level, {{"NOTES", 'M', c.Size}});
    ASSERT_EQ(t->Structure().Items(0).Size(), c.Size);
    std::vector<uint8_t> r(static_cast<size_t>(t->RecordLength()));
    t->FillBlankRecord(r.data());
    const int32_t seven = 7, zero = 0;
    t->WriteFieldValue(0, ftInteger, r.data(), &seven);  // something to overwrite
    t->WriteFieldValue(0, ftInteger, r.data(), &zero);
    EXPECT_EQ(std::string(r.begin() + 1, r.begin() + 1 + c.Size), c.Bytes);
    int32_t block = -1;
    EXPECT_FALSE(t->ReadFieldValue(0, ftInteger, &block, r.data()) && block > 0);
  }
}

// A Visual FoxPro table whose field flags call a field nullable although it has no _NullFlags
// field (npm dbffile's table, one flag byte changed) packs into a table of the same fields and
// record length: its records are copied as they are.
TEST(FoxPro, PackOfANullableFieldWithoutNullFlagsKeepsTheRecords) {
  TTempDir dir;
  const std::string source = FixturesDir() + "/peers/dbffile/dbffile_vfp.dbf";
  if (!FileExists(source)) GTEST_SKIP() << "no fixture " << source;
  auto bytes = ReadFileBytes(source);
  ASSERT_GT(bytes.size(), 114u);
  bytes[114] = FoxPro::kFieldNullable;  // the flags of AMOUNT, the third field
  WriteFileBytes(dir / "t.dbf", bytes);
  auto t = OpenTable(dir / "t.dbf", amExclusive);
  const int32_t length = t->RecordLength(), fields = t->Structure().Count(), count = t->CountRecords();
  std::vector<uint8_t> r(static_cast<size_t>(length));
  std::vector<std::vector<uint8_t>> kept;
  for (int32_t n = 1; n <= count; ++n) {
    t->FetchPage(n, r.data());
    if (r[0] != '*') kept.push_back(r);
  }
  ASSERT_LT(kept.size(), static_cast<size_t>(count));  // the fixture has deleted records
  t->RewriteTable(nullptr, true);
  EXPECT_EQ(t->RecordLength(), length);
  EXPECT_EQ(t->Structure().Count(), fields);
  ASSERT_EQ(t->CountRecords(), static_cast<int32_t>(kept.size()));
  for (int32_t n = 1; n <= t->CountRecords(); ++n) {
    t->FetchPage(n, r.data());
    EXPECT_EQ(r, kept[static_cast<size_t>(n - 1)]) << n;
  }
}
