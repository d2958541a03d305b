// Typed fields: text and native conversions, the cut of text to the field width, and clear
// errors for values a field cannot hold (the record keeps its value then).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "locale_util.h"
#include "mem_dataset.h"
#include "platform/data/typed_fields.h"
#include "platform/system/exceptions.h"

namespace {

// Builds one record with a column of each kind and leaves it appended, so every field is writable;
// nothing posts it. "S" is five wide, so longer text is cut to five characters.
std::unique_ptr<TMemDataSet> AllTypes() {
  auto ds = std::make_unique<TMemDataSet>(std::vector<TMemDataSet::TColumn>{{"S", ftString, 5},
                                                                            {"SI", ftSmallint, 0},
                                                                            {"I", ftInteger, 0},
                                                                            {"L", ftLargeint, 0},
                                                                            {"F", ftFloat, 0},
                                                                            {"B", ftBoolean, 0},
                                                                            {"D", ftDate, 0},
                                                                            {"T", ftTime, 0},
                                                                            {"DT", ftDateTime, 0}});
  ds->Open();
  ds->Append();
  return ds;
}

// Each case writes text and expects the field's own text form back. Integers drop surrounding
// blanks, "-1e3" reads back as "-1000", "yes" and "F" become "True" and "False", and a compact
// date gains its dashes.
void ExpectTextRoundTrips() {
  auto ds = AllTypes();
  struct Case {
    const char* field;
    const char* text;
    const char* back;
  } cases[] = {
      {"S", "abcdefgh", "abcde"},  // cut to the width
      {"S", "", ""},
      {"SI", "-32768", "-32768"},
      {"I", " 42 ", "42"},
      {"L", "9007199254740993", "9007199254740993"},
      {"F", "3.25", "3.25"},
      {"F", "-1e3", "-1000"},
      {"B", "yes", "True"},
      {"B", "F", "False"},
      {"D", "2021-07-30", "2021-07-30"},
      {"D", "20240229", "2024-02-29"},
      {"T", "23:59:59.500", "23:59:59.500"},
      {"DT", "1999-12-31 08:30:00", "1999-12-31 08:30:00"},
      {"DT", "1999-12-31", "1999-12-31"},
      {"I", "", ""},  // empty text clears
  };
  // Cases share one record and may write the same field again, so each one only checks the value
  // it has just set.
  for (const Case& c : cases) {
    TField& f = ds->FieldByName(c.field);
    f.SetAsString(c.text);
    // On failure the message names the field and the text that went in.
    EXPECT_EQ(f.AsString(), c.back) << c.field << " " << c.text;
  }
  // The last case wrote empty text into "I", which must leave the field null rather than zero.
  EXPECT_TRUE(ds->FieldByName("I").IsNull());
}

// Each bad value must raise an EDatabaseError. Range errors show the parsed number with the type's
// bounds; other errors quote the text as given.
void ExpectRefusals() {
  auto ds = AllTypes();
  struct Case {
    const char* field;
    const char* text;
    const char* error;
  } cases[] = {
      {"SI", "32768", "32768 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"I", "4x2", "'4x2' is not a valid integer value for field 'I'"},
      {"I", "0x10", "'0x10' is not a valid integer value for field 'I'"},
      {"I", "99999999999", "99999999999 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647"},
      {"F", "nan", "'nan' is not a valid floating point value for field 'F'"},
      {"F", "1,5", "'1,5' is not a valid floating point value for field 'F'"},
      {"B", "maybe", "'maybe' is not a valid boolean value for field 'B'"},
      {"D", "2021-13-45", "'2021-13-45' is not a valid date for field 'D'"},
      {"D", "2021-02-29", "'2021-02-29' is not a valid date for field 'D'"},
      {"T", "24:00:00", "'24:00:00' is not a valid time for field 'T'"},
      {"DT", "yesterday", "'yesterday' is not a valid date and time for field 'DT'"},
  };
  for (const Case& c : cases) {
    TField& f = ds->FieldByName(c.field);
    // Clearing first makes the null check after the try show that the refused text changed
    // nothing.
    f.Clear();
    try {
      f.SetAsString(c.text);
      // Reached only when SetAsString took the value without throwing.
      ADD_FAILURE() << c.field << " took " << c.text;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_TRUE(f.IsNull()) << c.field;
  }
  // The native setters refuse as well: an infinite float, and a date-time whose day falls before
  // year 1.
  EXPECT_THROW(ds->FieldByName("F").SetAsFloat(std::numeric_limits<double>::infinity()), EDatabaseError);
  EXPECT_THROW(ds->FieldByName("D").SetAsDateTime(-700000.0), EDatabaseError);  // before year 1
}

}  // namespace

TEST(Fields, TextRoundTripsThroughEveryType) { ExpectTextRoundTrips(); }

TEST(Fields, ValuesAFieldCannotHoldAreRefusedAndChangeNothing) { ExpectRefusals(); }

// A program whose C locale writes a decimal comma (Qt sets it from the environment) reads and
// writes numbers exactly as the "C" locale does: '.' in, '.' out, and "1,5" still refused.
TEST(Fields, NumbersAreTheSameInACommaLocale) {
  TCommaLocale locale;
  // Where the comma locale cannot be set up, the test is skipped with the reason rather than
  // passing unchecked.
  if (!locale.Active()) GTEST_SKIP() << locale.Why();
  // Both helpers run again under the comma locale, so every round trip and every refusal must come
  // out as in the "C" locale.
  ExpectTextRoundTrips();
  ExpectRefusals();
  auto ds = AllTypes();
  ds->FieldByName("F").SetAsFloat(1.5);
  EXPECT_EQ(ds->FieldByName("F").AsString(), "1.5");
  // A float written into a text field is formatted with '.' as well.
  ds->FieldByName("S").SetAsFloat(-0.25);
  EXPECT_EQ(ds->FieldByName("S").AsString(), "-0.25");
  // The text form of 0.1 + 0.2 is "0.3", not the full digits of the binary sum.
  EXPECT_EQ(TVariant(0.1 + 0.2).AsString(), "0.3");
  EXPECT_EQ(TVariant("2.5").AsFloat(), 2.5);
  EXPECT_EQ(TVariant(int64_t(-1234567)).AsString(), "-1234567");
}

TEST(Fields, NativeGettersConvertBetweenKinds) {
  auto ds = AllTypes();
  ds->FieldByName("F").SetAsFloat(2.5);
  // Rounding is half away from zero: 2.5 gives 3, and -2.5 stored in an integer field gives -3.
  EXPECT_EQ(ds->FieldByName("F").AsInteger(), 3);  // half away from zero
  ds->FieldByName("I").SetAsFloat(-2.5);
  EXPECT_EQ(ds->FieldByName("I").AsInteger(), -3);
  // A text field given an integer holds "123", which AsFloat parses back.
  ds->FieldByName("S").SetAsInteger(123);
  EXPECT_EQ(ds->FieldByName("S").AsFloat(), 123.0);
  // A date field keeps only the day: the .75 of the value (18:00) is dropped, and only
  // "1899-12-31" is shown.
  ds->FieldByName("D").SetAsDateTime(DayNumberToDateTime(693594) + 1.75);  // 1899-12-31 18:00
  EXPECT_EQ(ds->FieldByName("D").AsString(), "1899-12-31");
  ds->FieldByName("DT").SetAsDateTime(1.75);
  EXPECT_EQ(ds->FieldByName("DT").AsString(), "1899-12-31 18:00:00");
  // Value() gives a date-time variant equal to one made from the same number.
  EXPECT_EQ(ds->FieldByName("DT").Value(), TVariant::FromDateTime(1.75));
  // A boolean that was never set reads as a null variant.
  EXPECT_TRUE(ds->FieldByName("B").Value().IsNull());
  ds->FieldByName("B").SetValue(true);
  EXPECT_EQ(ds->FieldByName("B").Value(), TVariant(true));
}

TEST(Variants, CompareAcrossNumberKindsButNotNull) {
  // Equality compares numbers across kinds, and numeric text against numbers. Null equals only
  // null, and text comparison is case-sensitive.
  EXPECT_EQ(TVariant(int64_t(42)), TVariant(42.0));
  EXPECT_EQ(TVariant("42"), TVariant(int32_t(42)));
  EXPECT_NE(TVariant("4x2"), TVariant(int32_t(4)));
  EXPECT_NE(TVariant(), TVariant(int32_t(0)));
  EXPECT_EQ(TVariant(), TVariant());
  EXPECT_NE(TVariant("abc"), TVariant("ABC"));
  EXPECT_THROW(TVariant("abc").AsFloat(), EConvertError);
  EXPECT_EQ(TVariant(0.1 + 0.2).AsString(), "0.3");
}
