// Compiling text: tokens, token checks, tree shape and precedence, argument checks with
// overloads, and every compile error.
#include <gtest/gtest.h>

#include "test_parser.h"

namespace {

// A parser with float variables A, B, C, a boolean X and fixed-width texts S, T, U.
class CompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parser.BindFloatVariable("A", &a);
    parser.BindFloatVariable("B", &b);
    parser.BindFloatVariable("C", &c);
    parser.BindBooleanVariable("X", &x);
    parser.BindStringVariable("S", &s, 3);
    parser.BindStringVariable("T", &t, 3);
    parser.BindStringVariable("U", &u, 3);
  }

  std::vector<std::string> TokenNames(const std::string& text, bool check = false) {
    auto tokens = parser.Tokenize(text);
    if (check) parser.CheckTokens(*tokens);
    std::vector<std::string> names;
    for (int32_t i = 0; i < tokens->Count(); ++i) names.push_back(tokens->Items(i)->Name());
    return names;
  }

  double Evaluate(const std::string& text) {
    parser.Compile(text);
    parser.Run();
    return parser.ResultDouble();
  }

  std::string EvaluateText(const std::string& text) {
    parser.Compile(text);
    parser.Run();
    return parser.ResultText();
  }

  std::string CompileError(const std::string& text) {
    return ErrorOf<EParserException>([&] { parser.Compile(text); });
  }

  TTestParser parser;
  double a = 10, b = 3, c = 2;
  uint8_t x = 1;
  const char* s = "abc";
  const char* t = "def";
  const char* u = "ghi";
};

using V = std::vector<std::string>;

TEST_F(CompileTest, BlanksBetweenTokensDoNotMatter) {
  EXPECT_EQ(TokenNames("  SUM( 1.5 , 10,2 )  "), (V{"sum", "(", "1.5", ",", "10", ",", "2", ")"}));
  EXPECT_EQ(TokenNames("SUM(1.5,10,2)"), TokenNames("SUM ( 1.5,10 , 2 )"));
}

TEST_F(CompileTest, NumberTokens) {
  auto tokens = parser.Tokenize("$1F $abc 12 .5 1. 1.5e-3 'a b' \"c'\"");
  ASSERT_EQ(tokens->Count(), 8);
  EXPECT_EQ(tokens->Items(0)->Name(), "31");
  EXPECT_EQ(dynamic_cast<TIntegerConstant*>(tokens->Items(0))->IntegerValue(), 31);
  EXPECT_EQ(dynamic_cast<TIntegerConstant*>(tokens->Items(1))->IntegerValue(), 2748);
  EXPECT_EQ(dynamic_cast<TIntegerConstant*>(tokens->Items(2))->IntegerValue(), 12);
  EXPECT_DOUBLE_EQ(dynamic_cast<TFloatConstant*>(tokens->Items(3))->FloatValue(), 0.5);
  EXPECT_DOUBLE_EQ(dynamic_cast<TFloatConstant*>(tokens->Items(4))->FloatValue(), 1.0);
  EXPECT_DOUBLE_EQ(dynamic_cast<TFloatConstant*>(tokens->Items(5))->FloatValue(), 0.0015);
  EXPECT_EQ(tokens->Items(6)->TextValue(), "a b");
  EXPECT_EQ(tokens->Items(7)->TextValue(), "c'");
  EXPECT_EQ(dynamic_cast<TIntegerConstant*>(parser.Tokenize("$FFFFFFFF")->Items(0))->IntegerValue(), -1);
}

TEST_F(CompileTest, NumbersThatDoNotConvertRaiseTheConversionError) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1e5", "'1e5' is not a valid integer value"},
      {"1.e", "'1.e' is not a valid floating point value"},
      {"2147483648", "'2147483648' is not a valid integer value"},
      {"$100000000", "'$100000000' is not a valid integer value"},
      {"$1.5", "'$1.5' is not a valid integer value"},
      {".", "'.' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf<EConvertError>([&] { parser.Compile(c.text); }), c.message) << c.text;
  }
}

TEST_F(CompileTest, NamesAndOperatorCharactersGoToBindUnknownName) {
  std::vector<std::string> seen;
  parser.OnUnknownName = [&](const std::string& name) { seen.push_back(name); };
  for (const char* text : {"FIELD_1", "$g", "<=", "=<", "<>", "><", "!=", ":=", "&&", "||", "&", "<",
                           "!", "%"}) {
    EXPECT_EQ(CompileError(text), std::string("Unknown variable '") + text + "' found.");
  }
  EXPECT_EQ(seen, (V{"FIELD_1", "$g", "<=", "=<", "<>", "><", "!=", ":=", "&&", "||", "&", "<",
                     "!", "%"}));
  // A name the subclass defines when asked is found on the second look.
  parser.OnUnknownName = [&](const std::string& name) { parser.BindFloatVariable(name, &a); };
  EXPECT_DOUBLE_EQ(Evaluate("Q_1 + q_1"), 20.0);
  EXPECT_EQ(parser.UnknownNameCalls, 15);  // bound once, found the second time
}

