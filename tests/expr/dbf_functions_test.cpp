// The functions and operators of dBase key, filter and FOR expressions over a table: their
// values against dBase's, blank values and dates, the widths that make key lengths, and the
// names a field may share with a function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dbf_table.h"
#include "expr/dbf_parser.h"
#include "expr/dbf_prsfuncs.h"
#include "expr/dbf_prsstr.h"
#include "test_parser.h"

namespace {

class DbfFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.SetText(TKeyTable::kName, "  Lisa");  // NAME C(10)
    table.SetText(TKeyTable::kCity, "Oslo");    // CITY C(5)
    table.SetText(TKeyTable::kStr, "abc");      // a field named like the function STR
    table.SetFloat(TKeyTable::kScore, 2.68);    // N(10,2)
    table.SetInteger(TKeyTable::kCount, 7);
    table.SetSmall(-3);
    table.SetDate(1999, 3, 5);  // a Friday
  }

  // The key of the current record as an index holds it: the value, blanks up to KeyLength.
  std::string Key(const std::string& expression) {
    parser.CompileKey(expression, true);
    EXPECT_EQ(parser.CompiledKind(), vkString) << expression;
    std::string key = reinterpret_cast<const char*>(parser.KeyFromRecord(table.Record.data()));
    EXPECT_LE(static_cast<int32_t>(key.size()), parser.KeyLength()) << expression;
    key.resize(static_cast<size_t>(std::max<int32_t>(parser.KeyLength(), 0)), ' ');
    return key;
  }
  bool Holds(const std::string& expression) {
    parser.CompileKey(expression, true);
    EXPECT_EQ(parser.CompiledKind(), vkBoolean) << expression;
    return parser.KeyFromRecord(table.Record.data())[0] != 0;
  }
  double Number(const std::string& expression) {
    parser.CompileKey(expression, true);
    EXPECT_EQ(parser.CompiledKind(), vkFloat) << expression;
    double value = 0;
    std::memcpy(&value, parser.KeyFromRecord(table.Record.data()), sizeof value);
    return value;
  }
  std::string CompileError(const std::string& text) {
    return ErrorOf<EParserException>([&] { parser.CompileKey(text, true); });
  }

  TKeyTable table;
  TDbfParser parser{table.File.get()};
};

