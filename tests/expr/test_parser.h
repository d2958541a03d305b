// A parser with a small arithmetic and text vocabulary, for testing the compiler on its own.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "expr/dbf_prscore.h"
#include "platform/system/exceptions.h"

namespace testwords {

inline void WriteDouble(TExprNode* node, double value) { node->Result.WriteAtPosition(&value, 8); }

inline void Add(TExprNode* n) { WriteDouble(n, ArgDouble(n, 0) + ArgDouble(n, 1)); }
inline void Subtract(TExprNode* n) { WriteDouble(n, ArgDouble(n, 0) - ArgDouble(n, 1)); }
inline void Multiply(TExprNode* n) { WriteDouble(n, ArgDouble(n, 0) * ArgDouble(n, 1)); }
inline void Power(TExprNode* n) { WriteDouble(n, std::pow(ArgDouble(n, 0), ArgDouble(n, 1))); }
inline void PowerInt(TExprNode* n) { WriteDouble(n, std::pow(ArgDouble(n, 0), ArgInt32(n, 1))); }
inline void Negate(TExprNode* n) { WriteDouble(n, -ArgDouble(n, 0)); }
inline void Not(TExprNode* n) {
  uint8_t value = n->ArgValues[0] != nullptr && n->ArgValues[0][0] == 0 ? 1 : 0;
  n->Result.WriteAtPosition(&value, 1);
}
inline void Equal(TExprNode* n) {
  int32_t a = 0;
  int32_t b = 0;
  const char* x = ArgText(n, 0, a);
  const char* y = ArgText(n, 1, b);
  uint8_t value = a == b && std::memcmp(x, y, static_cast<size_t>(a)) == 0 ? 1 : 0;
  n->Result.WriteAtPosition(&value, 1);
}
inline void Upper(TExprNode* n) {
  int32_t length = 0;
  const char* text = ArgText(n, 0, length);
  std::string upper(text, static_cast<size_t>(length));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  n->Result.AppendBytes(upper.data(), length);
}
inline void Length(TExprNode* n) {
  int32_t length = 0;
  ArgText(n, 0, length);
  n->Result.WriteAtPosition(&length, 4);
}
inline void Sum(TExprNode* n) {
  double sum = 0;
  for (int i = 0; i < kMaxArgs; ++i) sum += ArgDouble(n, i);
  WriteDouble(n, sum);
}
// Repeats its text argument as often as the integer argument says (to make long results).
inline void Repeat(TExprNode* n) {
  int32_t length = 0;
  const char* text = ArgText(n, 0, length);
  std::string copy(text, static_cast<size_t>(length));
  for (int32_t i = 0; i < ArgInt32(n, 1); ++i) n->Result.AppendBytes(copy.data(), length);
}

}  // namespace testwords

// Words: ( ) , ; "+" for two floats and for two texts (no evaluator); "-" "*" "^" for floats;
// "^@" float to an integer power; "-@" unary minus; "not" unary; "=" comparing texts;
// functions UPPER(S), LEN(S), SUM(FFFFFF, one required), REPEAT(SI).
// Names that are not words are passed to OnUnknownName when set.
class TTestParser : public TCustomExpressionParser {
 public:
  TTestParser() { RegisterWords(); }
  ~TTestParser() override { ClearProgram(); }

  using TCustomExpressionParser::BuildTree;
  using TCustomExpressionParser::CheckArgs;
  using TCustomExpressionParser::CheckTokens;
  using TCustomExpressionParser::Tokenize;

  void RegisterWords() override {
    MutableWords().SetAllowDuplicates(true);
    AddWord(std::make_unique<TLeftBracket>("("));
    AddWord(std::make_unique<TRightBracket>(")"));
    AddWord(std::make_unique<TComma>(std::string(1, ArgSeparator())));
    AddWord(std::make_unique<TFunction>("+", "SS", vkString, nullptr, 40));
    AddWord(std::make_unique<TFunction>("+", "FF", vkFloat, testwords::Add, 40));
    AddWord(std::make_unique<TFunction>("-", "FF", vkFloat, testwords::Subtract, 40));
    AddWord(std::make_unique<TFunction>("*", "FF", vkFloat, testwords::Multiply, 20));
    AddWord(std::make_unique<TFunction>("^", "FF", vkFloat, testwords::Power, 10));
    AddWord(std::make_unique<TFunction>("^@", "FI", vkFloat, testwords::PowerInt, 10));
    AddWord(std::make_unique<TFunction>("-@", "F", vkFloat, testwords::Negate, 5));
    AddWord(std::make_unique<TFunction>("not", "B", vkBoolean, testwords::Not, 50));
    AddWord(std::make_unique<TFunction>("=", "SS", vkBoolean, testwords::Equal, 60));
    AddWord(std::make_unique<TFunction>("UPPER", "", "S", 1, vkString, testwords::Upper));
    AddWord(std::make_unique<TFunction>("LEN", "", "S", 1, vkInteger, testwords::Length));
    AddWord(std::make_unique<TFunction>("SUM", "", "FFFFFF", 1, vkFloat, testwords::Sum));
    AddWord(std::make_unique<TFunction>("REPEAT", "", "SI", 2, vkString, testwords::Repeat));
  }

  void BindUnknownName(const std::string& name) override {
    ++UnknownNameCalls;
    if (OnUnknownName) OnUnknownName(name);
  }

  std::string ExpressionText() const override { return std::string(); }

  // Adds any word (for tests of the word list).
  void Define(std::unique_ptr<TExprWord> word) { AddWord(std::move(word)); }

  std::string ResultText() const { return reinterpret_cast<const char*>(ResultBuffer()); }
  double ResultDouble() const {
    double value = 0;
    std::memcpy(&value, ResultBuffer(), sizeof value);
    return value;
  }
  int32_t ResultInt32() const {
    int32_t value = 0;
    std::memcpy(&value, ResultBuffer(), sizeof value);
    return value;
  }
  // Number of steps of the compiled program.
  int StepCount() const {
    int steps = 0;
    for (TExprNode* node = ProgramHead(); node != nullptr; node = node->Next) ++steps;
    return steps;
  }

  int UnknownNameCalls = 0;
  std::function<void(const std::string&)> OnUnknownName;
};

// The message of the exception that `action` raises when it is exactly of class E; otherwise a
// note saying what happened instead.
template <class E, class F>
std::string ErrorOf(F&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    if (typeid(error) == typeid(E)) return error.what();
    return std::string("<other exception: ") + typeid(error).name() + ": " + error.what() + ">";
  }
  return "<no error>";
}
