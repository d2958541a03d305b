// The compiled program: folding of constant parts, buffers shared by concatenated texts,
// running, the result kind, and replacing or removing words.
#include <gtest/gtest.h>

#include "test_parser.h"

namespace {

// Binds one float (A = 2) and four text variables by address: S, T and U are 3 wide and W is 10
// wide. W points at 14 characters, so only its first 10 are read.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parser.BindFloatVariable("A", &a);
    parser.BindStringVariable("S", &s, 3);
    parser.BindStringVariable("T", &t, 3);
    parser.BindStringVariable("U", &u, 3);
    parser.BindStringVariable("W", &w, 10);
  }

  // Reads the result buffer as a zero-terminated text, which is only meaningful after a Run of a
  // text-kind program.
  std::string Text() { return parser.ResultText(); }

  TTestParser parser;
  double a = 2;
  const char* s = "abc";
  const char* t = "def";
  const char* u = "ghi";
  const char* w = "0123456789tail";
};

// A lone constant compiles to a single step that copies its text into the result.
TEST_F(ProgramTest, ALoneTextConstantIsOneCopyStep) {
  parser.Compile("'hello'");
  ASSERT_EQ(parser.StepCount(), 1);
  EXPECT_EQ(parser.ProgramHead()->Evaluator, CopyTextConstant);
  EXPECT_EQ(parser.CompiledKind(), vkString);
  parser.Run();
  EXPECT_EQ(Text(), "hello");
}

// The text "+" is registered with no evaluator, so S+T+U becomes three copy steps that write into
// one buffer. Only the head starts the buffer and the other two append to it: "abc", "def", "ghi"
// give "abcdefghi". Variables are read through their pointers, so changing t needs no recompile.
TEST_F(ProgramTest, ConcatenatedTextsShareOneBufferAndOnlyTheFirstStepStartsIt) {
  parser.Compile("S+T+U");
  ASSERT_EQ(parser.StepCount(), 3);
  std::vector<bool> starts;
  for (TExprNode* node = parser.ProgramHead(); node != nullptr; node = node->Next) {
    starts.push_back(node->StartsBuffer);
    EXPECT_EQ(node->Result.BufferVar, parser.ProgramHead()->Result.BufferVar);
  }
  EXPECT_EQ(starts, (std::vector<bool>{true, false, false}));
  parser.Run();
  EXPECT_EQ(Text(), "abcdefghi");
  t = "XYZ";
  parser.Run();  // the start is reset on every run
  EXPECT_EQ(Text(), "abcXYZghi");
}

// Bound width 10 over a 14-character text gives LEN 10. The copy of W then gets 'x' appended and
// made upper-case, which gives "0123456789X".
TEST_F(ProgramTest, TextVariableArgumentIsCopiedAtItsFullWidth) {
  parser.Compile("LEN(W)");
  parser.Run();
  EXPECT_EQ(parser.ResultInt32(), 10);
  parser.Compile("UPPER(W+'x')");
  parser.Run();
  EXPECT_EQ(Text(), "0123456789X");
}

// Every argument of UPPER('abc') is constant, so compiling runs the step once and keeps only a
// copy of "ABC". With folding off, the Upper step stays and gives the same text at run time.
TEST_F(ProgramTest, ConstantPartsAreFoldedOnceUnlessFoldingIsOff) {
  parser.Compile("UPPER('abc')");
  ASSERT_EQ(parser.StepCount(), 1);
  EXPECT_EQ(parser.ProgramHead()->Evaluator, CopyTextConstant);
  parser.Run();
  EXPECT_EQ(Text(), "ABC");

  parser.SetFoldingEnabled(false);
  parser.Compile("UPPER('abc')");
  ASSERT_EQ(parser.StepCount(), 1);
  EXPECT_EQ(parser.ProgramHead()->Evaluator, testwords::Upper);
  parser.Run();
  EXPECT_EQ(Text(), "ABC");
}

