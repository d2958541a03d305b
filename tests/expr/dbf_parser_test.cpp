// The table parser: binding fields, keys in expression and field mode, key lengths, the
// predefined functions, and its errors.
#include "expr/dbf_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "dbf/dbf_common.h"
#include "dbf_table.h"
#include "expr/dbf_parser_funcs.h"
#include "test_parser.h"

namespace {

// Fixture giving each test a fresh TKeyTable and a parser bound to its file. The table is declared
// before the parser, so it is built first and table.File is ready when the parser's initializer
// reads it; swapping the two members would hand the parser an empty pointer.
class DbfParserTest : public ::testing::Test {
 protected:
  // Compiles in expression mode and reads the key up to its first NUL, so it fits text keys only.
  // Unlike a padded helper, it shows just the value the evaluator wrote, with no blanks added up
  // to KeyLength.
  std::string Key(const std::string& expression) {
    parser.CompileKey(expression, true);
    return reinterpret_cast<const char*>(parser.KeyFromRecord(table.Record.data()));
  }
  // Returns the message of the first exception type that matches, in the order parser, table file,
  // then the general Exception. ErrorOf reports any other type as a text starting "<other
  // exception", which triggers the next try. Each try compiles again, so the text may be compiled
  // up to three times.
  std::string CompileError(const std::string& text, bool isExpression = true) {
    std::string message = ErrorOf<EParserException>([&] { parser.CompileKey(text, isExpression); });
    if (message.rfind("<other exception", 0) == 0) {
      message = ErrorOf<EDbfFile>([&] { parser.CompileKey(text, isExpression); });
    }
    if (message.rfind("<other exception", 0) == 0) {
      message = ErrorOf<Exception>([&] { parser.CompileKey(text, isExpression); });
    }
    return message;
  }

