// The rows of the field-letter and level tables, checked against what the codec and the table
// file actually write: a wrong row shows up as bytes that disagree with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dbf/dbf_codec.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_fieldtraits.h"
#include "dbf/dbf_fields.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_foxpro.h"
#include "dbf/dbf_memofile.h"
#include "platform/system/paths.h"
#include "dbf_test_util.h"
#include "test_util.h"

namespace {

constexpr int32_t kDay = 738000;  // a day number well inside every date form
constexpr double kStamp = kDay * 86400000.0 + 3723000.0;
constexpr uint8_t kGuard = 0xEE;

// A value buffer holding "seven" in the form `type` takes.
std::vector<uint8_t> SampleValue(TFieldType type) {
  std::vector<uint8_t> v(512, 0);
  auto put = [&](auto x) { std::memcpy(v.data(), &x, sizeof x); };
  switch (type) {
    case ftString: v[0] = '7'; break;
    case ftSmallint: put(int16_t{7}); break;
    case ftBoolean: put(int16_t{1}); break;
    case ftInteger:
    case ftAutoInc:
    case ftMemo:
    case ftBlob:
    case ftGraphic: put(int32_t{7}); break;
    case ftLargeint: put(int64_t{7}); break;
    case ftFloat:
    case ftCurrency: put(7.0); break;
    case ftDate: put(int32_t{kDay}); break;
    case ftDateTime: put(kStamp); break;
    case ftVarBytes: put(uint16_t{1}); v[2] = '7'; break;
    case ftBytes: v[0] = 1; break;
    default: break;
  }
  return v;
}

// The type the engine writes a field with: memo references as block numbers.
TFieldType WriteType(const TDbfFieldDef& field) {
  return field.IsMemoType() ? ftInteger : field.FieldType();
}

bool Printable(const uint8_t* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  return true;
}

bool AllZero(const uint8_t* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// The record of one field at offset 1, with guard bytes after it.
struct TOneField {
  explicit TOneField(const TDbfFieldDef& f) : Field(f), Bytes(static_cast<size_t>(1 + f.Size() + 8), kGuard) {}
  uint8_t* Record() { return Bytes.data(); }
  const uint8_t* Value() const { return Bytes.data() + 1; }
  bool GuardsKept() const {
    for (size_t i = static_cast<size_t>(1 + Field.Size()); i < Bytes.size(); ++i)
      if (Bytes[i] != kGuard) return false;
    return true;
  }
  const TDbfFieldDef& Field;
  std::vector<uint8_t> Bytes;
};

// Reads the field as `type` and compares with seven in that form.
void ExpectSevenAs(const TDbfFieldDef& field, TFieldType type, const uint8_t* record) {
  std::vector<uint8_t> out(512, 0);
  ASSERT_TRUE(DecodeField(field, type, out.data(), record));
  auto get = [&](auto x) {
    std::memcpy(&x, out.data(), sizeof x);
    return x;
  };
  switch (type) {
    case ftString: EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())).substr(0, 1), "7"); break;
    case ftInteger: EXPECT_EQ(get(int32_t{}), 7); break;
    case ftFloat: EXPECT_EQ(get(0.0), 7.0); break;
    case ftDate: EXPECT_EQ(get(int32_t{}), kDay); break;
    case ftDateTime: EXPECT_EQ(get(0.0), kStamp); break;
    case ftBoolean: EXPECT_EQ(get(int16_t{}), 1); break;
    default: ADD_FAILURE() << "key type " << int(type) << " has no reading here";
  }
}

// The widths a row is tried at: its own, and for memo references both forms.
std::vector<int32_t> WidthsOf(const TFieldTraits& row) {
  if (row.SizeRule == TSizeRule::srMemoReference) return {row.BinaryWidth, row.MaxSize};
  if (row.SizeRule == TSizeRule::srClamp) return {std::max(row.MinSize, std::min(row.MaxSize, 10))};
  return {10};
}

}  // namespace

