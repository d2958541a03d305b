// Front half of the compiler: construction, Compile, tokenizing, token checks, tree building
// and argument checking with overload switching.
#include "expr/dbf_prscore.h"

#include <typeinfo>

#include "expr/dbf_prsstr.h"
#include "platform/system/exceptions.h"

namespace {

// Turns expression text into a tree of TExprNode. Compile trims and tokenizes the text, resolving
// each name against the sorted word list Words_; BindUnknownName and BindValueName may add words
// for names it lacks, and literal constants are kept in Constants_. CheckTokens then rewrites runs
// of signs and "not" and rejects operands that lack an operator between them. BuildTree splits the
// token list by precedence into nodes, and CheckArgs checks argument kinds and counts, switching a
// node to the next word of the same name when they do not fit. The tree goes to FoldConstants when
// folding is enabled and then to LinkProgram, and any exception clears the program before it
// passes on.
bool IsLeftBracket(const TExprWord* word) { return word->ValueKind() == vkLeftBracket; }
bool IsRightBracket(const TExprWord* word) { return word->ValueKind() == vkRightBracket; }
bool IsSeparator(const TExprWord* word) { return word->ValueKind() == vkComma; }
bool IsNamed(const TExprWord* word, const char* name) { return word->Name() == name; }
bool IsSign(const TExprWord* word) { return IsNamed(word, "-") || IsNamed(word, "+"); }
// Operator words that take two arguments; a sign right after one of them begins an operand, so it
// is unary.
bool IsBinaryOperator(const TExprWord* word) {
  return word->WrittenAsOperator() && word->MaxFunctionArg() == 2;
}

// Accepts null because callers pass the token before the first one.
bool IsFunctionForm(const TExprWord* word) {
  return word != nullptr && word->IsCallable() && !word->WrittenAsOperator();
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsNameStart(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(int c) { return IsNameStart(c) || IsDigit(c); }

// The character at p, or -1 beyond the end (which matches no character class).
int At(const std::string& text, size_t p) {
  return p < text.size() ? static_cast<unsigned char>(text[p]) : -1;
}

// The logical constant a dBase word between dots names (.T. .Y. true, .F. .N. false).
bool DottedLogical(const std::string& token, uint8_t& value) {
  // Only three characters: ".T." is a constant here, but ".TRUE." is not.
  if (token.size() != 3 || token[0] != '.' || token[2] != '.') return false;
  switch (token[1]) {
    case 'T': case 't': case 'Y': case 'y': value = 1; return true;
    case 'F': case 'f': case 'N': case 'n': value = 0; return true;
    default: return false;
  }
}

// Whether the first character after p that is not a blank is c.
bool NextCharIs(const std::string& text, size_t p, char c) {
  while (p < text.size() && text[p] == ' ') ++p;
  return p < text.size() && text[p] == c;
}

// Trims bytes of 32 or below, which covers the blank and every control character, from both ends
// of the half-open range [from, to).
std::string Trim(const std::string& text, size_t from, size_t to) {
  while (from < to && static_cast<unsigned char>(text[from]) <= 32) ++from;
  while (to > from && static_cast<unsigned char>(text[to - 1]) <= 32) --to;
  return text.substr(from, to - from);
}

[[noreturn]] void RaiseMissingOperator(const TExprWord* left, const TExprWord* right) {
  throw EParserException(std::string(PrsStr::MissingOperatorPrefix) + left->Name() +
                         PrsStr::MissingOperatorMiddle + right->Name() +
                         PrsStr::MissingOperatorSuffix);
}

// Values, brackets and any other word that is not a TFunction rank 0.
int32_t PrecedenceOf(const TExprWord* word) {
  const TFunction* function = dynamic_cast<const TFunction*>(word);
  return function != nullptr ? function->Precedence() : 0;
}

// Index of the first callable word at bracket depth 0 or less from index i, or the count.
int32_t NextOperatorIndex(const TExprCollection& tokens, int32_t i) {
  int32_t depth = 0;
  for (; i < tokens.Count(); ++i) {
    const TExprWord* word = tokens.Items(i);
    if (depth <= 0 && word->IsCallable()) return i;
    if (IsLeftBracket(word)) {
      ++depth;
    } else if (IsRightBracket(word)) {
      --depth;
    }
  }
  return tokens.Count();
}

// Removes brackets that enclose the whole list, as often as they do.
void StripOuterBrackets(TExprCollection& tokens) {
  const int32_t count = tokens.Count();
  if (count < 2 || !IsLeftBracket(tokens.Items(0))) return;
  // The match of each left bracket: where the depth counted from it first returns to 0.
  std::vector<int32_t> match(static_cast<size_t>(count), -1);
  std::vector<int32_t> open;
  for (int32_t i = 0; i < count; ++i) {
    const TExprWord* word = tokens.Items(i);
    if (IsLeftBracket(word)) {
      open.push_back(i);
    } else if (IsRightBracket(word) && !open.empty()) {
      match[static_cast<size_t>(open.back())] = i;
      open.pop_back();
    }
  }
  // Walks inward while the bracket at lo closes at hi. "((a+b))" gives lo 2, but for "(a)+(b)"
  // match[0] is 2, not 4, so nothing is stripped.
  int32_t lo = 0;
  int32_t hi = count - 1;
  while (lo < hi && IsLeftBracket(tokens.Items(lo)) && match[static_cast<size_t>(lo)] == hi) {
    ++lo;
    --hi;
  }
  if (lo == 0) return;
  // Deleting from the end first leaves the leading brackets at indices 0 to lo-1 for the second
  // loop.
  for (int32_t i = 0; i < lo; ++i) tokens.Delete(tokens.Count() - 1);
  for (int32_t i = 0; i < lo; ++i) tokens.Delete(0);
}

// The half-open range [from, to) as a new collection holding the same word pointers.
std::unique_ptr<TExprCollection> CopyTokens(const TExprCollection& tokens, int32_t from, int32_t to) {
  auto copy = std::make_unique<TExprCollection>(to - from);
  for (int32_t i = from; i < to; ++i) copy->Add(tokens.Items(i));
  return copy;
}

}  // namespace

// The result buffer starts as one block of ResultStorage_. LinkProgram receives the addresses of
// the buffer, capacity and position, so it can replace them.
TCustomExpressionParser::TCustomExpressionParser()
    : ResultStorage_(static_cast<size_t>(TDynamicType::kBlockSize)) {
  ResultBuffer_ = ResultStorage_.data();
  ResultPosition_ = ResultBuffer_;
  ResultCapacity_ = TDynamicType::kBlockSize;
}

TCustomExpressionParser::~TCustomExpressionParser() { ReleaseProgramNodes(); }

// Words_ takes the word only when AddSorted accepts it; when it does not, the unique_ptr destroys
// the word on return.
void TCustomExpressionParser::AddWord(std::unique_ptr<TExprWord> word) {
  if (Words_.AddSorted(word.get())) word.release();
}

// Null when no word has that name.
TExprWord* TCustomExpressionParser::WordNamed(const char* name) const {
  const int32_t index = Words_.IndexOfName(name);
  return index >= 0 ? Words_.Items(index) : nullptr;
}

// Binds nothing, so a function's name written without brackets stays the function.
bool TCustomExpressionParser::BindValueName(const std::string&) { return false; }

void TCustomExpressionParser::Compile(const std::string& text) {
  // The qualified call runs only the base ClearProgram, not the override of a derived parser.
  if (ProgramHead_ != nullptr || Constants_.Count() > 0) TCustomExpressionParser::ClearProgram();
  // Empty text leaves the parser empty, with no program.
  if (text.empty()) return;
  try {
    std::unique_ptr<TExprCollection> tokens = Tokenize(text);
    CheckTokens(*tokens);
    std::unique_ptr<TExprNode> tree = BuildTree(std::move(tokens));
    ProgramHead_ = nullptr;
    CheckArgs(tree.get());
    if (FoldingEnabled_) tree = FoldConstants(std::move(tree));
    // The width is measured after folding, on the tree that gets linked.
    ResultWidth_ = TextWidthOf(tree.get());
    // Each compile writes results from the start of the buffer.
    ResultPosition_ = ResultBuffer_;
    LinkProgram(std::move(tree), &ResultBuffer_, &ResultCapacity_, &ResultPosition_, &ResultStorage_);
  } catch (...) {
    // A failure at any stage leaves the parser empty, and the exception passes on unchanged.
    TCustomExpressionParser::ClearProgram();
    throw;
  }
}

// ---- tokenizing ----

void TCustomExpressionParser::ScanNumber(const std::string& text, size_t& p, bool hexAllowed,
                                         bool& isConstant) const {
  // Every token this scans becomes a constant.
  isConstant = true;
  while (IsDigit(At(text, p)) || (hexAllowed && IsHexDigit(At(text, p)))) ++p;
  // The decimal mark is taken only when it does not open a dotted word. With "." as the mark,
  // "1.OR.2" scans as 1, then .OR., then 2.
  if (At(text, p) == static_cast<unsigned char>(DecimalMark_) && DottedWordEnd(text, p) == p) {
    ++p;
    while (IsDigit(At(text, p))) ++p;
  }
  // Only a lowercase 'e' starts an exponent; in hex mode it has already been taken as a digit.
  if (At(text, p) == 'e') {
    ++p;
    if (At(text, p) == '+' || At(text, p) == '-') ++p;
    while (IsDigit(At(text, p))) ++p;
  }
}

// Returns the position just past the closing dot when the text at p is a dot, one or more letters
// and a dot, naming a logical constant or an operator word; otherwise it returns p, which means no
// dotted word.
size_t TCustomExpressionParser::DottedWordEnd(const std::string& text, size_t p) const {
  if (At(text, p) != '.') return p;
  size_t q = p + 1;
  while (IsLetter(At(text, q))) ++q;
  if (q == p + 1 || At(text, q) != '.') return p;
  uint8_t value = 0;
  if (DottedLogical(text.substr(p, q + 1 - p), value)) return q + 1;
  const TExprWord* word = WordNamed(text.substr(p + 1, q - p - 1).c_str());
  return word != nullptr && word->WrittenAsOperator() ? q + 1 : p;
}

// Moves p past one token and sets start to its first character. Leading blanks are skipped but the
// last character is kept, so p always moves when text remains.
void TCustomExpressionParser::ScanToken(const std::string& text, size_t& p, size_t& start,
                                        bool afterOperand, bool& isConstant) const {
  const size_t len = text.size();
  isConstant = false;
  while (p + 1 < len && text[p] == ' ') ++p;
  start = p;
  const int c = At(text, p);
  // dBase's logical operators and constants between dots: one token each.
  if (const size_t end = DottedWordEnd(text, p); end > p) {
    uint8_t value = 0;
    isConstant = DottedLogical(text.substr(p, end - p), value);
    p = end;
    return;
  }
  // After an operand a '$' is the operator of that name ("a" $ NAME), when there is one.
  if (c == '$' && afterOperand) {
    const TExprWord* word = WordNamed("$");
    if (word != nullptr && word->WrittenAsOperator()) {
      ++p;
      return;
    }
  }
  // A prefix with no hex digits after it starts a name-like token that is not a constant, made of
  // the prefix and the name characters that follow.
  if (c == static_cast<unsigned char>(HexPrefix_)) {
    ++p;
    const size_t digitsStart = p;
    ScanNumber(text, p, true, isConstant);
    if (p == digitsStart) {
      isConstant = false;
      while (IsNameChar(At(text, p))) ++p;
    }
    return;
  }
  // A number may begin with the decimal mark (".5"); dotted words were ruled out above.
  if (c == static_cast<unsigned char>(DecimalMark_)) {
    ScanNumber(text, p, false, isConstant);
    return;
  }
  switch (c) {
    // A string runs to the next quote of the same kind, with no escapes. An unclosed quote takes
    // the rest of the text.
    case '\'':
    case '"': {
      isConstant = true;
      const size_t close = text.find(static_cast<char>(c), p + 1);
      p = close == std::string::npos ? len : close + 1;
      return;
    }
    // "!=" and ":=" are single tokens; "!" and ":" alone are too.
    case '!':
    case ':':
      ++p;
      if (At(text, p) == '=') ++p;
      return;
    case '&':
    case '|':
      ++p;
      if (At(text, p) == c) ++p;
      return;
    // Any of <, > or = followed by <, = or > makes one two-character token, so "<>", ">=" and "=<"
    // are all single tokens.
    case '<':
    case '>':
    case '=':
      ++p;
      if (At(text, p) == '<' || At(text, p) == '=' || At(text, p) == '>') ++p;
      return;
    case '+':
    case '-':
      ++p;
      // "++" and "--" join only when such a word exists. Otherwise they are two signs, which
      // CheckTokens collapses.
      if (At(text, p) == c && WordNamed(c == '+' ? "++" : "--") != nullptr) ++p;
      return;
    default:
      break;
  }
  if (IsDigit(c)) {
    ScanNumber(text, p, false, isConstant);
  } else if (IsNameStart(c)) {
    ++p;
    while (IsNameChar(At(text, p))) ++p;
  } else {
    ++p;  // any other character, the separator included, is a token of its own
  }
}

std::unique_ptr<TExprCollection> TCustomExpressionParser::Tokenize(const std::string& source) {
  const std::string text = Trim(source, 0, source.size());
  auto tokens = std::make_unique<TExprCollection>(10);
  size_t p = 0;
  while (p < text.size()) {
    size_t start = p;
    bool isConstant = false;
    const TExprWord* last = tokens->Count() > 0 ? tokens->Items(tokens->Count() - 1) : nullptr;
    // Whether the last token was a plain value or a closing bracket; only then can "$" be an
    // operator.
    const bool afterOperand = last != nullptr && (IsPlainValue(last) || IsRightBracket(last));
    ScanToken(text, p, start, afterOperand, isConstant);
    const std::string token = Trim(text, start, p);
    if (isConstant && !token.empty()) {
      std::unique_ptr<TExprWord> constant;
      const char first = token[0];
      uint8_t logical = 0;
      if (DottedLogical(token, logical)) {
        constant = std::make_unique<TBooleanConstant>(token, logical);
      } else if (first == HexPrefix_) {
        constant = std::make_unique<TIntegerConstant>(HexTextToInteger(token.substr(1), token));
      } else if (first == '\'' || first == '"') {
        constant = std::make_unique<TStringConstant>(token);
      } else if (token.find(DecimalMark_) == std::string::npos) {
        constant = std::make_unique<TIntegerConstant>(TextToInteger(token));
      } else {
        std::string number = token;
        // The decimal mark is replaced by '.', so with "," as the mark "1,5" is read as 1.5.
        number[number.find(DecimalMark_)] = '.';
        constant = std::make_unique<TFloatConstant>(number, number);
      }
      // Constants_ keeps every literal, which is how Compile knows there is something to clear.
      Constants_.Add(constant.get());
      TExprWord* word = constant.release();
      tokens->Add(word);
    } else if (!token.empty()) {
      // A word between dots (.AND.) is the operator of the name inside them.
      const bool dotted = token.size() > 2 && token.front() == '.' && token.back() == '.';
      const std::string name = dotted ? token.substr(1, token.size() - 2) : token;
      // A name counts as called when the next character that is not a blank is "(".
      tokens->Add(ResolveName(name, NextCharIs(text, p, '(')));
    }
  }
  return tokens;
}

// When a name is unknown, BindUnknownName gets one chance to add a word for it; if it still has
// none, the name is an error.
TExprWord* TCustomExpressionParser::ResolveName(const std::string& name, bool called) {
  int32_t index = Words_.IndexOfName(name);
  if (index < 0) {
    BindUnknownName(name);
    index = Words_.IndexOfName(name);
    if (index < 0) {
      throw EParserException(std::string(PrsStr::UnknownVariablePrefix) + name +
                             PrsStr::UnknownVariableSuffix);
    }
  }
  // The words of one name stand together in Words; a function and a value may share a name.
  auto firstOfSort = [&](bool callable) -> TExprWord* {
    for (int32_t i = index; i < Words_.Count(); ++i) {
      TExprWord* word = Words_.Items(i);
      if (Words_.CompareKeys(word->Name().c_str(), name.c_str()) != 0) break;
      if (word->IsCallable() == callable) return word;
    }
    return nullptr;
  };
  TExprWord* first = Words_.Items(index);
  // When called, a function of that name is preferred; without one, the first word of the name is
  // used.
  if (called) {
    TExprWord* function = firstOfSort(true);
    return function != nullptr ? function : first;
  }
  if (TExprWord* value = firstOfSort(false)) return value;
  // A function's name with no bracket after it names a value of that name where there is one
  // (a field named DATE); otherwise it is the function, called without arguments.
  if (IsFunctionForm(first) && BindValueName(name)) {
    index = Words_.IndexOfName(name);
    if (TExprWord* value = index >= 0 ? firstOfSort(false) : nullptr) return value;
  }
  return first;
}

// ---- token checks ----

void TCustomExpressionParser::CheckTokens(TExprCollection& tokens) {
  // Only the total is checked, not the nesting; brackets nested beyond the depth limit could
  // never build a tree, so they are refused here before any work is spent on them.
  int32_t balance = 0;
  for (int32_t i = 0; i < tokens.Count(); ++i) {
    if (IsLeftBracket(tokens.Items(i)) && ++balance > kMaxDepth) {
      throw EParserException(PrsStr::NestedTooDeeply);
    }
    if (IsRightBracket(tokens.Items(i))) --balance;
  }
  if (balance != 0) throw EParserException(PrsStr::UnequalBrackets);

  // Tokens before i are final; runs collapsed at i are skipped in the input.
  std::vector<TExprWord*> input;
  input.reserve(static_cast<size_t>(tokens.Count()));
  for (int32_t i = 0; i < tokens.Count(); ++i) input.push_back(tokens.Items(i));
  std::vector<TExprWord*> output;
  output.reserve(input.size());
  const size_t count = input.size();
  size_t i = 0;
  while (i < count) {
    TExprWord* token = input[i];
    TExprWord* previous = output.empty() ? nullptr : output.back();

    // Signs: a run of "+" and "-" where an operand is expected collapses onto its first token.
    if (IsSign(token) && (previous == nullptr || IsSeparator(previous) || IsLeftBracket(previous) ||
                          IsBinaryOperator(previous))) {
      int sign = IsNamed(token, "-") ? -1 : 1;
      size_t n = 1;
      while (i + n < count && IsSign(input[i + n]) &&
             (IsSeparator(input[i + n - 1]) || IsLeftBracket(input[i + n - 1]) ||
              IsBinaryOperator(input[i + n - 1]))) {
        if (IsNamed(input[i + n], "-")) sign = -sign;
        ++n;
      }
      i += n - 1;
      TExprWord* unary = WordNamed(sign < 0 ? "-@" : "+@");
      // When no unary word is registered, the sign token is kept as it is.
      if (unary != nullptr) token = unary;
      input[i] = token;
    }

    // Negation: an even run of "not" disappears, an odd run is one "not".
    if (IsNamed(token, "not") &&
        (previous == nullptr || IsLeftBracket(previous) || previous->WrittenAsOperator())) {
      int sign = -1;
      size_t n = 1;
      while (i + n < count && IsNamed(input[i + n], "not") &&
             (IsLeftBracket(input[i + n - 1]) || input[i + n - 1]->WrittenAsOperator())) {
        sign = -sign;
        ++n;
      }
      if (sign > 0) {
        i += n;
        // An even run at the very end leaves nothing to emit.
        if (i >= count) break;
        token = input[i];
      } else {
        i += n - 1;
        input[i] = token;
      }
    }

    // Missing operators.
    TExprWord* next = i + 1 < count ? input[i + 1] : nullptr;
    // Two values side by side, such as "a b", have no operator between them.
    if (next != nullptr && IsPlainValue(token) && IsPlainValue(next)) RaiseMissingOperator(token, next);
    // A function's brackets may be empty: RECNO() is a call without arguments.
    if (IsLeftBracket(token) &&
        (next == nullptr || (IsRightBracket(next) && !IsFunctionForm(previous)))) {
      throw EParserException(PrsStr::EmptyBrackets);
    }
    if (IsRightBracket(token) && next != nullptr && IsLeftBracket(next)) {
      throw EParserException(PrsStr::MissingOperatorBrackets);
    }
    if (IsRightBracket(token) && next != nullptr && IsPlainValue(next)) {
      throw EParserException(PrsStr::MissingOperatorAfterBracket);
    }
    if (IsLeftBracket(token) && previous != nullptr && IsPlainValue(previous)) {
      throw EParserException(PrsStr::MissingOperatorBeforeBracket);
    }

    // Integer power.
    if (IsNamed(token, "^") && next != nullptr && typeid(*next) == typeid(TIntegerConstant)) {
      TExprWord* power = WordNamed("^@");
      if (power != nullptr) token = power;
    }

    output.push_back(token);
    ++i;
  }

  while (tokens.Count() > 0) tokens.Delete(tokens.Count() - 1);
  for (TExprWord* token : output) tokens.Add(token);
}

// ---- tree building ----

std::unique_ptr<TExprNode> TCustomExpressionParser::BuildTree(std::unique_ptr<TExprCollection> tokens) {
  // Leaves count a height of 1. The level starts at 1 and goes up by one for each nested argument,
  // and both are bounded by kMaxDepth.
  int32_t height = 0;
  return BuildTreeAt(std::move(tokens), 1, height);
}

std::unique_ptr<TExprNode> TCustomExpressionParser::BuildTreeAt(
    std::unique_ptr<TExprCollection> tokens, int32_t level, int32_t& height) {
  if (level > kMaxDepth) throw EParserException(PrsStr::NestedTooDeeply);
  // Brackets around the whole list enclose it in every round below, so strip them once.
  StripOuterBrackets(*tokens);
  const int32_t count = tokens->Count();

  std::unique_ptr<TExprNode> previous;
  int32_t previousHeight = 0;
  int32_t start = 0;
  // Each round builds one operator node, and the node from the round before becomes its first
  // argument. Operators of equal precedence therefore group from the left: "a - b - c" becomes
  // -(-(a,b),c).
  for (;;) {
    auto node = std::make_unique<TExprNode>();
    int32_t slot = 0;
    int32_t nodeHeight = 1;
    if (previous) {
      node->ArgNodes[0] = std::move(previous);
      nodeHeight = previousHeight + 1;
      slot = 1;
    }
    auto addArgument = [&](int32_t from, int32_t to) {
      if (slot >= kMaxArgs) throw EParserException(PrsStr::TooManyArguments);
      if (from >= to) throw EParserException(PrsStr::EmptyArgument);
      int32_t argHeight = 0;
      node->ArgNodes[slot] = BuildTreeAt(CopyTokens(*tokens, from, to), level + 1, argHeight);
      ++slot;
      if (argHeight + 1 > nodeHeight) nodeHeight = argHeight + 1;
    };

    // A single token is a leaf. Value words give the address of their value and, for text
    // (StringWidth >= 0), the address of their width.
    if (count == 1 && slot == 0) {
      TExprWord* word = tokens->Items(0);
      // A separator alone ("," or "(,)") separates no operands.
      if (IsSeparator(word)) throw EParserException(PrsStr::OperandMissing);
      node->Word = word;
      node->Evaluator = word->Evaluator();
      if (IsPlainValue(word)) {
        node->ArgValues[0] = word->ValueAddress();
        if (word->StringWidth() >= 0) node->ArgValues[1] = word->WidthAddress();
      }
      height = 1;
      return node;
    }

    const int32_t k = NextOperatorIndex(*tokens, start);
    // No operator is left in the rest of the list.
    if (k == count) throw EParserException(PrsStr::OperandMissing);
    TExprWord* op = tokens->Items(k);
    node->Word = op;
    node->Evaluator = op->Evaluator();
    int32_t next = 0;
    if (!op->WrittenAsOperator()) {
      // A call after a complete operand, with no operator between them.
      if (slot > 0 || k > start) RaiseMissingOperator(tokens->Items(k - 1), op);
      if (k + 2 < count && IsLeftBracket(tokens->Items(k + 1)) &&
          IsRightBracket(tokens->Items(k + 2))) {
        next = k + 3;  // a call without arguments
      } else if (k + 1 < count && IsLeftBracket(tokens->Items(k + 1))) {
        int32_t depth = 0;
        int32_t argStart = k + 2;
        int32_t m = k + 1;
        for (; m < count; ++m) {
          const TExprWord* word = tokens->Items(m);
          if (IsLeftBracket(word)) {
            ++depth;
          } else if (IsRightBracket(word)) {
            if (--depth == 0) break;
          } else if (depth == 1 && IsSeparator(word)) {
            addArgument(argStart, m);
            argStart = m + 1;
          }
        }
        addArgument(argStart, m);
        next = m < count ? m + 1 : count;
      } else if (k + 1 < count) {
        addArgument(k + 1, k + 2);
        next = k + 2;
      } else {
        next = k + 1;
      }
    } else {
      // The left operand is the tokens before the operator. There are none for a prefix operator,
      // or when the node from the round before is the left operand.
      if (k > start) addArgument(start, k);
      next = k + 1;
    }

    // The right operand runs on over operators with a lower Precedence, which bind tighter. With *
    // below + and - equal to +, "a + b * c - d" gives +(a, b*c) first, and then -(that, d).
    int32_t j = NextOperatorIndex(*tokens, next);
    while (j < count && PrecedenceOf(tokens->Items(j)) < PrecedenceOf(op)) {
      j = NextOperatorIndex(*tokens, j + 1);
    }
    if (j > next) addArgument(next, j);
    if (nodeHeight > kMaxDepth) throw EParserException(PrsStr::NestedTooDeeply);

    start = j;
    if (j >= count) {
      height = nodeHeight;
      return node;
    }
    previous = std::move(node);
    previousHeight = nodeHeight;
  }
}

// ---- argument checks ----

void TCustomExpressionParser::CheckArgs(TExprNode* node) {
  enum class TArgError { None, Mismatch, TooFew, TooMany };
  TArgError error = TArgError::None;
  bool switched = false;
  // Checks the node against its current word. On any error it moves to the next word of the same
  // name in Words_ and tries again, until one fits or none follows. The error thrown is that of
  // the last word tried.
  do {
    error = TArgError::None;
    switched = false;
    TExprWord* word = node->Word;
    const std::string letters = word->ArgTypeLetters();
    const int32_t maxArgs = word->MaxFunctionArg();
    int32_t i = 0;
    // Each argument up to maxArgs is checked, its own subtree first, then its kind against this
    // word's letter. Arguments beyond maxArgs only count toward TooMany.
    while (i < maxArgs && i < kMaxArgs && node->ArgNodes[i] && error == TArgError::None) {
      CheckArgs(node->ArgNodes[i].get());
      // Positions past the end of ArgTypeLetters are checked with the letter '\0'.
      const char letter = static_cast<size_t>(i) < letters.size() ? letters[i] : '\0';
      if (!LetterAcceptsKind(letter, node->ArgNodes[i]->Word->ValueKind())) error = TArgError::Mismatch;
      ++i;
    }
    int32_t present = 0;
    for (const auto& argument : node->ArgNodes) {
      if (argument) ++present;
    }
    // Too few only when arguments are really missing; a mismatch stays a mismatch.
    if (present < word->RequiredArgCount()) error = TArgError::TooFew;
    // TooMany is checked last, so it replaces any error found before it.
    if (present > maxArgs) error = TArgError::TooMany;
    if (error != TArgError::None) {
      const int32_t index = Words_.FindItem(word);
      // Only the word that follows immediately is tried; repeating the loop moves through every
      // word of that name in order.
      if (index >= 0 && index + 1 < Words_.Count()) {
        TExprWord* following = Words_.Items(index + 1);
        if (Words_.CompareKeys(following->Name().c_str(), word->Name().c_str()) == 0) {
          node->Word = following;
          node->Evaluator = following->Evaluator();
          switched = true;
        }
      }
    }
  } while (error != TArgError::None && switched);

  switch (error) {
    case TArgError::TooFew: throw EParserException(PrsStr::TooFewArguments);
    case TArgError::Mismatch: throw EParserException(PrsStr::ArgumentTypeMismatch);
    case TArgError::TooMany: throw EParserException(PrsStr::TooManyArguments);
    case TArgError::None: break;
  }
}
