/*
 * Checks how a field definition ties its native type letter, size and decimals to a framework
 * field type: letters with sizes map to types, sizes and decimals are forced into each letter's
 * limits, framework types map back to letters with default sizes, a counter field finds its
 * offset, and copies keep images and the source position. Each case adds a definition to a fresh
 * TDbfFieldDefs and reads back what the setters left.
 */
#include <gtest/gtest.h>

#include "dbf/dbf_fields.h"

// The letter is set after size and decimals, so the type it gives depends on them: 'N' with size 5
// gives ftInteger, but ftFloat once UseFloatFields is on, while size 3 stays ftSmallint either
// way. Lowercase 'n' reads as 'N'. 'Y' and 'x' give ftUnknown with native letter 0.
TEST(FieldDefs, LetterGivesFrameworkTypeFromSizeAndDecimals) {
  struct Case {
    char Letter;
    int32_t Size, Decimals;
    bool UseFloat;
    TFieldType Type;
    char Native;
  } cases[] = {
      {'n', 5, 0, false, ftInteger, 'N'},  {'N', 5, 0, true, ftFloat, 'N'},     {'N', 3, 0, false, ftSmallint, 'N'},
      {'N', 3, 0, true, ftSmallint, 'N'},  {'N', 12, 0, false, ftLargeint, 'N'}, {'F', 10, 2, false, ftFloat, 'F'},
      {'C', 10, 0, false, ftString, 'C'},  {'D', 8, 0, false, ftDate, 'D'},      {'L', 1, 0, false, ftBoolean, 'L'},
      {'M', 10, 0, false, ftMemo, 'M'},    {'B', 10, 0, false, ftBlob, 'B'},     {'G', 10, 0, false, ftGraphic, 'G'},
      {'I', 4, 0, false, ftInteger, 'I'},  {'+', 4, 0, false, ftAutoInc, '+'},   {'O', 8, 0, false, ftFloat, 'O'},
      {'@', 8, 0, false, ftDateTime, '@'}, {'Y', 8, 0, false, ftUnknown, 0},     {'x', 8, 0, false, ftUnknown, 0},
  };
  for (const Case& c : cases) {
    TDbfFieldDefs defs;
    defs.UseFloatFields = c.UseFloat;
    TDbfFieldDef& d = defs.Add();
    d.SetSize(c.Size);
    d.SetPrecision(c.Decimals);
    d.SetNativeFieldType(c.Letter);
    EXPECT_EQ(d.FieldType(), c.Type) << c.Letter << c.Size;
    EXPECT_EQ(d.NativeFieldType(), c.Native) << c.Letter;
  }
}

// Here the letter comes first, so size and decimals are clamped against it. For example, 'N' with
// 25 and 30 becomes 20 and 18, and 'N' with 1 and 2 keeps size 1 but drops decimals to 0.
// Fixed-size letters ignore the size given: 'D' becomes 8 and 'L' becomes 1.
TEST(FieldDefs, SizesAreForcedIntoTheLetterLimits) {
  struct Case {
    char Letter;
    int32_t Size, Decimals, WantSize, WantDecimals;
  } cases[] = {
      {'C', 300, 0, 254, 0}, {'C', -3, 0, 0, 0}, {'N', 25, 30, 20, 18}, {'N', 1, 2, 1, 0}, {'N', 0, 0, 0, 0},
      {'D', 3, 2, 8, 0},     {'L', 9, 0, 1, 0},  {'M', 4, 0, 10, 0},    {'I', 8, 1, 4, 0}, {'O', 4, 3, 8, 0},
  };
  for (const Case& c : cases) {
    TDbfFieldDefs defs;
    TDbfFieldDef& d = defs.Add();
    d.SetNativeFieldType(c.Letter);
    d.SetSize(c.Size);
    d.SetPrecision(c.Decimals);
    EXPECT_EQ(d.Size(), c.WantSize) << c.Letter << c.Size;
    EXPECT_EQ(d.Precision(), c.WantDecimals) << c.Letter << c.Size;
  }
}

TEST(FieldDefs, FrameworkTypeGivesLetterAndDefaults) {
  TDbfFieldDefs defs;
  TDbfFieldDef& currency = defs.Add();
  currency.SetFieldType(ftCurrency);
  EXPECT_EQ(currency.NativeFieldType(), 'N');
  currency.ApplyTypeDefaults();
  EXPECT_EQ(currency.Size(), 16);
  EXPECT_EQ(currency.Precision(), 2);
  TDbfFieldDef& stamp = defs.Add();
  stamp.SetFieldType(ftDateTime);
  EXPECT_EQ(stamp.NativeFieldType(), '@');
  EXPECT_EQ(stamp.Size(), 8);
  TDbfFieldDef& word = defs.Add();
  word.SetFieldType(ftWord);
  // ftWord has no letter, so both the type and the letter end up empty.
  EXPECT_EQ(word.FieldType(), ftUnknown);
  EXPECT_EQ(word.NativeFieldType(), 0);
  TDbfFieldDef& whole = defs.Add();
  whole.SetFieldType(ftInteger);
  EXPECT_EQ(whole.NativeFieldType(), 'N');  // never 'I'
}

TEST(FieldDefs, CounterOffsetIsInTheFieldsOwnLevel7Descriptor) {
  TDbfFieldDefs defs;
  defs.Add().SetNativeFieldType('C');
  defs.Add().SetNativeFieldType('C');
  TDbfFieldDef& counter = defs.Add();
  counter.SetNativeFieldType('+');
  // The counter is the third definition, so the expected offset depends on its position after the
  // two 'C' fields.
  counter.LocateCounter();
  EXPECT_EQ(counter.CounterOffset, 204);
}

TEST(FieldDefs, CopiesKeepImagesAndTakeTheSourcePosition) {
  TDbfFieldDefs from;
  from.Add().SetNativeFieldType('C');
  TDbfFieldDef& src = from.Add();
  src.SetFieldName("NAME");
  src.SetNativeFieldType('C');
  src.SetSize(3);
  src.AllocateImages();
  std::copy_n("abc", 3, src.DefaultImage());
  src.DefaultPresent = true;
  TDbfFieldDefs to;
  TDbfFieldDef& copy = to.Add();
  copy.Assign(src);
  EXPECT_EQ(copy.FieldName(), "NAME");
  // src is the second definition in `from`, so its source index is 1.
  EXPECT_EQ(copy.SourceIndex, 1);
  ASSERT_EQ(copy.ImageSize(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.DefaultImage()), 3), "abc");
  EXPECT_TRUE(copy.DefaultPresent);

  TFieldDefs framework;
  framework.Add("X", ftFloat);
  framework.Add("AMOUNT", ftCurrency);
  TDbfFieldDef& fromFramework = to.Add();
  fromFramework.AssignFromFieldDef(framework[1]);
  EXPECT_EQ(fromFramework.NativeFieldType(), 'N');
  EXPECT_EQ(fromFramework.Size(), 16);
  EXPECT_EQ(fromFramework.Precision(), 2);
  EXPECT_EQ(fromFramework.SourceIndex, 1);
  TFieldDef back;
  // The child def placed here beforehand shows that AssignTo clears ChildDefs.
  back.ChildDefs.emplace_back();
  fromFramework.AssignTo(back);
  EXPECT_EQ(back.Name, "AMOUNT");
  EXPECT_EQ(back.DataType, ftCurrency);
  EXPECT_TRUE(back.ChildDefs.empty());
}