  // The record being keyed lives in table.Record; each test fills the fields it needs through the
  // setters.
  TKeyTable table;
  TDbfParser parser{table.File.get()};
};

// In field mode no program is built: the key is a pointer into the record at the field's offset,
// so it sees every later change to the record.
TEST_F(DbfParserTest, FieldModeKeyIsTheFieldInsideTheRecord) {
  table.SetText(TKeyTable::kName, "Lisa");
  parser.CompileKey("name", false);
  EXPECT_FALSE(parser.IsExpression());
  EXPECT_EQ(parser.CompiledKind(), vkString);
  EXPECT_EQ(parser.KeyLength(), 10);
  EXPECT_EQ(parser.KeyExpression(), "name");
  EXPECT_EQ(parser.KeyFromRecord(table.Record.data()), table.Record.data() + table.Offset(TKeyTable::kName));
  EXPECT_EQ(parser.ProgramHead(), nullptr);

  // NUM is read back as a 4-byte integer straight from the record, and the sign survives.
  table.SetInteger(TKeyTable::kNum, -7);
  parser.CompileKey("NUM", false);
  EXPECT_EQ(parser.CompiledKind(), vkInteger);
  int32_t count = 0;
  std::memcpy(&count, parser.KeyFromRecord(table.Record.data()), 4);
  EXPECT_EQ(count, -7);
}

// Each field must give the same kind and length whether compiled as a bare field or as an
// expression. N fields of every width come out as 8-byte floats.
TEST_F(DbfParserTest, KeyKindsAndLengthsInBothModes) {
  struct {
    const char* field;
    TValueKind kind;
    int32_t length;
  } cases[] = {
      {"NAME", vkString, 10},   {"SCORE", vkFloat, 8},    {"COUNT", vkFloat, 8},  // N: always a number
      {"SMALL", vkFloat, 8},    {"BIG", vkFloat, 8},      {"FLAG", vkBoolean, 1},
      {"BORN", vkDateTime, 8},  {"STAMP", vkDateTime, 8}, {"AUTO", vkInteger, 4},
      {"DBL", vkFloat, 8},      {"NUM", vkInteger, 4},
  };
  // A full-width name and an appended record let any length that came from record contents differ
  // from the field widths expected.
  table.SetText(TKeyTable::kName, "0123456789");
  table.Append();
  for (const auto& c : cases) {
    for (bool isExpression : {false, true}) {
      parser.CompileKey(c.field, isExpression);
      EXPECT_EQ(parser.CompiledKind(), c.kind) << c.field << isExpression;
      EXPECT_EQ(parser.KeyLength(), c.length) << c.field << isExpression;
    }
  }
}

// Text fields keep their trailing blanks in expression mode, so a key is as wide as the sum of its
// fields: 10 + 5 = 15 for Name+City.
TEST_F(DbfParserTest, ExpressionModeCopiesTextFieldsAtFullWidth) {
  table.SetText(TKeyTable::kName, "Lisa");
  table.SetText(TKeyTable::kCity, "Oslo");
  table.Append();
  EXPECT_EQ(Key("NAME"), "Lisa      ");
  EXPECT_EQ(parser.KeyLength(), 10);
  EXPECT_EQ(Key("Name+City"), "Lisa      Oslo ");
  EXPECT_EQ(parser.KeyLength(), 15);
  // FieldVarCount counts the distinct fields bound by the last compile.
  EXPECT_EQ(parser.FieldVarCount(), 2);
  EXPECT_EQ(Key("NAME+NAME"), "Lisa      Lisa      ");
  EXPECT_EQ(parser.FieldVarCount(), 1);  // bound once however often it occurs
}

// The prior image is filled with 'E' so that any byte written into it while compiling is caught.
TEST_F(DbfParserTest, CompilingAKeyLeavesTheTablesPriorImageAlone) {
  table.SetText(TKeyTable::kName, "record1");
  table.Append();
  uint8_t* prior = table.File->PriorImage();
  std::memset(prior, 'E', static_cast<size_t>(table.File->RecordLength()));
  parser.CompileKey("NAME", true);
  for (int32_t i = 0; i < table.File->RecordLength(); ++i) ASSERT_EQ(prior[i], 'E') << i;
  EXPECT_EQ(parser.KeyLength(), 10);
}

// STR cuts decimals to fit the width: STR(SCORE,3,2) of 3.14159 leaves room for "3.1" only.
// Without a width the value is "3", not blanks up to the key length.
TEST_F(DbfParserTest, StrOfFloatField) {
  table.SetFloat(TKeyTable::kScore, 3.14159);
  EXPECT_EQ(Key("STR(SCORE,8,2)"), "    3.14");
  EXPECT_EQ(Key("STR(SCORE,3,2)"), "3.1");
  EXPECT_EQ(Key("STR(SCORE)"), "3");
  EXPECT_EQ(Key("STR(SCORE,2)"), " 3");
  table.SetFloat(TKeyTable::kScore, -32557.64);
  EXPECT_EQ(Key("STR(SCORE,12,2)"), "   -32557.64");
  table.SetFloat(TKeyTable::kDbl, 1.5e20);
  EXPECT_EQ(Key("STR(DBL,10)"), "    1.5E20");
}

// Integer fields are zero-filled after the sign, so -42 in five characters is "-0042". A value too
// wide for the width keeps its lowest digits: 12345 in three gives "345".
TEST_F(DbfParserTest, StrOfIntegerFields) {
  table.SetInteger(TKeyTable::kNum, -42);
  EXPECT_EQ(Key("STR(NUM,5)"), "-0042");
  EXPECT_EQ(Key("STR(NUM,5,2)"), "-0042.00");
  EXPECT_EQ(Key("STR(NUM)"), "-42");
  table.SetInteger(TKeyTable::kNum, 12345);
  EXPECT_EQ(Key("STR(NUM,3)"), "345");
  // The last step of the program is the integer form of STR, not the float one.
  EXPECT_EQ(parser.ProgramTail()->Evaluator, StrOfInteger);
  // No minus can be written; a hexadecimal constant can still be negative.
  EXPECT_EQ(Key("STR($80000000)"), "-2147483648");
  EXPECT_EQ(Key("STR($FFFFFFFF,3)"), "-01");
}

// A width of zero or less yields an empty piece, and the NAME copies on both sides show that
// nothing is written past it.
TEST_F(DbfParserTest, StrArgumentsThatLeaveNoRoomStayInsideTheBuffer) {
  table.SetInteger(TKeyTable::kNum, -42);
  table.SetFloat(TKeyTable::kScore, 1.5);
  table.SetText(TKeyTable::kName, "N");
  struct {
    const char* expression;
    const char* key;
  } cases[] = {
      {"NAME+STR(NUM,0)+NAME", "N         N         "},
      {"NAME+STR(NUM,$FFFFFFFB)+NAME", "N         N         "},
      {"STR(NUM,1)", "2"},  // no room for the sign: the lowest digit
      {"STR(NUM,3,$FFFFFFFE)", "-42"},
      {"NAME+STR(SCORE,0,2)+NAME", "N         N         "},
      {"NAME+STR(SCORE,$FFFFFFFF)+NAME", "N         N         "},
      {"STR(SCORE,6,$FFFFFFFF)", "     2"},
      {"STR(SCORE,25,30)", "     1.500000000000000000"},  // at most 18 decimals
  };
  // Each case is compiled and evaluated on its own, and its key compared whole.
  for (const auto& c : cases) EXPECT_EQ(Key(c.expression), c.key) << c.expression;
  // A text key's width is known when compiling, so a huge one fails there.
  EXPECT_EQ(CompileError("STR(NUM,5,2000000)"), "Expression value too long");
  EXPECT_EQ(parser.ProgramHead(), nullptr);
}

// A cleared date reads as day zero, 30 December 1899.
TEST_F(DbfParserTest, DtosOfDatesAndDateTimes) {
  table.SetDate(1999, 3, 5);
  EXPECT_EQ(Key("DTOS(BORN)"), "19990305");
  table.Clear(TKeyTable::kBorn);
  EXPECT_EQ(Key("DTOS(BORN)"), "18991230");
  table.SetStamp(1, 1, 1, 0);
  EXPECT_EQ(Key("DTOS(STAMP)"), "00010101");
  table.SetStamp(9999, 12, 31, 86399999);
  EXPECT_EQ(Key("DTOS(STAMP)"), "99991231");
  // Before 30 December 1899 a time of day still belongs to its own day.
  table.SetStamp(1899, 12, 29, 43200000);
  EXPECT_EQ(Key("DTOS(STAMP)"), "18991229");
  parser.CompileKey("STAMP", true);
  double value = 0;
  std::memcpy(&value, parser.KeyFromRecord(table.Record.data()), 8);
  EXPECT_DOUBLE_EQ(value, -0.5);
}

// A range that runs past the end gives empty text rather than being clipped: start 5, length 3 in
// "ABCDEF" needs a sixth and seventh character and yields "". A start of 0 or a negative length is
// empty too.
TEST_F(DbfParserTest, SubstrTakesARangeInsideTheText) {
  table.SetText(TKeyTable::kName, "ABCDEF");
  struct {
    const char* expression;
    const char* key;
  } cases[] = {
      {"SUBSTR('ABCDEF',2,3)", "BCD"}, {"SUBSTR('ABCDEF',5,3)", ""},  {"SUBSTR('ABCDEF',5,2)", "EF"},
      {"SUBSTR('ABCDEF',0,2)", ""},    {"SUBSTR('ABCDEF',2,$FFFFFFFF)", ""}, {"SUBSTR('ABCDEF',7,0)", ""},
      {"SUBSTR(NAME,1,10)", "ABCDEF    "}, {"SUBSTR(NAME,2,3)+'|'", "BCD|"},
      {"SUBSTR(NAME,2147483647,2147483647)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Key(c.expression), c.key) << c.expression;
}

// + is chosen by its operand types: text joins, floats add, and an integer mixed with a float is
// refused.
TEST_F(DbfParserTest, WordsAndOverloads) {
  EXPECT_EQ(Key("'ab'+'cd'"), "abcd");
  table.SetFloat(TKeyTable::kScore, 1.25);
  parser.CompileKey("SCORE+SCORE", true);
  double sum = 0;
  std::memcpy(&sum, parser.KeyFromRecord(table.Record.data()), 8);
  EXPECT_DOUBLE_EQ(sum, 2.5);
  EXPECT_EQ(CompileError("NUM+SCORE"), "Argument type mismatch");
  EXPECT_EQ(CompileError("1.5+'a'"), "Argument type mismatch");
  EXPECT_EQ(CompileError("NAME+"), "Function or operand has too few arguments");
  EXPECT_EQ(CompileError("NAME CITY"), "Missing operator between 'name' and 'city'");
  EXPECT_EQ(CompileError("SUBSTR(NAME,1)"), "Function or operand has too few arguments");
  EXPECT_EQ(CompileError("DTOS(NAME)"), "Argument type mismatch");
}

// With folding on, a call whose arguments are all constants becomes a single step that copies its
// text. With folding off, the program keeps the STR step, and the key is the same.
TEST_F(DbfParserTest, ConstantCallsAreFolded) {
  EXPECT_EQ(Key("STR(1.5,10,2)"), "      1.50");
  ASSERT_NE(parser.ProgramHead(), nullptr);
  EXPECT_EQ(parser.ProgramHead(), parser.ProgramTail());
  EXPECT_EQ(parser.ProgramHead()->Evaluator, CopyTextConstant);
  parser.SetFoldingEnabled(false);
  EXPECT_EQ(Key("STR(1.5,10,2)"), "      1.50");
  EXPECT_EQ(parser.ProgramTail()->Evaluator, StrOfFloat);
}

// After each failed compile the parser holds no bound field, no extra word, no program and no key
// expression.
TEST_F(DbfParserTest, FieldErrorsLeaveTheParserEmpty) {
  const int32_t words = parser.Words().Count();
  struct {
    const char* text;
    bool isExpression;
    const char* message;
  } cases[] = {
      {"NAME+XYZ", true, "Index based on unknown field \"XYZ\""},
      {"XYZ", false, "Index based on unknown field \"XYZ\""},
      {"NAME+NOTES", true, "Field \"NOTES\" is an invalid field type to base index on"},
      {"Notes", false, "Field \"Notes\" is an invalid field type to base index on"},
      {"NAME-CITY", true, "Index based on unknown field \"-\""},  // there is no "-"
      {"NAME+(CITY", true, "Unequal brackets"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompileError(c.text, c.isExpression), c.message) << c.text;
    EXPECT_EQ(parser.FieldVarCount(), 0) << c.text;
    EXPECT_EQ(parser.Words().Count(), words) << c.text;
    EXPECT_EQ(parser.ProgramHead(), nullptr) << c.text;
    EXPECT_EQ(parser.KeyExpression(), "") << c.text;
  }
  // In expression mode the name of a function always means the function.
  table.SetText(TKeyTable::kStr, "abc");
  EXPECT_EQ(Key("STR(1)"), "1");
}

// Compiling the same key 200 times must not add bindings or constants. ClearProgram then returns
// the word list, constants, kind and length to their empty state.
TEST_F(DbfParserTest, RecompilingForEveryRecordDoesNotGrow) {
  const int32_t words = parser.Words().Count();
  for (int i = 0; i < 200; ++i) {
    parser.CompileKey("SUBSTR(NAME,1,3)+DTOS(BORN)+STR(SCORE,8,2)+STR(1.5)", true);
    EXPECT_EQ(parser.FieldVarCount(), 3);
    EXPECT_LE(parser.ConstantCount(), 8);
  }
  parser.ClearProgram();
  EXPECT_EQ(parser.Words().Count(), words);
  EXPECT_EQ(parser.ConstantCount(), 0);
  EXPECT_EQ(parser.CompiledKind(), vkUnknown);
  EXPECT_EQ(parser.KeyLength(), 0);
}

// The sum overflows only when evaluated. The exception leaves the program in place, so the next
// record with a small value keys normally.
TEST_F(DbfParserTest, OverflowingSumIsReportedAndTheKeyStaysUsable) {
  table.SetFloat(TKeyTable::kDbl, 1.5e308);
  parser.CompileKey("DBL+DBL", true);
  EXPECT_EQ(ErrorOf<EOverflow>([&] { parser.KeyFromRecord(table.Record.data()); }),
            "Floating point overflow");
  table.SetFloat(TKeyTable::kDbl, 2);
  double sum = 0;
  std::memcpy(&sum, parser.KeyFromRecord(table.Record.data()), 8);
  EXPECT_EQ(sum, 4);
  // Folding evaluates the constant sum while compiling. Its EOverflow is none of the three types
  // CompileError tries, so the fallback text is what comes back.
  EXPECT_EQ(CompileError("STR(1.5e308+1.5e308)"), "<other exception: 9EOverflow: Floating point overflow>");
}

// Binding another table drops the fields and program prepared for the first one, so the next
// compile reads the new table's layout.
TEST_F(DbfParserTest, ReplacingTheTableReleasesWhatWasPrepared) {
  parser.CompileKey("NAME", true);
  TKeyTable other;
  parser.SetDbfFile(other.File.get());
  EXPECT_EQ(parser.FieldVarCount(), 0);
  EXPECT_EQ(parser.ProgramHead(), nullptr);
  other.SetText(TKeyTable::kName, "other");
  parser.CompileKey("NAME", true);
  EXPECT_STREQ(reinterpret_cast<const char*>(parser.KeyFromRecord(other.Record.data())), "other     ");
}

// A key built with STR agrees with the number a field of the same width and decimals stores.
TEST_F(DbfParserTest, StrRoundsAsStoredNumbersDo) {
  // Values lie on or near a half at the second decimal, where two ways of rounding would disagree.
  const double values[] = {0.125, -0.125, 2.675, 1.005, 0.005, 1234.565, -99.995, 0.045, 7.0, 1e6 + 0.5};
  const int32_t offset = table.Offset(TKeyTable::kScore);
  for (double value : values) {
    table.SetFloat(TKeyTable::kScore, value);  // N(10,2)
    table.SetFloat(TKeyTable::kDbl, value);    // O: the value as it is
    // The ten characters the table wrote into the N(10,2) field, taken as the expected key.
    const std::string stored(table.Record.begin() + offset, table.Record.begin() + offset + 10);
    EXPECT_EQ(Key("STR(DBL,10,2)"), stored) << value;
  }
  table.SetFloat(TKeyTable::kScore, 0.125);
  EXPECT_EQ(Key("STR(SCORE,10,2)"), "      0.13");
}

TEST(StrFloatText, EighteenDigitsThenHalfAwayFromZero) {
  struct {
    double value;
    int32_t decimals;
    const char* text;
  } cases[] = {
      {2.5, 0, "3"},          {-2.5, 0, "-3"},        {0.125, 2, "0.13"},      {2.675, 2, "2.67"},
      {0.6, 0, "1"},          {0.004, 2, "0.00"},     {0.006, 2, "0.01"},      {-0.001, 2, "0.00"},
      {999.999, 2, "1000.00"}, {0.0, 3, "0.000"},     {-0.0, 0, "0"},          {123456789.0, 1, "123456789.0"},
      {1e17, 0, "100000000000000000"},                {1e18, 2, "1E18"},       {-2.5e21, 0, "-2.5E21"}, {1e300, 0, "1.00000000000000005E300"},
      {0.1, 18, "0.100000000000000006"},              {0.1, 40, "0.100000000000000006"},
      {1e-20, 5, "0.00000"},  {5e-324, 18, "0.000000000000000000"},
      {std::numeric_limits<double>::infinity(), 2, "INF"},
      {-std::numeric_limits<double>::infinity(), 2, "INF"},
      {std::nan(""), 2, "NAN"},
  };
  for (const auto& c : cases) {
    char text[kDecimalTextSize];
    // Only the returned length is used to build the text to compare.
    const int32_t length = FormatStrFloat(c.value, c.decimals, text);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.text) << c.value << " " << c.decimals;
  }
}

}  // namespace

namespace {

// Checks every day number from 1 to that of 31 December 9999 against DecodeDate, stopping at the
// first day where they differ.
TEST(Dtos, DayNumbersAgreeWithThePlatformCalendar) {
  int32_t last = 0;
  ASSERT_TRUE(TryEncodeDate(9999, 12, 31, last));
  for (int32_t dayNumber = 1; dayNumber <= last; ++dayNumber) {
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    CivilFromDayNumber(dayNumber, y1, m1, d1);
    DecodeDate(dayNumber, y2, m2, d2);
    ASSERT_TRUE(y1 == y2 && m1 == m2 && d1 == d2) << dayNumber;
  }
}

}  // namespace

// A number field is the same number in a key whatever type the table file gives its values
// (UseFloatFields, which the dataset turns on and dbftool leaves off): STR pads it with blanks as
// dBase does, and sums of such fields compile in both.
TEST(DbfParserKeys, NumberFieldsKeyAlikeWhateverTheTableTypesThem) {
  // The same checks run with integer-typed and float-typed number fields.
  for (bool useFloatFields : {false, true}) {
    SCOPED_TRACE(useFloatFields ? "float fields" : "integer fields");
    auto file = CreateTableFile("n.dbf", amMemory, flDBase4, {{"QTY", 'N', 8}, {"SMALL", 'N', 3}, {"BIG", 'N', 15}});
    file->SetUseFloatFields(useFloatFields);
    std::vector<uint8_t> record(static_cast<size_t>(file->RecordLength()));
    // A blank record comes first, so each field not written still holds its blank form.
    file->FillBlankRecord(record.data());
    const double qty = 5, small = -7, big = 123456789012345;
    // Values are always written as ftFloat, whatever type the file gives the field.
    file->WriteFieldValue(0, ftFloat, record.data(), &qty);
    file->WriteFieldValue(1, ftFloat, record.data(), &small);
    file->WriteFieldValue(2, ftFloat, record.data(), &big);
    TDbfParser parser(file.get());
    auto key = [&](const std::string& expression) {
      parser.CompileKey(expression, true);
      return std::string(reinterpret_cast<const char*>(parser.KeyFromRecord(record.data())));
    };
    EXPECT_EQ(key("STR(QTY,8)"), "       5");
    EXPECT_EQ(key("STR(SMALL,5)"), "   -7");
    EXPECT_EQ(key("STR(BIG,16)"), " 123456789012345");
    EXPECT_EQ(key("STR(QTY+SMALL,4)"), "  -2");
    // In field mode too, each N field comes out as a float key under either setting.
    for (const char* field : {"QTY", "SMALL", "BIG"}) {
      parser.CompileKey(field, false);
      EXPECT_EQ(parser.CompiledKind(), vkFloat) << field;
    }
  }
}