// The product 6.0 is folded while the addition, which reads A, stays as a step: 6.0 + 2 = 8.0. In
// the second text, 'x'+'y' and then UPPER fold into "XY", which leaves the copies of S, "XY" and
// T.
TEST_F(ProgramTest, FoldingWorksInsideExpressionsThatReadVariables) {
  parser.Compile("2.0*3.0+A");
  ASSERT_EQ(parser.StepCount(), 1);  // the product became a constant read in place
  EXPECT_EQ(parser.ProgramHead()->ArgCapacities[0], 0);
  parser.Run();
  EXPECT_DOUBLE_EQ(parser.ResultDouble(), 8.0);

  parser.Compile("S+UPPER('x'+'y')+T");
  parser.Run();
  EXPECT_EQ(Text(), "abcXYdef");
  EXPECT_EQ(parser.StepCount(), 3);
}

// 'a'='b' is false and not turns it into 1, folded into a boolean copy. REPEAT with count 0 folds
// into an empty text constant of string kind.
TEST_F(ProgramTest, FoldsBooleansAndEmptyTextsButNotOtherKinds) {
  parser.Compile("not ('a'='b')");
  EXPECT_EQ(parser.ProgramHead()->Evaluator, CopyBoolean);
  parser.Run();
  EXPECT_EQ(parser.ResultBuffer()[0], 1);

  parser.Compile("REPEAT('ab',0)");
  EXPECT_EQ(parser.ProgramHead()->Evaluator, CopyTextConstant);
  parser.Run();
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(parser.CompiledKind(), vkString);

  parser.Compile("LEN('abcd')");  // an integer result stays a step of its own
  EXPECT_EQ(parser.ProgramHead()->Evaluator, testwords::Length);
  parser.Run();
  EXPECT_EQ(parser.ResultInt32(), 4);
}

// The count stays at 3 over 50 compiles, so each Compile drops the constants of the program it
// replaces, and ClearProgram drops them all. The run gives "X"+"abc"+"y".
TEST_F(ProgramTest, ConstantsLiveAndDieWithTheirProgram) {
  for (int i = 0; i < 50; ++i) {
    parser.Compile("UPPER('x')+S+'y'");
    EXPECT_EQ(parser.ConstantCount(), 3);  // 'x', 'y' and the folded 'X'
  }
  parser.Run();
  EXPECT_EQ(Text(), "Xabcy");
  parser.ClearProgram();
  EXPECT_EQ(parser.ConstantCount(), 0);
}

// With nothing compiled, the kind is unknown and ClearProgram can be called twice in a row.
TEST_F(ProgramTest, KindAndClearingWithNothingCompiled) {
  EXPECT_EQ(parser.CompiledKind(), vkUnknown);
  parser.ClearProgram();
  parser.ClearProgram();
  EXPECT_EQ(parser.CompiledKind(), vkUnknown);
  parser.Compile("A");
  EXPECT_EQ(parser.CompiledKind(), vkFloat);
  // A lone separator separates no operands: the compiler's missing-operand error, and nothing
  // stays compiled.
  for (const char* text : {",", "(,)", "((,))"}) {
    // Each failed compile also discards the A program compiled before it.
    EXPECT_EQ(ErrorOf<EParserException>([&] { parser.Compile(text); }), "Operand/function missing") << text;
    EXPECT_EQ(parser.ProgramHead(), nullptr);
    EXPECT_EQ(parser.CompiledKind(), vkUnknown);
  }
}

// The lower-case "s" finds the word S, which shows that names match regardless of case. While S+T
// is compiled, removal throws and the word count stays the same. After ClearProgram, the word is
// removed and S becomes an unknown variable.
TEST_F(ProgramTest, UndefiningIsRefusedWhileAProgramIsCompiled) {
  parser.Compile("S+T");
  const int32_t words = parser.Words().Count();
  EXPECT_EQ(ErrorOf<Exception>([&] { parser.ReplaceOrUndefine("s", nullptr); }),
            "Cannot undefine function/variable while expression present");
  EXPECT_EQ(parser.Words().Count(), words);
  parser.ClearProgram();
  parser.ReplaceOrUndefine("s", nullptr);
  EXPECT_EQ(parser.Words().Count(), words - 1);
  EXPECT_EQ(ErrorOf<EParserException>([&] { parser.Compile("S"); }), "Unknown variable 'S' found.");
}

