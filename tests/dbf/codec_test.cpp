/*
 * These tests check the record codec one field at a time. TOneField places a single field
 * definition at offset 1 of a buffer with a '#' guard byte on each side, so a test can put raw
 * bytes in with Set, run DecodeField or EncodeField, and see from the untouched guards that
 * nothing is written outside the field. The tests cover text, numeric, date, logical, binary
 * integer, double and timestamp fields, the null marks of other tools, values that do not fit, and
 * rounding. The number-text helpers are checked against each other and against the general
 * parsers, partly with many pseudo-random values drawn from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <random>
#include <cmath>
#include <cstring>

#include "dbf/dbf_codec.h"
#include "dbf/dbf_common.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_fields.h"
#include "dbf/dbf_str.h"
#include "locale_util.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/clock.h"

namespace {

// One field at offset 1 of a record buffer.
struct TOneField {
  // Defs must stay declared before Field, because members are built in declaration order and Field
  // is bound to the entry that Defs.Add() creates.
  TDbfFieldDefs Defs;
  TDbfFieldDef& Field;
  std::vector<uint8_t> Record;
  TOneField(char letter, int32_t size, int32_t decimals = 0) : Field(Defs.Add()) {
    Field.SetSize(size);
    Field.SetPrecision(decimals);
    Field.SetNativeFieldType(letter);
    Field.RecordOffset = 1;
    // Two bytes more than the field, filled with '#': byte 0 before it and byte Size+1 after it.
    // For size 5 the buffer is 7 bytes, the field takes bytes 1 to 5 and byte 6 is the guard.
    Record.assign(static_cast<size_t>(Field.Size()) + 2, '#');
  }
  // Set copies exactly bytes.size() bytes, so callers pass as many bytes as the field is wide.
  void Set(const std::string& bytes) { std::memcpy(Record.data() + 1, bytes.data(), bytes.size()); }
  std::string Bytes() const { return std::string(Record.begin() + 1, Record.begin() + 1 + Field.Size()); }
  template <typename T>
  bool Read(TFieldType type, T& value) {
    // These tests treat a false result from DecodeField as a null field.
    return DecodeField(Field, type, &value, Record.data());
  }
  template <typename T>
  void Write(TFieldType type, T value) {
    EncodeField(Field, type, Record.data(), &value);
  }
};

int32_t Day(int y, int m, int d) {
  int32_t n = 0;
  // Day ignores whether TryEncodeDate accepted the date; the tests only pass valid dates.
  TryEncodeDate(y, m, d, n);
  return n;
}

}  // namespace

TEST(Codec, TextFields) {
  TOneField f('C', 5);
  char text[6];
  f.Set("ab   ");
  ASSERT_TRUE(f.Read(ftString, text));
  EXPECT_STREQ(text, "ab");
  // Trailing blanks are dropped on reading but leading ones are kept; a field of blanks only reads
  // as null (false).
  f.Set("   ab");
  ASSERT_TRUE(f.Read(ftString, text));
  EXPECT_STREQ(text, "   ab");
  f.Set("     ");
  EXPECT_FALSE(f.Read(ftString, text));
  // Text longer than the field is cut to its five bytes, and the guard byte after it stays '#'.
  EncodeField(f.Field, ftString, f.Record.data(), "abcdefgh");
  EXPECT_EQ(f.Bytes(), "abcde");
  EXPECT_EQ(f.Record[6], '#');  // nothing past the field
  // Encoding a null text fills the field with blanks.
  EncodeField(f.Field, ftString, f.Record.data(), nullptr);
  EXPECT_EQ(f.Bytes(), "     ");
}

TEST(Codec, NumericFields) {
  TOneField n5('N', 5);
  n5.Write(ftInteger, 42);
  // Integers are zero-padded to the field's width, with the sign taking the first place: -42
  // becomes "-0042".
  EXPECT_EQ(n5.Bytes(), "00042");
  n5.Write(ftInteger, -42);
  EXPECT_EQ(n5.Bytes(), "-0042");
  int32_t v = 0;
  n5.Set(" 42  ");
  ASSERT_TRUE(n5.Read(ftInteger, v));
  EXPECT_EQ(v, 42);
  // "4x2" is not a valid number, but the field is not blank, so the read succeeds and gives 0
  // rather than null.
  n5.Set("4x2  ");
  ASSERT_TRUE(n5.Read(ftInteger, v));
  EXPECT_EQ(v, 0);
  n5.Set("     ");
  EXPECT_FALSE(n5.Read(ftInteger, v));
  // A null integer is written as zeros, not as the blanks of a null text.
  EncodeField(n5.Field, ftInteger, n5.Record.data(), nullptr);
  EXPECT_EQ(n5.Bytes(), "00000");

  TOneField n82('N', 8, 2);
  n82.Write(ftFloat, 3.5);
  // Floats are right-aligned with the field's two decimals.
  EXPECT_EQ(n82.Bytes(), "    3.50");
  double d = 0;
  ASSERT_TRUE(n82.Read(ftFloat, d));
  EXPECT_EQ(d, 3.5);
  n82.Write(ftFloat, -0.001);
  // -0.001 rounds to zero at two decimals, and no minus sign is written.
  EXPECT_EQ(n82.Bytes(), "    0.00");

  TOneField big('N', 20);
  big.Write(ftLargeint, int64_t{-1234567890123});
  EXPECT_EQ(big.Bytes(), "-0000001234567890123");
  int64_t w = 0;
  ASSERT_TRUE(big.Read(ftLargeint, w));
  EXPECT_EQ(w, -1234567890123);
}

// A value the field cannot hold raises an error naming the field, and the record keeps what
// it held.
TEST(Codec, ValuesThatDoNotFitRaiseAndLeaveTheRecordUnchanged) {
  // Every case is too wide for its field. 123456 needs 6 places of 4, and -1000 needs 5. 1e12 has
  // 13 digits for a 10-wide field. -0.5 with 18 decimals takes "-0." plus 18 digits, 21 places of
  // 20. 123456789 with 2 decimals needs 12 places of 8. The date is one of the year 10000, which
  // has no room in 8 characters. Value is converted to each type's buffer, and Shown is how the
  // message prints it.
  struct Case {
    char Letter;
    int32_t Size, Decimals;
    TFieldType Type;
    double Value;  // converted to the type's buffer
    const char* Shown;
  } cases[] = {
      {'N', 4, 0, ftInteger, 123456, "123456"},  {'N', 4, 0, ftInteger, -1000, "-1000"},
      {'N', 4, 0, ftSmallint, 12345, "12345"},   {'N', 10, 0, ftLargeint, 1e12, "1000000000000"},
      {'F', 20, 18, ftFloat, -0.5, "-0.5"}, {'N', 8, 2, ftFloat, 123456789.0, "123456789"},
      {'N', 6, 0, ftFloat, 999999.5, "999999.5"},  // rounds up to seven digits
      {'D', 8, 0, ftDate, 3652060, "3652060"},          // a day of the year 10000
  };
  for (const Case& c : cases) {
    TOneField f(c.Letter, c.Size, c.Decimals);
    f.Field.SetFieldName("QTY");
    f.Set(std::string(static_cast<size_t>(c.Size), '7'));
    std::string message;
    try {
      switch (c.Type) {
        case ftInteger: f.Write(ftInteger, static_cast<int32_t>(c.Value)); break;
        case ftSmallint: f.Write(ftSmallint, static_cast<int16_t>(c.Value)); break;
        case ftLargeint: f.Write(ftLargeint, static_cast<int64_t>(c.Value)); break;
        case ftDate: f.Write(ftDate, static_cast<int32_t>(c.Value)); break;
        default: f.Write(ftFloat, c.Value); break;
      }
    } catch (const EDbfError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, Format(DbfStr::ValueDoesNotFit, c.Shown, "QTY")) << c.Value;
    EXPECT_EQ(f.Bytes(), std::string(static_cast<size_t>(c.Size), '7')) << c.Value;
  }
  // NaN and infinity are no numbers a field can hold.
  TOneField n('N', 10, 2);
  n.Field.SetFieldName("QTY");
  // NaN and both infinities raise NotAFiniteNumber with the field name and the word for the value.
  for (auto [value, shown] : {std::pair{std::nan(""), "NaN"}, {HUGE_VAL, "infinity"}, {-HUGE_VAL, "-infinity"}}) {
    try {
      n.Write(ftFloat, value);
      ADD_FAILURE() << shown;
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), Format(DbfStr::NotAFiniteNumber, "QTY", shown));
    }
  }
  // A value that just fits, and clearing a field whose zero does not fit (which blanks it).
  TOneField f('F', 20, 18);
  f.Write(ftFloat, 0.5);
  // "0." followed by 18 digits fills the 20 places exactly, so this value is accepted.
  EXPECT_EQ(f.Bytes(), "0.500000000000000000");
  TOneField narrow('N', 3, 3);
  // A 3-wide field with 3 decimals would need "0.000", five places, for zero. Clearing it writes
  // blanks instead of raising.
  narrow.Field.KeepStoredSize(3, 3);  // as read from a file: "0.000" does not fit
  EncodeField(narrow.Field, ftFloat, narrow.Record.data(), nullptr);
  EXPECT_EQ(narrow.Bytes(), "   ");
}

// Other tools store a null logical as '?', a null (or overflowing) number as asterisks and a
// null date as zeros; all of them read as null, with or without a value buffer.
TEST(Codec, NullMarksOfOtherToolsReadAsNull) {
  // The null marks are a '?' logical, numbers made only of asterisks (blanks around them allowed)
  // and a date of all zeros. The cases read as not null show where the marks stop: asterisks in a
  // C field are text, asterisks around a digit are not a mark, a date that is not all zeros is a
  // value, and an all-zero number is the value 0.
  struct Case {
    char Letter;
    int32_t Size, Decimals;
    TFieldType Type;
    const char* Stored;
    bool Null;
  } cases[] = {
      {'L', 1, 0, ftBoolean, "?", true},           {'N', 5, 0, ftInteger, "*****", true},
      {'N', 10, 2, ftFloat, "  ********", true},   {'F', 6, 2, ftFloat, "***   ", true},
      {'D', 8, 0, ftDate, "00000000", true},       {'N', 5, 0, ftString, " ****", true},
      {'C', 5, 0, ftString, "*****", false},       {'C', 1, 0, ftString, "?", false},
      {'N', 5, 0, ftInteger, "**1**", false},      {'D', 8, 0, ftDate, "00000101", false},
      {'N', 5, 0, ftInteger, "00000", false},
  };
  for (const Case& c : cases) {
    TOneField f(c.Letter, c.Size, c.Decimals);
    f.Set(c.Stored);
    char value[16];
    EXPECT_EQ(DecodeField(f.Field, c.Type, value, f.Record.data()), !c.Null) << c.Letter << " " << c.Stored;
    // The same checks run with no value buffer, so null detection does not depend on decoding into
    // one.
    EXPECT_EQ(DecodeField(f.Field, c.Type, nullptr, f.Record.data()), !c.Null) << c.Letter << " " << c.Stored;
  }
}

// Stored numbers round half away from zero, as STR does.
TEST(Codec, StoredNumbersRoundHalfAwayFromZero) {
  // Halves round away from zero in both signs: 2.5 gives 3 and -2.5 gives -3. The 2.675 and 1.005
  // cases go down because the nearest double lies below the half. -0.004 rounds to "0.00" without
  // a sign.
  struct Case {
    double Value;
    int32_t Size, Decimals;
    const char* Stored;
  } cases[] = {
      {0.5, 6, 0, "     1"},    {2.5, 6, 0, "     3"},     {-2.5, 6, 0, "    -3"},   {-0.5, 6, 0, "    -1"},
      {0.125, 8, 2, "    0.13"}, {-0.125, 8, 2, "   -0.13"}, {1234.5, 6, 0, "  1235"}, {0.0625, 8, 3, "   0.063"},
      {2.675, 8, 2, "    2.67"},  // the double lies below 2.675
      {1.005, 8, 2, "    1.00"},  // and below 1.005
      {0.4999999999999999, 6, 0, "     0"}, {-0.004, 6, 2, "  0.00"},
  };
  for (const Case& c : cases) {
    TOneField f('N', c.Size, c.Decimals);
    f.Write(ftFloat, c.Value);
    EXPECT_EQ(f.Bytes(), c.Stored) << c.Value;
  }
}

// Fields of other tools may hold more decimals than a double has digits.
TEST(Codec, NumberTextWithManyDecimals) {
  for (double value : {0.5, 0.0, 123.25}) {
    char text[300] = {};
    // The field is 250 wide with 200 decimals; the value must start the text and fill all 200
    // decimal places.
    ASSERT_TRUE(FormatFloatText(value, 250, 200, text)) << value;
    const std::string stored(text, 250);
    const std::string expected = (value == 0.5 ? "0.5" : value == 0.0 ? "0.0" : "123.25");
    const std::string trimmed = stored.substr(stored.find_first_not_of(' '));
    EXPECT_EQ(trimmed.substr(0, expected.size()), expected) << value;
    // This counts the characters after the point, which must be exactly the field's 200 decimals.
    EXPECT_EQ(trimmed.size() - trimmed.find('.') - 1, 200u) << value;
  }
}

// Numbers in the engine's own forms are read by a short path; every text must read as the
// general parsers read it.
TEST(Codec, NumbersReadAsTheGeneralParsersReadThem) {
  // The texts mix the zero-padded forms the engine writes with ones it does not: a plus sign, '$'
  // hex, an exponent, stray characters, a lone '-', blanks inside, and numbers past the 32-bit and
  // 64-bit limits.
  const char* texts[] = {"0000123456", "-000012345", "  12345678", "123456789012345678", "1234567890123456789",
                         "-9223372036854775808", "99999999999999999999", "12a4", "+42", "$1F", "- 5", "-",
                         "     12.50", "   -1234.56", "0.05", "-0.00", "12345678901234.5", "1.5e3", "12.5.1",
                         "  .5", "7.", "123456789012.345678", "00000000.01", "-", "1 2.50"};
  for (const char* text : texts) {
    const std::string stored(text);
    for (int32_t decimals : {0, 1, 2, 6}) {
      TOneField f('N', 20, decimals);
      // Each text is right-aligned in a 20-wide field, as stored numbers are.
      f.Set(std::string(20 - stored.size(), ' ') + stored);
      // The general parsers get the text from its first non-blank character, with its exact
      // length.
      const char* content = stored.c_str() + stored.find_first_not_of(' ');
      const int32_t length = static_cast<int32_t>(std::strlen(content));
      int64_t whole = 0;
      ASSERT_TRUE(f.Read(ftLargeint, whole));
      EXPECT_EQ(whole, ParseInt64Text(content, length, 0)) << text;
      int32_t integer = 0;
      ASSERT_TRUE(f.Read(ftInteger, integer));
      EXPECT_EQ(integer, ParseIntText(content, length, 0)) << text;
      double real = 0;
      ASSERT_TRUE(f.Read(ftFloat, real));
      const double general = ParseFloatText(content, length);
      // Values and signs are compared, so "-0.00" must read as -0.0 on both routes.
      EXPECT_TRUE(real == general && std::signbit(real) == std::signbit(general)) << text << " " << decimals;
    }
  }
}

TEST(Codec, FloatTextIgnoresTheLocaleDecimalSeparator) {
  TCommaLocale locale;
  // When no locale with another decimal separator can be made active, the test is skipped with the
  // reason given. Otherwise encoding and decoding must still use '.'.
  if (!locale.Active()) GTEST_SKIP() << locale.Why();
  TOneField n82('N', 8, 2);
  n82.Write(ftFloat, 3.5);
  EXPECT_EQ(n82.Bytes(), "    3.50");
  double d = 0;
  ASSERT_TRUE(n82.Read(ftFloat, d));
  EXPECT_EQ(d, 3.5);
}

TEST(Codec, DateFields) {
  TOneField f('D', 8);
  // Dates are stored as year, month and day digits, YYYYMMDD.
  f.Write(ftDate, Day(2021, 7, 30));
  EXPECT_EQ(f.Bytes(), "20210730");
  int32_t day = 0;
  ASSERT_TRUE(f.Read(ftDate, day));
  EXPECT_EQ(day, Day(2021, 7, 30));
  f.Set("20211345");
  ASSERT_TRUE(f.Read(ftDate, day));
  // An impossible month and day still read as a value, not as null; the test fixes the day number
  // that results.
  EXPECT_EQ(day, 693594);
  f.Set("        ");
  EXPECT_FALSE(f.Read(ftDate, day));
  EncodeField(f.Field, ftDate, f.Record.data(), nullptr);
  EXPECT_EQ(f.Bytes(), "00000000");  // which other tools write for a null date
  // The zeros written for a null date read back as null.
  EXPECT_FALSE(f.Read(ftDate, day));
  f.Set("  2021  ");  // short after the blanks: nothing is read from outside the field
  ASSERT_TRUE(f.Read(ftDate, day));
  // The digits of the year alone give 1 January 2021.
  EXPECT_EQ(day, Day(2021, 1, 1));
}

TEST(Codec, LogicalFields) {
  TOneField f('L', 1);
  int16_t b = -1;
  // 'T' and 't' read as true, while 'y' reads as false, as 'F' does.
  for (auto [stored, want] : {std::pair{"T", 1}, {"t", 1}, {"y", 0}, {"F", 0}}) {
    f.Set(stored);
    ASSERT_TRUE(f.Read(ftBoolean, b));
    EXPECT_EQ(b, want) << stored;
  }
  f.Set(" ");
  EXPECT_FALSE(f.Read(ftBoolean, b));
  EncodeField(f.Field, ftBoolean, f.Record.data(), nullptr);
  // A null logical is written as 'F', so it reads back as false, not as null.
  EXPECT_EQ(f.Bytes(), "F");
  f.Write(ftBoolean, int16_t{1});
  EXPECT_EQ(f.Bytes(), "T");
}

TEST(Codec, BinaryIntegerFields) {
  TOneField f('I', 4);
  // Stored big-endian with the top bit flipped: 80 00 00 2A gives 42, and -1 becomes 7F FF FF FF.
  f.Set(std::string("\x80\x00\x00\x2A", 4));
  int32_t v = 0;
  ASSERT_TRUE(f.Read(ftInteger, v));
  EXPECT_EQ(v, 42);
  f.Write(ftInteger, 1);
  EXPECT_EQ(f.Bytes(), std::string("\x80\x00\x00\x01", 4));
  f.Write(ftInteger, -1);
  EXPECT_EQ(f.Bytes(), std::string("\x7F\xFF\xFF\xFF", 4));
  f.Write(ftInteger, INT32_MIN);
  EXPECT_EQ(f.Bytes(), std::string(4, '\0'));
  EXPECT_FALSE(f.Read(ftInteger, v));
  EXPECT_FALSE(DecodeField(f.Field, ftInteger, nullptr, f.Record.data()));
}

TEST(Codec, DoubleFields) {
  TOneField f('O', 8);
  // Stored big-endian: positive values have the sign bit set, and negative values have every bit
  // inverted. 3.14159… is 40 09 21 FB 54 44 2D 18 with the top bit set, and -1.0 (BF F0 00…)
  // inverted gives 40 0F FF….
  f.Set(std::string("\xC0\x09\x21\xFB\x54\x44\x2D\x18", 8));
  double d = 0;
  ASSERT_TRUE(f.Read(ftFloat, d));
  EXPECT_EQ(d, 3.141592653589793);
  f.Write(ftFloat, -1.0);
  EXPECT_EQ(f.Bytes(), std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  f.Write(ftFloat, 0.0);
  EXPECT_EQ(f.Bytes(), std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8));
  ASSERT_TRUE(f.Read(ftFloat, d));
  EXPECT_EQ(d, 0.0);
  for (double x : {-2.5, 1e300, -1e-300, 12345.678}) {
    f.Write(ftFloat, x);
    ASSERT_TRUE(f.Read(ftFloat, d));
    EXPECT_EQ(d, x);
  }
  EncodeField(f.Field, ftFloat, f.Record.data(), nullptr);
  // Encoding a null gives a pattern that reads back as null.
  EXPECT_FALSE(f.Read(ftFloat, d));
  // -0.0 is stored as 0.0: its plain negation would be the null pattern.
  f.Write(ftFloat, -0.0);
  EXPECT_EQ(f.Bytes(), std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8));
  ASSERT_TRUE(f.Read(ftFloat, d));
  EXPECT_EQ(d, 0.0);
  EXPECT_THROW(f.Write(ftFloat, std::nan("")), EDbfError);  // NaN would read back as a tiny number
}

TEST(Codec, TimestampFields) {
  TOneField f('@', 8);
  // Milliseconds: the day's number times 86400000, plus 3723004 ms, which is 1 h 2 min 3.004 s.
  double stamp = static_cast<double>(Day(2020, 2, 29)) * 86400000.0 + 3723004.0;
  f.Write(ftDateTime, stamp);
  double back = 0;
  ASSERT_TRUE(f.Read(ftDateTime, back));
  EXPECT_EQ(back, stamp);
  uint64_t bits;
  std::memcpy(&bits, &stamp, 8);
  // stamp is positive, so its top byte has the sign bit clear. The first stored byte equals it, so
  // this field stores the top byte first and without the sign-bit flip of 'O' fields.
  EXPECT_EQ(static_cast<uint8_t>(f.Bytes()[0]), bits >> 56);  // reversed byte order
}

// The third argument is returned whenever the text is not a whole number that fits: empty text, a
// lone sign, stray characters, "1 2" or 2147483648. Leading blanks, '+', '$' hex and 0x hex are
// accepted.
TEST(NumberText, ParseIntText) {
  struct Case {
    const char* Text;
    int32_t Want;
  } cases[] = {{"42", 42}, {"  -7", -7}, {"+5", 5}, {"$1F", 31}, {"0x10", 16}, {"4x2", 99},
               {"", 99},   {"-", 99},   {"2147483647", 2147483647}, {"2147483648", 99},
               {"-2147483648", INT32_MIN}, {"1 2", 99}};
  for (const Case& c : cases)
    EXPECT_EQ(ParseIntText(c.Text, static_cast<int32_t>(std::strlen(c.Text)), 99), c.Want) << c.Text;
  EXPECT_EQ(ParseIntText("12345", 2, 0), 12);  // exactly `length` characters
  EXPECT_EQ(ParseInt64Text("-9223372036854775808", 20, 0), INT64_MIN);
}

TEST(NumberText, ParseFloatText) {
  EXPECT_EQ(ParseFloatText(" 3.25 ", 6), 3.25);
  EXPECT_EQ(ParseFloatText("-1e3", 4), -1000.0);
  // A comma is not taken as a decimal point, so "1,5" gives 0.0, as does a field of asterisks.
  EXPECT_EQ(ParseFloatText("1,5", 3), 0.0);
  EXPECT_EQ(ParseFloatText("****", 4), 0.0);
  // The library's words for NaN and infinity are not numbers here.
  for (const char* word : {"nan", "NaN", "inf", "-inf", "+inf", "infinity", "-Infinity", "nan(1)"})
    EXPECT_EQ(ParseFloatText(word, static_cast<int32_t>(std::strlen(word))), 0.0) << word;
}

TEST(NumberText, FormatHelpers) {
  char out[24] = {};
  FormatPaddedInt(-5, 1, out);  // no room for the sign: digits only, inside the width
  EXPECT_EQ(out[0], '5');
  EXPECT_EQ(out[1], '\0');
  FormatPaddedInt64(INT64_MIN, 20, out);
  EXPECT_EQ(std::string(out, 20), "-9223372036854775808");
  // FormatInt writes the digits of the magnitude only and returns their count: -123 gives "123"
  // and 3.
  EXPECT_EQ(FormatInt(-123, out), 3);
  EXPECT_EQ(std::string(out, 3), "123");
  EXPECT_EQ(FormatInt64(0, out), 1);
  std::memset(out, '#', sizeof out);
  // No value fits five places with one decimal: 123456 needs six and -1234.5 needs seven.
  for (double notFitting : {1.0 / 0.0, std::nan(""), 123456.0, -1234.5})
    EXPECT_FALSE(FormatFloatText(notFitting, 5, 1, out)) << notFitting;
  EXPECT_EQ(std::string(out, 5), "#####");  // nothing written
  EXPECT_EQ(IntegerTextWidth(0), 1);
  // The width counts the sign: -1000 takes 5 places and INT64_MIN takes 20.
  EXPECT_EQ(IntegerTextWidth(-1000), 5);
  EXPECT_EQ(IntegerTextWidth(INT64_MIN), 20);
  EXPECT_EQ(ReverseBytes32(0x01020304u), 0x04030201u);
}

// The short path for small values must give the text of FormatDecimalText, which STR uses too.
TEST(NumberText, FloatTextRoundsAsTheDecimalText) {
  // A fixed seed makes the 200000 values repeat from run to run. Magnitudes run from 1e-7 to 1e9,
  // and every third value is instead a multiple of 0.001 between -1000 and 1000, where decimal
  // ties are common.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> magnitude(-7, 9);
  for (int i = 0; i < 200000; ++i) {
    int32_t decimals = static_cast<int32_t>(random() % 6);
    double value = std::pow(10.0, magnitude(random)) * (random() % 2 ? -1 : 1);
    if (i % 3 == 0) value = static_cast<double>(static_cast<int64_t>(random() % 2000000) - 1000000) / 1000.0;
    char want[kDecimalTextSize];
    // FormatDecimalTextExact gives the text that the 30-wide field must hold once its leading
    // blanks are dropped.
    std::string expected(want, static_cast<size_t>(FormatDecimalTextExact(value, decimals, want)));
    char got[32];
    ASSERT_TRUE(FormatFloatText(value, 30, decimals, got));
    std::string text(got, 30);
    text.erase(0, text.find_first_not_of(' '));
    ASSERT_EQ(text, expected) << value << " decimals " << decimals;
    // Reading the text back gives the correctly rounded double, as the general parser does.
    double general = 0;
    // from_chars gives the correctly rounded double of the expected text; ParseFloatText gets the
    // whole padded field.
    std::from_chars(expected.data(), expected.data() + expected.size(), general);
    ASSERT_EQ(ParseFloatText(got, 30), general) << expected;
  }
}

TEST(NumberText, DecimalTextShortcutAgreesWithTheGeneralRoute) {
  // A xorshift generator with a fixed nonzero seed, so the sequence is the same on every platform
  // and run.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto same = [](double value, int32_t decimals) {
    char fast[kDecimalTextSize];
    char exact[kDecimalTextSize];
    const int32_t a = FormatDecimalText(value, decimals, fast);
    const int32_t b = FormatDecimalTextExact(value, decimals, exact);
    return std::string(fast, static_cast<size_t>(a)) == std::string(exact, static_cast<size_t>(b));
  };
  for (int i = 0; i < 200000; ++i) {
    // Magnitudes from 1e-4 to 1e16 around the shortcut's limits, all decimals.
    const double exponent = -4.0 + 20.0 * static_cast<double>(next() % 1000000) / 1e6;
    const double value = std::pow(10.0, exponent) * ((next() & 1) ? -1 : 1);
    const int32_t decimals = static_cast<int32_t>(next() % 30);
    ASSERT_TRUE(same(value, decimals)) << value << " " << decimals;
    // Values near a rounding tie, and their neighbours.
    const int32_t places = static_cast<int32_t>(next() % 8);
    // tie is some k + 0.5 scaled by 10^places, so at `places` decimals it lies on a halfway point.
    // For example, with places 2 and k 1234 it is 12.345. The double nearest it and the two
    // doubles around that test rounding on both sides.
    const double tie = (static_cast<double>(next() % 100000000) + 0.5) / std::pow(10.0, places);
    for (double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)}) {
      ASSERT_TRUE(same(v, places)) << v << " " << places;
    }
  }
}