TEST_F(DbfFunctionsTest, TextFunctionsGiveDBaseValuesPaddedToTheirWidth) {
  struct {
    const char* expression;
    const char* key;  // blanks after a shorter value, up to the expression's width
  } cases[] = {
      {"UPPER(NAME)", "  LISA    "},
      {"Upper('x1y')+lower('AbC')", "X1Yabc"},
      {"TRIM(NAME)+'|'", "  Lisa|    "},  // the value is trimmed, the key keeps the width
      {"RTRIM(NAME)+CITY", "  LisaOslo     "},
      {"LTRIM(NAME)+'|'", "Lisa    |  "},
      {"ALLTRIM(NAME)+'|'", "Lisa|      "},
      {"ALLTRIM('   ')+'|'", "|"},  // folded: a constant is as wide as its text
      {"LEFT(NAME,4)", "  Li"},
      {"LEFT(NAME,20)", "  Lisa    "},  // never wider than the text
      {"LEFT(NAME,0)+'|'", "|"},
      {"LEFT(NAME,COUNT)", "  Lisa    "},  // counted per record, as wide as the text
      {"RIGHT(CITY,2)", "o "},             // a field's trailing blanks belong to it
      {"RIGHT('abc',$FFFFFFFF)+'|'", "|"},
      {"SPACE(3)+'|'", "   |"},
      {"SPACE(0)+'|'", "|"},
      {"REPLICATE('ab',3)", "ababab"},
      {"REPLICATE(CITY,2)", "Oslo Oslo "},
      {"REPLICATE('ab',0)+'|'", "|"},
      {"PADL(ALLTRIM(CITY),6)", "  Oslo"},
      {"PADR(ALLTRIM(CITY),6,'*')", "Oslo**"},
      {"PADL('abcdef',3)", "abc"},  // a longer text keeps its first characters
      {"PADR(CITY,7,'')", "Oslo   "},
      {"IIF(FLAG,NAME,CITY)", "Oslo      "},  // as wide as the wider choice
      {"IIF(.T.,'yes','no')", "yes"},
      {"DTOC(BORN)", "03/05/99"},
      {"CDOW(BORN)", "Friday   "},
      {"CMONTH(BORN)", "March    "},
      {"STR(DAY(BORN),2)+STR(MONTH(BORN),3)+STR(YEAR(BORN),5)", " 5  3 1999"},
      {"DTOS(CTOD('03/05/99'))", "19990305"},
      {"DTOS(CTOD(' 3-5-2001'))", "20010305"},
      {"DTOC(CTOD('12/31/0099'))", "12/31/99"},  // four digits: the year 99
      {"DTOC(CTOD('02/30/99'))", "  /  /  "},    // no such day: the blank date
      {"DTOC(CTOD('03/05'))", "  /  /  "},
      {"MAX(NAME,CITY)", "Oslo      "},
      {"MIN('abc','ab ')", "ab "},
      {"DTOS(MAX(BORN,CTOD('01/01/00')))", "19990305"},
      {"STR(MIN(COUNT,SCORE),6,2)", "  2.68"},
      {"STR(VAL(' 12.5abc'),6,2)", " 12.50"},
      {"STR(ROUND(SCORE,1),4,1)", " 2.7"},
  };
  for (const auto& c : cases) EXPECT_EQ(Key(c.expression), c.key) << c.expression;
}

TEST_F(DbfFunctionsTest, BlankDatesAndEmptyTexts) {
  table.Clear(TKeyTable::kBorn);
  table.Clear(TKeyTable::kName);
  EXPECT_EQ(Key("DTOC(BORN)"), "  /  /  ");
  EXPECT_EQ(Key("CDOW(BORN)+CMONTH(BORN)+'|'"), "|" + std::string(18, ' '));
  EXPECT_EQ(Number("DAY(BORN)+MONTH(BORN)+YEAR(BORN)"), 0);
  EXPECT_EQ(Key("DTOC(CTOD(''))"), "  /  /  ");
  EXPECT_TRUE(Holds("BORN = CTOD('')"));
  EXPECT_TRUE(Holds("BORN < CTOD('01/01/01')"));  // the blank date sorts first
  EXPECT_EQ(Key("DTOS(MIN(BORN,CTOD('01/01/90')))"), "18991230");
  EXPECT_EQ(Key("TRIM(NAME)+'|'"), "|" + std::string(10, ' '));
  EXPECT_EQ(Key("UPPER(NAME)"), std::string(10, ' '));
  EXPECT_EQ(Number("VAL(NAME)"), 0);
}

TEST_F(DbfFunctionsTest, NumberFunctions) {
  parser.SetRecordNumber(42);
  struct {
    const char* expression;
    double value;
  } cases[] = {
      {"VAL(' 12.5abc')", 12.5}, {"VAL('abc')", 0},        {"VAL('-3')", -3},        {"VAL('+7.')", 7},
      {"VAL('.5')", 0.5},        {"VAL('1e3')", 1},        {"VAL('- 3')", 0},        {"INT(VAL('-2.7'))", -2},
      {"INT(SCORE)", 2},         {"INT(COUNT)", 7},        {"ABS(SMALL)", 3},        {"ABS(VAL('-0.5'))", 0.5},
      {"ROUND(2.675,2)", 2.68},  {"ROUND(1.005,2)", 1.01}, {"ROUND(VAL('-2.5'),0)", -3},
      {"ROUND(1234.5,$FFFFFFFE)", 1200}, {"ROUND(0.4,0)", 0}, {"ROUND(99.96,1)", 100}, {"ROUND(1.5e20,2)", 1.5e20},
      {"ROUND(SCORE,1)", 2.7},   {"MIN(COUNT,SMALL)", -3}, {"MAX(SCORE,3)", 3},      {"IIF(FLAG,1,2.5)", 2.5},
      {"DAY(BORN)", 5},          {"MONTH(BORN)", 3},       {"YEAR(BORN)", 1999},     {"RECNO()", 42},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Number(c.expression), c.value) << c.expression;
}