// For every letter of both families: a value of the row's framework type goes in and comes
// back as the row's key type; binary rows write bytes and blank as zeros, text rows write text;
// the forced size holds what the codec writes; memo rows are exactly the blob types.
TEST(FieldTraits, EveryRowAgreesWithTheCodec) {
  for (bool foxPro : {false, true}) {
    for (const TFieldTraits* row = FieldTraitsBegin(foxPro); row != FieldTraitsEnd(foxPro); ++row) {
      for (int32_t width : WidthsOf(*row)) {
        SCOPED_TRACE(std::string(foxPro ? "FoxPro " : "dBase ") + row->Letter + " width " + std::to_string(width));
        TDbfFieldDefs defs;
        defs.FoxPro = foxPro;
        TDbfFieldDef& field = defs.Add("F", row->Letter, width);
        field.RecordOffset = 1;
        ASSERT_EQ(field.NativeFieldType(), row->Letter);
        ASSERT_NE(field.FieldType(), ftUnknown);

        TOneField written(field);
        std::vector<uint8_t> seven = SampleValue(WriteType(field));
        EncodeField(field, WriteType(field), written.Record(), seven.data());
        EXPECT_TRUE(written.GuardsKept()) << "the codec writes past the forced size";
        if (!row->Varying) {
          EXPECT_EQ(field.IsBinaryType(), !Printable(written.Value(), field.Size()));
        }
        if (row->KeyType != ftUnknown) ExpectSevenAs(field, row->KeyType, written.Record());

        TOneField blank(field);
        EncodeField(field, WriteType(field), blank.Record(), nullptr);
        EXPECT_TRUE(blank.GuardsKept());
        if (field.IsBinaryType()) {
          EXPECT_TRUE(AllZero(blank.Value(), field.Size()));
        } else if (!row->Varying) {
          EXPECT_TRUE(Printable(blank.Value(), field.Size()));
        }

        const TFieldType type = field.FieldType();
        EXPECT_EQ(row->Memo, type == ftMemo || type == ftBlob || type == ftGraphic);
      }
    }
  }
}

// Number rows keep their decimals and read text numbers in every width; other text rows drop
// decimals.
TEST(FieldTraits, NumberRowsReadTheirText) {
  for (bool foxPro : {false, true}) {
    for (const TFieldTraits* row = FieldTraitsBegin(foxPro); row != FieldTraitsEnd(foxPro); ++row) {
      if (!row->Number) continue;
      SCOPED_TRACE(std::string(1, row->Letter));
      TDbfFieldDefs defs;
      defs.FoxPro = foxPro;
      TDbfFieldDef& field = defs.Add("F", row->Letter, 8, 2);
      field.RecordOffset = 1;
      EXPECT_EQ(field.Precision(), 2);
      EXPECT_EQ(field.FieldType(), ftFloat);
      std::vector<uint8_t> record(9, ' ');
      std::memcpy(record.data() + 1, "   -3.50", 8);
      double value = 0;
      ASSERT_TRUE(DecodeField(field, ftFloat, &value, record.data()));
      EXPECT_EQ(value, -3.5);
      std::memcpy(record.data() + 1, "********", 8);
      EXPECT_FALSE(DecodeField(field, ftFloat, &value, record.data()));
    }
  }
}

// Every level: a new table of it with a memo field, read back from its bytes, is that level;
// its header, memo file and version byte are as the level's row says.
TEST(LevelTraits, EveryLevelIsWhatItsTableWrites) {
  // The version bytes dBase and FoxPro give a table with a memo field.
  const struct {
    TFileLevel Level;
    uint8_t Version;
  } kCases[] = {{flDBase3, 0x83}, {flDBase4, 0x8B}, {flDBase7, 0x8C}, {flFoxPro, 0xF5}, {flVisualFoxPro, 0x30}};
  for (const auto& [level, version] : kCases) {
    const TLevelTraits& traits = LevelTraits(level);
    SCOPED_TRACE(traits.Name);
    EXPECT_EQ(traits.Level, level);
    EXPECT_EQ(LevelOfFormat(traits.FormatLevel), level);
    TTempDir dir;
    const std::string name = dir / "T.DBF";
    const TDbfLayout& layout = *traits.Layout;
    {
      auto table = CreateTable(name, level, {{"NAME", 'C', 10}, {"NOTES", 'M', 10}});
      ASSERT_NE(table->MemoStore(), nullptr);
      EXPECT_EQ(ExtractFileExt(table->MemoStore()->FileName()), layout.MemoExtension);
      EXPECT_EQ(table->MemoStore()->BlockSize(), layout.MemoBlockSize);
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(name);
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes[DbfHeader::kVersion], version);
    TFileLevel detected;
    ASSERT_TRUE(DetectLevel(bytes[DbfHeader::kVersion], bytes[DbfHeader::kLanguageId], detected));
    EXPECT_EQ(detected, level);
    if (!layout.LanguageDriverName) {
      EXPECT_EQ(bytes[DbfHeader::kLanguageId] != 0, !traits.NoLanguageDriver);
    }
    EXPECT_EQ(GetLE16(bytes.data() + DbfHeader::kHeaderLength),
              layout.DescriptorsEnd(2) + (traits.Backlink ? FoxPro::kBacklinkSize : 0));
    if (!layout.FoxPro) {
      auto reopened = OpenTable(name, amReadOnly);
      EXPECT_EQ(reopened->MemoStore()->MemoStyle(), traits.DBase3Memos ? msDBase3 : msDBase4);
      EXPECT_EQ(reopened->LanguageDriverName().empty(), !traits.LanguageDriverName);
    } else {
      EXPECT_EQ((bytes[FoxPro::kTableFlags] & FoxPro::kTableHasMemo) != 0, traits.MemoTableFlag);
    }
  }
}