// Binding "a" again replaces A in the compiled steps: 20 + 20 = 40. Replacing T by a 4-wide
// variable makes the next run read "XYZW" after "abc".
TEST_F(ProgramTest, RebindingAVariableRedirectsTheCompiledProgram) {
  parser.Compile("A+A");
  double other = 20;
  parser.BindFloatVariable("a", &other);
  parser.Run();
  EXPECT_DOUBLE_EQ(parser.ResultDouble(), 40.0);

  parser.Compile("S+T");
  const char* fresh = "XYZW";
  parser.ReplaceOrUndefine("t", std::make_unique<TStringVariable>("T", &fresh, 4));
  parser.Run();
  EXPECT_EQ(Text(), "abcXYZW");
}

TEST_F(ProgramTest, ReplacingWithAWordOfAnotherShapeIsRefused) {
  // A variable does not take a function's place: both stay, and a bracket after the name
  // tells them apart.
  parser.BindFloatVariable("UPPER", &a);
  // A bracket after the name selects the function, and a bare name selects the float variable: 2 +
  // 2 = 2 * a.
  parser.Compile("UPPER(S)");
  parser.Run();
  EXPECT_EQ(Text(), "ABC");
  parser.Compile("UPPER+UPPER");
  parser.Run();
  EXPECT_DOUBLE_EQ(parser.ResultDouble(), 2 * a);
  parser.ClearProgram();
  parser.ReplaceOrUndefine("UPPER", nullptr);  // the variable, in front of the function
  parser.Compile("UPPER(T)");
  parser.Run();
  EXPECT_EQ(Text(), "DEF");
  // Put in a function's place, a word must take as many arguments.
  EXPECT_EQ(ErrorOf<Exception>([&] {
              // The float variable takes no arguments while UPPER takes one, so it cannot take the
              // function's place.
              parser.ReplaceOrUndefine("UPPER", std::make_unique<TFloatVariable>("UPPER", &a));
            }),
            "Cannot replace variable/function MaxFunctionArg doesn't match");

  // While compiled, a variable the program reads cannot change its kind.
  parser.Compile("S+T");
  // S+T reads S, so rebinding S as a float is refused and the program still gives "abcdef".
  EXPECT_EQ(ErrorOf<Exception>([&] { parser.BindFloatVariable("S", &a); }),
            "Cannot replace variable/function of another kind while expression present");
  parser.Run();
  EXPECT_EQ(Text(), "abcdef");
  // One it does not read may.
  parser.BindFloatVariable("U", &a);
  parser.ClearProgram();
  // Once the program is cleared, S may become a float bound to a: 2 + 2 = 4.
  parser.BindFloatVariable("S", &a);
  parser.Compile("S+A");
  parser.Run();
  EXPECT_DOUBLE_EQ(parser.ResultDouble(), 4.0);
}

// Three characters repeated 100 times give 300 bytes and make the result buffer grow. A later
// one-copy run gives "abc" while the capacity stays the same, so the buffer never shrinks.
TEST_F(ProgramTest, ResultBufferGrowsForLongTextsAndKeepsItsSize) {
  int32_t times = 100;
  parser.BindIntegerVariable("N", &times);
  parser.Compile("REPEAT(S,N)");
  parser.Run();
  EXPECT_EQ(Text().size(), 300u);
  const int32_t capacity = parser.ResultCapacity();
  EXPECT_GE(capacity, 304);
  times = 1;
  parser.Run();
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(parser.ResultCapacity(), capacity);
}

}  // namespace
