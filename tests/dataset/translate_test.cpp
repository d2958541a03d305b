// Character translation between the program's ANSI code page and the table's: text with
// letters outside ASCII reads back equal, the bytes on disk are the table code page's, and a
// conversion never cuts a character in two or writes past the field.
#include <gtest/gtest.h>

#include <functional>

#include "dataset_test_util.h"
#include "dbf/dbf_lang.h"
#include "index/dbf_idxfile.h"
#include "platform/system/codepage.h"
#include "test_util.h"

namespace {

// A dataset's surroundings with settings of its own, the process's but for `change`.
TDbfContext WithSettings(const std::function<void(TDbfGlobals&)>& change) {
  TDbfContext context = WithIndexEngine();
  context.Settings = std::make_shared<TDbfGlobals>(DbfGlobals());
  change(*context.Settings);
  return context;
}

// Where new tables get `codePage` and `locale`.
TDbfContext CreationCodePage(int codePage, uint32_t locale) {
  return WithSettings([&](TDbfGlobals& settings) {
    settings.CreationCodePage = codePage;
    settings.CreationLocale = locale;
  });
}

// The field's bytes in record 1 on disk, trailing blanks dropped.
std::string StoredBytes(const std::string& file, int32_t headerLength, int32_t offset, int32_t size) {
  std::vector<uint8_t> bytes = ReadFileBytes(file);
  std::string text(bytes.begin() + headerLength + offset, bytes.begin() + headerLength + offset + size);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

TEST(DbfTranslation, TextReadsBackAndIsStoredInTheTablesCodePage) {
  // "Café Ünïcödé ñ" in the program's code page, 1252.
  const std::string text = Utf8ToCodePage(1252, "Caf\u00e9 \u00dcn\u00efc\u00f6d\u00e9 \u00f1");
  struct Case {
    int codePage;
    uint32_t locale;
    uint8_t charMode;
  } cases[] = {{1252, 2057, 1}, {850, 2057, 2}, {437, 2057, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    TTempDir dir;
    {
      MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 20}, {"NOTES", 'M', 10}}, {}, 4,
                        CreationCodePage(c.codePage, c.locale));
    }
    auto dbf = DbfOn(dir.Path(), "t.dbf", true);
    dbf->Open();
    EXPECT_EQ(dbf->CharMode(), c.charMode);
    EXPECT_EQ(dbf->TableCodePage(), c.codePage);
    dbf->Append();
    dbf->FieldByName("NAME").SetAsString(text);
    dbf->FieldByName("NOTES").SetAsString(text);
    dbf->Post();
    const int32_t headerLength = dbf->DbfFile()->HeaderLength();
    dbf->Close();
    EXPECT_EQ(StoredBytes(dir / "t.dbf", headerLength, 1, 20), ConvertCodePage(1252, c.codePage, text));
    dbf->Open();
    EXPECT_EQ(dbf->FieldByName("NAME").AsString(), text);
    EXPECT_EQ(dbf->FieldByName("NOTES").AsString(), text);
    EXPECT_TRUE(dbf->Locate("NAME", Utf8ToCodePage(1252, "CAF\u00c9 \u00dcN\u00cfC\u00d6D\u00c9 \u00d1"), loCaseInsensitive));
  }
}

TEST(DbfTranslation, ACutNeverSplitsACharacter) {
  // A program working in UTF-8 on a Japanese (932) table: three bytes a character here, two
  // there; a field of 5 bytes takes two characters, not two and a half.
  if (!IsCodePageInstalled(932) || !IsCodePageInstalled(65001)) GTEST_SKIP() << "code pages 932/65001 missing";
  TTempDir dir;
  {
    MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 5}}, {}, 4, CreationCodePage(932, 0x0411));
  }
  const int savedAcp = GetACP();
  SetACP(65001);
  auto dbf = DbfOn(dir.Path(), "t.dbf", true);
  dbf->Open();
  EXPECT_EQ(dbf->CharMode(), 3);
  dbf->Append();
  dbf->FieldByName("NAME").SetAsString("\u65e5\u672c\u8a9e\u30c6\u30ad");
  dbf->Post();
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "\u65e5\u672c");  // read back grows to 6 bytes
  dbf->Close();
  SetACP(savedAcp);
}

TEST(DbfTranslation, AnUnknownCodePageMakesTheDatasetReadOnlyUnlessTheHandlerDecides) {
  TTempDir dir;
  MakeTableWithRows(dir.Path(), "t.dbf", {{"NAME", 'C', 5}}, {{"abc"}});
  std::vector<uint8_t> bytes = ReadFileBytes(dir / "t.dbf");
  bytes[29] = 0x4F;  // code page 950
  WriteFileBytes(dir / "t.dbf", bytes);
  // As on a system without it.
  auto dbf = DbfOn(dir.Path(), "t.dbf", true,
                   WithSettings([](TDbfGlobals& settings) { settings.InstalledCodePages = {437, 850, 1252}; }));
  dbf->Open();
  EXPECT_EQ(dbf->CharMode(), 0);
  EXPECT_FALSE(dbf->CanModify());
  EXPECT_EQ(dbf->FieldByName("NAME").AsString(), "abc");
  dbf->Close();
  dbf->OnLanguageWarning = [](TDbf&, int32_t& action) { action = 2; };  // treat as ANSI
  dbf->Open();
  EXPECT_EQ(dbf->CharMode(), 1);
  EXPECT_TRUE(dbf->CanModify());
  dbf->Close();
}
