// Words, value kinds, the growable buffer and the copy evaluators.
#include <gtest/gtest.h>

#include "expr/dbf_prsdef.h"
#include "expr/dbf_prsstr.h"
#include "test_parser.h"

namespace {

// A quote is stripped only as a matching pair at both ends: mixed or unclosed quotes stay as
// written, a lone quote gives "". The value address holds the same text with a zero after it.
TEST(StringConstant, StripsOnlyAMatchingPairOfQuotes) {
  struct {
    const char* written;
    const char* text;
  } cases[] = {
      {"'abc'", "abc"},  {"\"abc\"", "abc"}, {"\"x'", "\"x'"}, {"'", ""},
      {"''", ""},        {"\"\"", ""},       {"'abc", "'abc"}, {"", ""},
      {"abc", "abc"},
  };
  for (const auto& c : cases) {
    TStringConstant constant(c.written);
    EXPECT_EQ(constant.TextValue(), c.text) << c.written;
    EXPECT_STREQ(reinterpret_cast<const char*>(constant.ValueAddress()), c.text) << c.written;
  }
}

// An integer constant is named by its decimal form. A float constant parses its second argument
// and treats an empty text as 0.0. Malformed or overflowing text throws EConvertError with the
// text quoted, and underflow gives 0.
TEST(Constants, NamesKindsAndValues) {
  TIntegerConstant minusTwelve(-12);
  EXPECT_EQ(minusTwelve.Name(), "-12");
  EXPECT_EQ(minusTwelve.ValueKind(), vkInteger);

  TFloatConstant parsed("1.5e-3", "1.5e-3");
  EXPECT_DOUBLE_EQ(parsed.FloatValue(), 0.0015);
  EXPECT_EQ(TFloatConstant("x", "").FloatValue(), 0.0);
  EXPECT_EQ(ErrorOf<EConvertError>([] { TFloatConstant("1.e", "1.e"); }),
            "'1.e' is not a valid floating point value");
  EXPECT_EQ(ErrorOf<EConvertError>([] { TFloatConstant("1e999", "1e999"); }),
            "'1e999' is not a valid floating point value");
  EXPECT_EQ(TFloatConstant("1e-999", "1e-999").FloatValue(), 0.0);

  EXPECT_TRUE(IsPlainValue(&minusTwelve));
  EXPECT_TRUE(IsPlainValue(&parsed));
}

// A bracket is not callable and has string width -1. The function's name is stored in lower case,
// and a required count of -1 takes all three argument letters. The operator form takes its letter
// count as the required count and keeps its precedence. Seven argument letters are refused in both
// forms.
TEST(Words, BaseBehaviourAndFunctionForms) {
  TLeftBracket bracket("(");
  EXPECT_EQ(bracket.ValueKind(), vkLeftBracket);
  EXPECT_FALSE(bracket.IsCallable());
  EXPECT_FALSE(IsPlainValue(&bracket));
  EXPECT_EQ(bracket.StringWidth(), -1);

  TFunction function("Str", "help", "FII", -1, vkString, nullptr);
  EXPECT_EQ(function.Name(), "str");
  EXPECT_EQ(function.RequiredArgCount(), 3);  // -1 means all
  EXPECT_EQ(function.MaxFunctionArg(), 3);
  EXPECT_EQ(function.Precedence(), 0);
  EXPECT_FALSE(function.WrittenAsOperator());
  EXPECT_TRUE(function.IsCallable());
  EXPECT_FALSE(IsPlainValue(&function));

  TFunction op("+", "FF", vkFloat, nullptr, 40);
  EXPECT_TRUE(op.WrittenAsOperator());
  EXPECT_EQ(op.RequiredArgCount(), 2);
  EXPECT_EQ(op.Precedence(), 40);

  EXPECT_EQ(ErrorOf<EParserException>([] { TFunction("F", "", "FFFFFFF", 1, vkFloat, nullptr); }),
            "Too many arguments");
  EXPECT_EQ(ErrorOf<EParserException>([] { TFunction("#", "IIIIIII", vkFloat, nullptr, 1); }),
            "Too many arguments");
}

TEST(Words, KindLetters) {
  // X maps to vkUnknown, and each other letter maps to a kind.
  const std::string letters = "BIJLFDSX";
  const TValueKind kinds[] = {vkBoolean, vkInteger, vkSmallInt, vkLargeInt,
                              vkFloat,   vkDateTime, vkString,  vkUnknown};
  for (size_t i = 0; i < letters.size(); ++i) EXPECT_EQ(KindOfLetter(letters[i]), kinds[i]);
}

// A 3-wide variable reads "abc" and copies with CopyFixedText. Width -1 reads up to the zero
// terminator with CopyTextVariable, and a null source reads as "". A small-integer variable's
// value address is the bound int16 itself.
TEST(Variables, ReadTheirOwnersStorage) {
  const char* source = "abcdef";
  TStringVariable fixed("Name", &source, 3);
  EXPECT_EQ(fixed.TextValue(), "abc");
  EXPECT_EQ(fixed.Evaluator(), CopyFixedText);
  EXPECT_TRUE(fixed.VariesAtRunTime());
  TStringVariable open("Name", &source, -1);
  EXPECT_EQ(open.TextValue(), "abcdef");
  EXPECT_EQ(open.Evaluator(), CopyTextVariable);
  source = nullptr;
  EXPECT_EQ(open.TextValue(), "");

  int16_t small = 7;
  TSmallIntVariable variable("s", &small);
  EXPECT_EQ(variable.ValueAddress(), reinterpret_cast<uint8_t*>(&small));
  EXPECT_EQ(variable.ValueKind(), vkSmallInt);
  EXPECT_TRUE(IsPlainValue(&variable));
}

// A buffer of its own, described the way nodes describe argument buffers.
struct TBuffer {
  // Starts with 32 zeroed bytes, nothing written yet.
  TBuffer() : Storage(32), Start(Storage.data()), Position(Start), Capacity(32) {}
  // The handle holds the addresses of all four members, so growing through it updates Start,
  // Position and Capacity in this struct.
  TDynamicType Handle() { return TDynamicType(&Start, &Position, &Capacity, &Storage); }
  std::vector<uint8_t> Storage;
  uint8_t* Start;
  uint8_t* Position;
  int32_t Capacity;
};

// With 30 of 32 bytes used, room for 2 fits exactly. Room for 5 needs 35, which grows the buffer
// to 64, keeps the 32 old bytes and the offset of 30, and leaves Start at the storage's new data.
TEST(DynamicType, GrowsInStepsOf32KeepingBytesAndOffset) {
  TBuffer buffer;
  for (int i = 0; i < 32; ++i) buffer.Storage[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  buffer.Position = buffer.Start + 30;
  TDynamicType handle = buffer.Handle();
  handle.EnsureRoom(2);  // exactly the free room: no growth
  EXPECT_EQ(buffer.Capacity, 32);
  handle.EnsureRoom(5);
  EXPECT_EQ(buffer.Capacity, 64);
  EXPECT_EQ(buffer.Start, buffer.Storage.data());
  EXPECT_EQ(buffer.Position, buffer.Start + 30);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(buffer.Start[i], i);
}

// Each append leaves a zero after the text, so the buffer reads as "hello world", while the
// position stops before that zero at 11. Twenty 100-byte appends bring it to 2011, and the
// capacity stays a multiple of 32. Asking for kMaxCapacity more is refused.
TEST(DynamicType, AppendWritesAZeroAfterTheTextAndRefusesHugeValues) {
  TBuffer buffer;
  TDynamicType handle = buffer.Handle();
  handle.AppendBytes("hello ", 6);
  handle.AppendBytes("world", 5);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer.Start), "hello world");
  EXPECT_EQ(buffer.Position - buffer.Start, 11);

  const std::string big(100, 'x');
  for (int i = 0; i < 20; ++i) handle.AppendBytes(big.data(), 100);
  EXPECT_EQ(buffer.Position - buffer.Start, 2011);
  EXPECT_EQ(buffer.Capacity % 32, 0);
  EXPECT_EQ(ErrorOf<EParserException>([&] { handle.EnsureRoom(TDynamicType::kMaxCapacity); }),
            "Expression value too long");
  EXPECT_EQ(buffer.Position - buffer.Start, 2011);  // unchanged by the failure
}

}  // namespace