TEST_F(CompileTest, DoublePlusIsOneTokenOnlyWhenSuchAWordExists) {
  EXPECT_EQ(TokenNames("++A"), (V{"+", "+", "a"}));
  parser.Define(std::make_unique<TFunction>("++", "F", vkFloat, testwords::Negate, 5));
  EXPECT_EQ(TokenNames("++A"), (V{"++", "a"}));
  EXPECT_EQ(TokenNames("A+"), (V{"a", "+"}));
}

TEST_F(CompileTest, DBaseWordsBetweenDotsDollarAndCallsWithoutArguments) {
  parser.Define(std::make_unique<TFunction>("and", "BB", vkBoolean, testwords::Not, 70));
  parser.Define(std::make_unique<TFunction>("$", "SS", vkBoolean, testwords::Equal, 60));
  parser.Define(std::make_unique<TFunction>("ZERO", "", "", 0, vkFloat, testwords::Sum));
  // Operators and logical constants between dots, also right after a number.
  EXPECT_EQ(TokenNames("X.AND..not.X"), (V{"x", "and", "not", "x"}));
  EXPECT_EQ(TokenNames("1.AND.2.5 .5"), (V{"1", "and", "2.5", ".5"}));
  auto logicals = parser.Tokenize(".T. .f. .Y. .n.");
  ASSERT_EQ(logicals->Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(dynamic_cast<TBooleanConstant*>(logicals->Items(i))->BooleanValue(), i % 2 == 0 ? 1 : 0);
  }
  // After an operand '$' is the operator; where an operand is expected it starts a hex number.
  EXPECT_EQ(TokenNames("S$T"), (V{"s", "$", "t"}));
  EXPECT_EQ(TokenNames("(S) $ T"), (V{"(", "s", ")", "$", "t"}));
  EXPECT_EQ(TokenNames("$1F + SUM($a)"), (V{"31", "+", "sum", "(", "10", ")"}));
  // A function's brackets may be empty.
  EXPECT_DOUBLE_EQ(Evaluate("ZERO()+A"), 10);
}

TEST_F(CompileTest, TokenChecksRaiseTheirMessages) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"(A", "Unequal brackets"},
      {"A B", "Missing operator between 'a' and 'b'"},
      {"1ABC", "Missing operator between '1' and 'abc'"},
      {"'Hi' S", "Missing operator between ''hi'' and 's'"},
      {")+(", "Empty brackets ()"},
      {"A+()", "Empty brackets ()"},
      {"UPPER()", "Function or operand has too few arguments"},
      {"(A)(B)", "Missing operator between )("},
      {"(A)B", "Missing operator between ) and constant/variable"},
      {"A(B)", "Missing operator between constant/variable and ("},
  };
  parser.BindFloatVariable("ABC", &a);
  for (const auto& c : cases) EXPECT_EQ(CompileError(c.text), c.message) << c.text;
}

TEST_F(CompileTest, SignRunsCollapseOntoTheirFirstToken) {
  // With the unary word "-@", a minus where an operand is expected becomes it.
  EXPECT_EQ(TokenNames("-A", true), (V{"-@", "a"}));
  EXPECT_EQ(TokenNames("A*-B", true), (V{"a", "*", "-@", "b"}));
  EXPECT_EQ(TokenNames("A- -B", true), (V{"a", "-", "-@", "b"}));
  EXPECT_EQ(TokenNames("SUM(-A,(-B))", true),
            (V{"sum", "(", "-@", "a", ",", "(", "-@", "b", ")", ")"}));
  EXPECT_DOUBLE_EQ(Evaluate("A*-B"), -30.0);
  EXPECT_DOUBLE_EQ(Evaluate("-(A-B)"), -7.0);
  // Without "+@", a run of two plus signs leaves one "+" with a single operand.
  EXPECT_EQ(TokenNames("++A", true), (V{"+", "a"}));
  EXPECT_EQ(CompileError("++A"), "Function or operand has too few arguments");
}

