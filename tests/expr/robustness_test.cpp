// Hostile expressions: deep nesting, long texts, huge results, and errors at every step.
#include <gtest/gtest.h>

#include "test_parser.h"

namespace {

// Returns part joined to itself times times, and an empty text when times is 0 or below.
std::string Repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

class RobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parser.BindFloatVariable("A", &a);
    parser.BindStringVariable("S", &s, 3);
  }
  // Gives the message only when Compile throws exactly EParserException. Any other outcome comes
  // back as a note, so it fails the equality checks.
  std::string CompileError(const std::string& text) {
    return ErrorOf<EParserException>([&] { parser.Compile(text); });
  }
  TTestParser parser;
  double a = 1;
  const char* s = "abc";
};

// A chain of 400 additions of A = 1 compiles and gives 401. Chains of 20000 additions, nested
// brackets, nested UPPER calls and prefix minus signs each stop with the nesting error, and after
// the error no program is left.
TEST_F(RobustnessTest, LongChainsCompileUpToTheNestingLimit) {
  parser.Compile("A" + Repeat("+A", 400));
  parser.Run();
  EXPECT_DOUBLE_EQ(parser.ResultDouble(), 401.0);
  EXPECT_EQ(CompileError("A" + Repeat("+A", 20000)), "Expression nested too deeply");
  EXPECT_EQ(CompileError(Repeat("A+(", 20000) + "A" + Repeat(")", 20000)),
            "Expression nested too deeply");
  EXPECT_EQ(CompileError(Repeat("UPPER(", 20000) + "S" + Repeat(")", 20000)),
            "Expression nested too deeply");
  EXPECT_EQ(CompileError(Repeat("-", 20000) + "A" + Repeat("*A", 20000)),
            "Expression nested too deeply");
  EXPECT_EQ(parser.ProgramHead(), nullptr);
}

TEST_F(RobustnessTest, BracketsNestUpToTheLimit) {
  // Brackets add no steps: 500 of them around A still compile to one step.
  parser.Compile(Repeat("(", 500) + "A" + Repeat(")", 500));
  EXPECT_EQ(parser.StepCount(), 1);
  parser.Compile(Repeat("(", 500) + "A" + Repeat(")", 500) + "+" + Repeat("(", 500) + "A" +
                 Repeat(")", 500));
  parser.Run();
  EXPECT_DOUBLE_EQ(parser.ResultDouble(), 2.0);
  EXPECT_EQ(CompileError(Repeat("(", 100000) + "A" + Repeat(")", 100000)),
            "Expression nested too deeply");
}

// A 1024-byte text repeated 1100 times is over the limit. The constant form fails while folding
// during Compile, and the form with a variable count fails only in Run. After that failure the
// program is still compiled, and N = 2 gives two copies of "abc" followed by the kilobyte.
TEST_F(RobustnessTest, ResultsBeyondTheBufferLimitAreAnErrorNotACrash) {
  const std::string kilobyte(1024, 'k');
  EXPECT_EQ(CompileError("REPEAT('" + kilobyte + "',1100)"), "Expression value too long");
  int32_t times = 1100;
  parser.BindIntegerVariable("N", &times);
  parser.Compile("REPEAT(S+'" + kilobyte + "',N)");
  EXPECT_EQ(ErrorOf<EParserException>([&] { parser.Run(); }), "Expression value too long");
  times = 2;
  parser.Run();  // the program survives a failed run
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parser.ResultBuffer())), "abc" + kilobyte + "abc" + kilobyte);
}

TEST_F(RobustnessTest, EveryKindOfFailureLeavesTheParserEmptyAndReusable) {
  const char* failing[] = {
      "Q",                  // unknown name
      "1e5",                // conversion
      "(A",                 // brackets
      "A A",                // token check
      "A,A",                // tree
      "SUM(A,)",            // empty argument
      "UPPER(A)",           // argument check
      "REPEAT('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx',40000)",  // folding
  };
  // Each text fails at a different compile stage, as noted beside it. Three rounds show that no
  // failure leaves a program or constants behind, and a valid compile still works afterwards.
  for (int round = 0; round < 3; ++round) {
    for (const char* text : failing) {
      EXPECT_THROW(parser.Compile(text), Exception) << text;
      EXPECT_EQ(parser.ProgramHead(), nullptr) << text;
      EXPECT_EQ(parser.ConstantCount(), 0) << text;
    }
  }
  parser.Compile("S+'!'");
  parser.Run();
  EXPECT_STREQ(reinterpret_cast<const char*>(parser.ResultBuffer()), "abc!");
}

// Texts with zero bytes are built with an explicit length so the zeros reach the parser. The test
// passes as long as every compile and run either succeeds or throws an Exception.
TEST_F(RobustnessTest, ArbitraryBytesNeverEscapeAsAnythingButErrors) {
  const std::string texts[] = {
      std::string("\0\0\0", 3), std::string("'a\0b'+S", 7), "\xff\xfe", "'", "\"", "$", ".",
      "e", "1.5e", "$$$$", "((((", "))))", ")(", ",,,", "+-+-+-A", "not", "^2", "A^", "'''''",
      "S+'", "SUM(((A)),((A)))", "A\t+\nA", "\x01""A\x01",
  };
  for (const std::string& text : texts) {
    try {
      parser.Compile(text);
      parser.Run();
    } catch (const Exception&) {
    }
  }
  SUCCEED();
}

}  // namespace