TEST_F(DbfFunctionsTest, ComparisonsAndLogic) {
  struct {
    const char* expression;
    bool value;
  } cases[] = {
      // Texts as with SET EXACT OFF: the left one for the length of the right one.
      {"'abc' = 'ab'", true},       {"'ab' = 'abc'", false},    {"'ab' = 'ab '", false},
      {"'abc' = ''", true},         {"NAME = '  Li'", true},     {"CITY = 'Oslo'", true},
      {"'Oslo' = CITY", false},     {"'abc' <> 'abd'", true},    {"'abc' # 'abc'", false},
      {"'b' > 'abc'", true},        {"'abc' > 'ab'", false},     {"'abc' >= 'ab'", true},
      {"'ab' < 'abc'", true},       {"'abc' <= 'abd'", true},
      // Numbers of any kind, dates, logicals.
      {"COUNT > 5", true},          {"COUNT > SMALL", true},     {"SMALL < 0", true},
      {"SCORE = 2.68", true},       {"COUNT = 7.0", true},       {"COUNT >= 8", false},
      {"BORN > CTOD('01/01/90')", true},  {"BORN = CTOD('03/05/99')", true},
      {"BORN <= CTOD('03/04/99')", false}, {"FLAG = .F.", true},  {"FLAG # .N.", false},
      {".NOT. FLAG", true},         {"NOT FLAG", true},          {".NOT. .NOT. FLAG", false},
      {"FLAG .OR. .T.", true},      {"FLAG .AND. .T.", false},   {".t..and..y.", true},
      // Substrings.
      {"'is' $ NAME", true},        {"'IS' $ NAME", false},      {"'' $ NAME", false},
      {"'sa    Os' $ NAME+CITY", true}, {"NAME $ 'x'", false},
      // Precedence: comparisons, then .NOT., .AND., .OR.
      {"COUNT = 7 .AND. CITY = 'Os' .OR. .F.", true}, {"1 = 2 .AND. 2 = 2 .OR. 3 = 3", true},
      {"1 = 2 .AND. (2 = 2 .OR. 3 = 3)", false},       {".NOT. 1 = 2", true},
      {"COUNT=7.AND.SMALL<0", true}, {"DELETED()", false},
      // Counts and widths may be number fields of any kind.
      {"SUBSTR(NAME,3,COUNT) = 'Lisa   '", true}, {"STR(SCORE,COUNT,1) = '    2.7'", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Holds(c.expression), c.value) << c.expression;
  table.Record[0] = '*';
  EXPECT_TRUE(Holds("DELETED() .AND. NAME = '  Lisa'"));
}

TEST_F(DbfFunctionsTest, TodayComesFromTheClock) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const TSystemTime before = LocalNow();
    const std::string key = Key("DTOS(DATE())");
    const TSystemTime after = LocalNow();
    if (before.Day != after.Day) continue;  // midnight passed: once more
    char expected[9];
    std::snprintf(expected, sizeof expected, "%04d%02d%02d", after.Year, after.Month, after.Day);
    EXPECT_EQ(key, expected);
    break;
  }
  EXPECT_TRUE(Holds("DATE() > BORN"));
}