TEST_F(CompileTest, EvenRunsOfNotVanishAndOddRunsLeaveOne) {
  EXPECT_EQ(TokenNames("not not X", true), (V{"x"}));
  EXPECT_EQ(TokenNames("NOT Not not X", true), (V{"not", "x"}));
  EXPECT_EQ(TokenNames("(not not X)", true), (V{"(", "x", ")"}));
  x = 0;
  parser.Compile("not not not X");
  parser.Run();
  EXPECT_EQ(parser.ResultBuffer()[0], 1);
  EXPECT_EQ(CompileError("not not"), "Operand/function missing");
}

TEST_F(CompileTest, PowerOfAnIntegerConstantUsesTheIntegerPowerWord) {
  EXPECT_EQ(TokenNames("A^2", true), (V{"a", "^@", "2"}));
  EXPECT_EQ(TokenNames("A^2.0", true), (V{"a", "^", "2.0"}));
  EXPECT_DOUBLE_EQ(Evaluate("A^2"), 100.0);
  EXPECT_DOUBLE_EQ(Evaluate("A^0.5*A^0.5"), 10.0);
}

TEST_F(CompileTest, PrecedenceAndGrouping) {
  struct {
    const char* text;
    double value;
  } cases[] = {
      {"A-B-C", 5},          // equal precedence groups from the left
      {"A+B*C", 16},         // lower number binds tighter
      {"A*B+C", 32},
      {"(A+B)*C", 26},
      {"A-(B-C)", 9},
      {"(((A)))", 10},       // brackets around the whole text
      {"A*B^C", 90},
      {"-A+B", -7},          // prefix operator takes the right part
      {"SUM(A,B)*C", 26},    // a call ends at the first operator after it
      {"SUM(A,B,C,A,B,C)", 30},
      {"SUM(A+B*C)", 16},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(Evaluate(c.text), c.value) << c.text;
  }
  parser.Compile("LEN S");  // a single token after a function is its argument
  parser.Run();
  EXPECT_EQ(parser.ResultInt32(), 3);
}

TEST_F(CompileTest, TreeErrors) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"A,B", "Operand/function missing"},
      {"SUM(A,B,C,A,B,C,A)", "Function or operand has too many arguments"},
      {"SUM(A,,B)", "Empty argument"},
      {"SUM(,A)", "Empty argument"},
      {"SUM(A,)", "Empty argument"},
      {"A)+(B", "Operand/function missing"},  // brackets balance in total only
      // Two complete operands side by side are not silently reduced to one.
      {"UPPER(S) UPPER(T)", "Missing operator between ')' and 'upper'"},
      {"S UPPER(T)", "Missing operator between 's' and 'upper'"},
      {"LEN S LEN T", "Missing operator between 's' and 'len'"},
      {"SUM(A,B,C,A,B,C) ) + (A", "Function or operand has too many arguments"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompileError(c.text), c.message) << c.text;
}

TEST_F(CompileTest, ArgumentChecksTryOverloadsInListOrder) {
  // "+" for floats comes first in the list; two texts switch the node to the text "+".
  EXPECT_EQ(EvaluateText("'ab'+'cd'"), "abcd");
  EXPECT_EQ(parser.CompiledKind(), vkString);
  EXPECT_DOUBLE_EQ(Evaluate("A+B"), 13);
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1.5+'a'", "Argument type mismatch"},
      {"S+A", "Argument type mismatch"},
      {"LEN(S)+A", "Argument type mismatch"},  // LEN gives an integer; "+" has no such form
      {"UPPER(A)", "Argument type mismatch"},
      {"UPPER(UPPER(A))", "Argument type mismatch"},
      {"S+", "Function or operand has too few arguments"},
      {"REPEAT(S)", "Function or operand has too few arguments"},
      {"REPEAT(A)", "Function or operand has too few arguments"},
      {"UPPER", "Function or operand has too few arguments"},
      {"UPPER(S,T)", "Function or operand has too many arguments"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompileError(c.text), c.message) << c.text;
}

TEST_F(CompileTest, AFailedCompileLeavesNothingCompiled) {
  parser.Compile("UPPER('x')+S");
  ASSERT_NE(parser.ProgramHead(), nullptr);
  EXPECT_NE(CompileError("UPPER('x')+"), "<no error>");
  EXPECT_EQ(parser.ProgramHead(), nullptr);
  EXPECT_EQ(parser.ConstantCount(), 0);
  EXPECT_EQ(parser.CompiledKind(), vkUnknown);
  EXPECT_EQ(EvaluateText("S+T"), "abcdef");  // and the parser goes on working
}

TEST_F(CompileTest, EmptyTextCompilesNothingAndBlankTextIsAnError) {
  parser.Compile("");
  EXPECT_EQ(parser.ProgramHead(), nullptr);
  parser.Run();  // harmless
  EXPECT_EQ(CompileError(" \t "), "Operand/function missing");
}

}  // namespace