TEST_F(DbfFunctionsTest, AKeyReadsTheRecordAloneUnlessItNamesRecnoOrDate) {
  for (const char* text : {"NAME", "UPPER(NAME)+DTOS(BORN)", "IIF(DELETED(),'*',' ')+NAME"}) {
    parser.CompileKey(text, true);
    EXPECT_TRUE(parser.KeyDependsOnRecordOnly()) << text;
  }
  for (const char* text : {"STR(RECNO(),8)", "DTOS(DATE())+NAME", "RECNO() > 5"}) {
    parser.CompileKey(text, true);
    EXPECT_FALSE(parser.KeyDependsOnRecordOnly()) << text;
  }
}

TEST_F(DbfFunctionsTest, KeyLengthIsTheWidthOfTheExpressionWhateverTheRecords) {
  // No record in the table: the length comes from the widths alone.
  struct {
    const char* expression;
    int32_t length;
  } cases[] = {
      {"NAME+CITY", 15},         {"'ab'+NAME", 12},          {"TRIM(NAME)+DTOS(BORN)", 18},
      {"STR(SCORE)", 18},        {"STR(SCORE,8,2)", 8},      {"STR(COUNT)", 18},
      {"STR(COUNT,5,2)", 5},     {"STR(SMALL)", 18},          {"SUBSTR(NAME,2,3)", 3},
      {"SUBSTR(NAME,2,COUNT)", 10}, {"LEFT(CITY,9)", 5},      {"SPACE(4)", 4},
      {"REPLICATE(CITY,3)", 15}, {"IIF(FLAG,DTOC(BORN),NAME)", 10},
  };
  for (const auto& c : cases) {
    parser.CompileKey(c.expression, true);
    EXPECT_EQ(parser.KeyLength(), c.length) << c.expression;
  }
  // A width that would change from record to record is refused; a value that is no key text
  // may have one.
  for (const char* text : {"SPACE(COUNT)", "PADL(NAME,COUNT)", "PADR(NAME,SCORE)", "REPLICATE(NAME,COUNT)",
                           "STR(SCORE,COUNT)", "STR(NUM,5,NUM)", "NAME+SPACE(SMALL)"}) {
    EXPECT_EQ(CompileError(text), PrsStr::KeyWidthVaries) << text;
    EXPECT_EQ(parser.ProgramHead(), nullptr) << text;
  }
  EXPECT_EQ(CompileError("REPLICATE('ab',600000)"), "Expression value too long");
  EXPECT_FALSE(Holds("SPACE(COUNT) = 'x'"));
  parser.SetFoldingEnabled(false);
  EXPECT_EQ(Key("SPACE(2)+PADL('a',3)"), "    a");
}

TEST_F(DbfFunctionsTest, AFieldNamedLikeAFunctionIsTheFieldWithoutBrackets) {
  const int32_t words = parser.Words().Count();
  EXPECT_EQ(Key("STR+'|'"), "abc|");
  EXPECT_EQ(Key("STR(COUNT,3)+STR"), "  7abc");
  EXPECT_EQ(Key("UPPER(STR)"), "ABC");
  parser.CompileKey("STR", false);
  EXPECT_EQ(parser.KeyLength(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parser.KeyFromRecord(table.Record.data())), 3), "abc");
  parser.ClearProgram();
  EXPECT_EQ(parser.Words().Count(), words);
  // Without such a field the name alone is the function.
  EXPECT_EQ(Key("DTOS(DATE)"), Key("DTOS(DATE())"));
}

TEST_F(DbfFunctionsTest, CaseFollowsTheTablesCodePage) {
  ASSERT_EQ(table.File->TableCodePage(), 1252);
  EXPECT_EQ(Key("UPPER('\xe9\xff\xdf')"), "\xc9\x9f\xdf");  // é ÿ ß: É Ÿ, and ß has no capital
  EXPECT_EQ(Key("LOWER('\xc9\x8a')"), "\xe9\x9a");          // É Š
  TDbfParser unbound(nullptr);
  unbound.CompileKey("UPPER('\xe9z')", true);
  EXPECT_STREQ(reinterpret_cast<const char*>(unbound.KeyFromRecord(nullptr)), "\xe9Z");
}

}  // namespace
