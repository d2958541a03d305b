// Words of expressions and what they evaluate into: value kinds, the evaluation node, the
// growable result buffer, the word classes, the evaluators that copy a plain value, and the
// token and word lists.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "expr/dbf_prssupp.h"

// Kind of an expression value or result (one byte). The numbers are stored in index headers.
enum TValueKind : uint8_t {
  vkBoolean = 0,       // 1 byte, 0 = false, non-zero = true
  vkInteger = 1,       // 32-bit signed integer
  vkSmallInt = 2,      // 16-bit signed integer
  vkLargeInt = 3,      // 64-bit signed integer
  vkFloat = 4,         // 64-bit IEEE double
  vkDateTime = 5,      // double: days since 30 December 1899, time of day as the fraction
  vkString = 6,        // 8-bit characters, followed by a zero byte in buffers
  vkLeftBracket = 7,   // tokens only
  vkRightBracket = 8,
  vkComma = 9,
  vkUnknown = 10,      // a word that has no value
};

// Kind named by one letter of a function signature: B I J L F D S; any other letter is
// vkUnknown.
TValueKind KindOfLetter(char letter);
// Whether an argument of that kind fits the signature letter: the kind the letter names, and
// for the letter N (any number) each of the integer kinds and vkFloat.
bool LetterAcceptsKind(char letter, TValueKind kind);

// Most arguments one node can take.
inline constexpr int kMaxArgs = 6;

struct TExprNode;
class TExprWord;

// An evaluator computes one node: it reads the node's arguments at ArgValues and writes its value
// through the node's Result.
using TExprEvaluator = void (*)(TExprNode* node);

// TDynamicType: a handle on a growable byte buffer that lives elsewhere.
//
// Refers to (not owned): the three variables that describe the buffer (start, write position,
// capacity) and the vector that holds its bytes. Because it holds the variables' addresses, a
// buffer moved by growing is seen at its new place by everyone who reads those variables.
// Must hold: *BufferVar == Storage->data(), *CapacityVar == Storage->size(), and *PositionVar
// lies inside the buffer. Text in a buffer is followed by a zero byte not counted in the position.
class TDynamicType {
 public:
  // Largest buffer an evaluation may need; more raises EParserException.
  static constexpr int32_t kMaxCapacity = 1 << 20;
  // Size of a new buffer and step of growth.
  static constexpr int32_t kBlockSize = 32;
  // From this capacity on a buffer grows by half its size at least.
  static constexpr int32_t kLargeCapacity = 4096;

  TDynamicType() = default;
  TDynamicType(uint8_t** bufferVar, uint8_t** positionVar, int32_t* capacityVar,
               std::vector<uint8_t>* storage)
      : BufferVar(bufferVar), PositionVar(positionVar), CapacityVar(capacityVar), Storage(storage) {}

  // Makes room for `extra` more bytes after the write position, growing the buffer in steps of
  // 32 bytes (by half its size once it is large); the bytes so far and the position's offset are
  // kept. On failure (too large, or
  // out of memory) the buffer is unchanged.
  void EnsureRoom(int64_t extra) {
    if ((*PositionVar - *BufferVar) + (extra > 0 ? extra : 0) > *CapacityVar) Grow(extra);
  }
  // Appends `count` bytes at the write position, advances it, and stores a zero byte after them
  // (not counted).
  void AppendBytes(const void* source, int64_t count) {
    if (count < 0) count = 0;
    EnsureRoom(count + 4);
    if (count > 0) std::memmove(*PositionVar, source, static_cast<size_t>(count));
    *PositionVar += count;
    **PositionVar = 0;
  }
  // Writes `count` bytes at the write position without moving it (zeros for no source).
  void WriteAtPosition(const void* source, int32_t count) {
    EnsureRoom(count);
    if (source != nullptr) {
      std::memmove(*PositionVar, source, static_cast<size_t>(count));
    } else {
      std::memset(*PositionVar, 0, static_cast<size_t>(count));
    }
  }

  uint8_t** BufferVar = nullptr;
  uint8_t** PositionVar = nullptr;
  int32_t* CapacityVar = nullptr;
  std::vector<uint8_t>* Storage = nullptr;

 private:
  void Grow(int64_t extra);
};

// TExprNode: one node of an expression tree and, after linking, one step of a compiled program.
//
// Owns: its sub-nodes while it is part of a tree (ArgNodes), the buffers allocated for its
// computed arguments (ArgBuffers), its Result handle.
// Refers to (not owned): Word, Next, the addresses in ArgValues and ArgPositions.
// Must hold: for argument i, either ArgCapacities[i] == 0 and ArgValues[i] is the address of a
// plain value read in place (or none for an absent optional argument), or ArgValues[i] ==
// ArgBuffers[i].data() and ArgCapacities[i] == ArgBuffers[i].size().
struct TExprNode {
  TExprNode() { ArgKinds.fill(vkUnknown); }

  TExprEvaluator Evaluator = nullptr;
  TExprNode* Next = nullptr;
  TDynamicType Result;
  TExprWord* Word = nullptr;
  bool StartsBuffer = false;
  std::array<uint8_t*, kMaxArgs> ArgValues{};
  std::array<uint8_t*, kMaxArgs> ArgPositions{};
  std::array<int32_t, kMaxArgs> ArgCapacities{};
  std::array<TValueKind, kMaxArgs> ArgKinds;
  std::array<std::unique_ptr<TExprNode>, kMaxArgs> ArgNodes;
  std::array<std::vector<uint8_t>, kMaxArgs> ArgBuffers;
};

// Reading arguments inside evaluators. Values are copied out, so no alignment is assumed.
double ArgDouble(const TExprNode* node, int index);
int32_t ArgInt32(const TExprNode* node, int index);
int16_t ArgInt16(const TExprNode* node, int index);
// The text of a string argument and its length up to its zero byte (bounded by its buffer).
const char* ArgText(const TExprNode* node, int index, int32_t& length);
// A numeric argument of any kind (ArgKinds) as a double; 0 when absent.
double ArgNumber(const TExprNode* node, int index);

// The nine evaluators that copy a plain value into the node's result.
void CopyFloat(TExprNode* node);
void CopyDateTime(TExprNode* node);
void CopyLargeInt(TExprNode* node);
void CopyInteger(TExprNode* node);
void CopySmallInt(TExprNode* node);
void CopyBoolean(TExprNode* node);
void CopyTextConstant(TExprNode* node);
void CopyTextVariable(TExprNode* node);
void CopyFixedText(TExprNode* node);

// TExprWord: base of every word (constant, variable, bracket, separator, function, operator).
//
// Owns: its name (lowercased at construction). Refers to: nothing.
class TExprWord {
 public:
  TExprWord(const std::string& name, TExprEvaluator evaluator);
  TExprWord(const TExprWord&) = delete;
  TExprWord& operator=(const TExprWord&) = delete;
  virtual ~TExprWord() = default;

  const std::string& Name() const { return Name_; }
  TExprEvaluator Evaluator() const { return Evaluator_; }

  virtual bool WrittenAsOperator() const { return false; }
  virtual std::string TextValue() const { return std::string(); }
  virtual int32_t StringWidth() const { return -1; }
  virtual bool VariesAtRunTime() const { return false; }
  virtual TValueKind ValueKind() const { return vkUnknown; }
  virtual int32_t RequiredArgCount() const { return 0; }
  virtual int32_t MaxFunctionArg() const { return 0; }
  virtual std::string HelpText() const { return std::string(); }
  virtual std::string ArgTypeLetters() const { return std::string(); }
  virtual uint8_t* WidthAddress() { return nullptr; }
  virtual uint8_t* ValueAddress() { return nullptr; }
  virtual bool IsCallable() const { return false; }

 private:
  std::string Name_;
  TExprEvaluator Evaluator_;
};

// True exactly for constants and variables: words whose evaluator is a copy evaluator.
bool IsPlainValue(const TExprWord* word);

// TConstant: a word whose value is fixed when it is made and kept inside the word (owned), so
// ValueAddress stays valid for the word's life.
class TConstant : public TExprWord {
 public:
  TConstant(const std::string& name, TExprEvaluator evaluator, TValueKind kind)
      : TExprWord(name, evaluator), Kind(kind) {}
  TValueKind ValueKind() const override { return Kind; }

 private:
  TValueKind Kind;
};

class TFloatConstant : public TConstant {
 public:
  // Value read from `text` ('.' as decimal separator), 0 for an empty text; EConvertError when
  // the text is not a number.
  TFloatConstant(const std::string& name, const std::string& text);
  TFloatConstant(const std::string& name, double value);
  uint8_t* ValueAddress() override { return reinterpret_cast<uint8_t*>(&Value); }
  double FloatValue() const { return Value; }

 private:
  double Value;
};

class TStringConstant : public TConstant {
 public:
  // A constant written in an expression: when the text begins and ends with the same quote
  // character (' or "), the value is what lies between them; otherwise the text as given.
  explicit TStringConstant(const std::string& text);
  // A constant with exactly this value (no quote stripping).
  struct TRawText {};
  TStringConstant(const std::string& name, const std::string& text, TRawText);
  std::string TextValue() const override { return Text; }
  uint8_t* ValueAddress() override { return reinterpret_cast<uint8_t*>(Text.data()); }

 private:
  std::string Text;
};

class TIntegerConstant : public TConstant {
 public:
  explicit TIntegerConstant(int32_t value);
  uint8_t* ValueAddress() override { return reinterpret_cast<uint8_t*>(&Value); }
  int32_t IntegerValue() const { return Value; }

 private:
  int32_t Value;
};

class TBooleanConstant : public TConstant {
 public:
  TBooleanConstant(const std::string& name, uint8_t value);
  uint8_t* ValueAddress() override { return &Value; }
  uint8_t BooleanValue() const { return Value; }

 private:
  uint8_t Value;
};

// TVariable: a word whose value lives in storage owned by whoever bound it.
//
// Refers to (not owned): the storage; its owner keeps it alive and current for as long as the
// variable is defined.
class TVariable : public TExprWord {
 public:
  TVariable(const std::string& name, TExprEvaluator evaluator, TValueKind kind)
      : TExprWord(name, evaluator), Kind(kind) {}
  bool VariesAtRunTime() const override { return true; }
  TValueKind ValueKind() const override { return Kind; }

 private:
  TValueKind Kind;
};

// A variable over a number, date-time or boolean at a fixed address (not owned).
class TStoredVariable : public TVariable {
 public:
  TStoredVariable(const std::string& name, TExprEvaluator evaluator, TValueKind kind, void* store)
      : TVariable(name, evaluator, kind), ValueStore(static_cast<uint8_t*>(store)) {}
  uint8_t* ValueAddress() override { return ValueStore; }

 private:
  uint8_t* ValueStore;
};

class TFloatVariable : public TStoredVariable {
 public:
  TFloatVariable(const std::string& name, double* store)
      : TStoredVariable(name, CopyFloat, vkFloat, store) {}
};

class TDateTimeVariable : public TStoredVariable {
 public:
  TDateTimeVariable(const std::string& name, double* store)
      : TStoredVariable(name, CopyDateTime, vkDateTime, store) {}
};

class TIntegerVariable : public TStoredVariable {
 public:
  TIntegerVariable(const std::string& name, int32_t* store)
      : TStoredVariable(name, CopyInteger, vkInteger, store) {}
};

class TSmallIntVariable : public TStoredVariable {
 public:
  TSmallIntVariable(const std::string& name, int16_t* store)
      : TStoredVariable(name, CopySmallInt, vkSmallInt, store) {}
};

class TLargeIntVariable : public TStoredVariable {
 public:
  TLargeIntVariable(const std::string& name, int64_t* store)
      : TStoredVariable(name, CopyLargeInt, vkLargeInt, store) {}
};

class TBooleanVariable : public TStoredVariable {
 public:
  TBooleanVariable(const std::string& name, uint8_t* store)
      : TStoredVariable(name, CopyBoolean, vkBoolean, store) {}
};

// TStringVariable: text reached through a character pointer that its owner keeps current.
// With a width >= 0 the value is exactly that many characters (zero bytes included), else the
// characters up to the first zero byte. A null pointer is the empty text.
class TStringVariable : public TVariable {
 public:
  TStringVariable(const std::string& name, const char** textSource, int32_t width);
  std::string TextValue() const override;
  int32_t StringWidth() const override { return Width; }
  uint8_t* WidthAddress() override { return reinterpret_cast<uint8_t*>(&Width); }
  uint8_t* ValueAddress() override { return reinterpret_cast<uint8_t*>(TextSource); }

 private:
  const char** TextSource;
  int32_t Width;
};

// Brackets and the argument separator: tokens without value or evaluator.
class TLeftBracket : public TExprWord {
 public:
  explicit TLeftBracket(const std::string& name) : TExprWord(name, nullptr) {}
  TValueKind ValueKind() const override { return vkLeftBracket; }
};

class TRightBracket : public TExprWord {
 public:
  explicit TRightBracket(const std::string& name) : TExprWord(name, nullptr) {}
  TValueKind ValueKind() const override { return vkRightBracket; }
};

class TComma : public TExprWord {
 public:
  explicit TComma(const std::string& name) : TExprWord(name, nullptr) {}
  TValueKind ValueKind() const override { return vkComma; }
};

// Width rule of a text function: the most characters its value can have, given the widths of
// its text arguments (-1 for an argument that is no text or has no bound); -1 when there is
// no bound. The rule may read constant arguments (ConstantNumberArg).
using TWidthRule = int64_t (*)(const TExprNode* node, const int64_t* argWidths);

// The value of argument `index` when it is a constant number (a literal, or a folded constant).
bool ConstantNumberArg(const TExprNode* node, int index, double& value);

// TFunction: a function (written name(args)) or an operator (written between or before its
// operands). Letter i of ArgTypes is the kind argument i must have; at most six letters.
// A lower Precedence binds tighter; functions have 0. A text function may carry a width rule.
class TFunction : public TExprWord {
 public:
  // Function form; requiredArgs -1 means all.
  TFunction(const std::string& name, const std::string& helpText, const std::string& argTypes,
            int32_t requiredArgs, TValueKind resultKind, TExprEvaluator evaluator);
  // Operator form: every argument is required.
  TFunction(const std::string& name, const std::string& argTypes, TValueKind resultKind,
            TExprEvaluator evaluator, int32_t precedence);

  bool WrittenAsOperator() const override { return IsOperatorForm; }
  TValueKind ValueKind() const override { return ResultKind; }
  int32_t RequiredArgCount() const override { return RequiredArgs; }
  int32_t MaxFunctionArg() const override { return MaxArgs; }
  std::string HelpText() const override { return HelpText_; }
  std::string ArgTypeLetters() const override { return ArgTypes; }
  bool IsCallable() const override { return true; }
  int32_t Precedence() const { return Precedence_; }
  TWidthRule WidthRule() const { return WidthRule_; }
  void SetWidthRule(TWidthRule rule) { WidthRule_ = rule; }

 private:
  bool IsOperatorForm;
  int32_t Precedence_;
  int32_t RequiredArgs;
  int32_t MaxArgs;
  std::string HelpText_;
  std::string ArgTypes;
  TValueKind ResultKind;
  TWidthRule WidthRule_ = nullptr;
};

// TRunTimeFunction: a function whose value changes between runs without a variable among its
// arguments (today's date, the number of the record at hand), so it is never folded. Source,
// when given, is the storage its evaluator reads; its owner keeps it alive (not owned).
class TRunTimeFunction : public TFunction {
 public:
  TRunTimeFunction(const std::string& name, const std::string& argTypes, TValueKind resultKind,
                   TExprEvaluator evaluator, const void* source = nullptr)
      : TFunction(name, std::string(), argTypes, -1, resultKind, evaluator), Source(source) {}
  bool VariesAtRunTime() const override { return true; }
  const void* ValueSource() const { return Source; }

 private:
  const void* Source;
};

// TExprCollection: the token list of one expression, in text order. Refers to words owned by
// the parser's word list or constant list.
class TExprCollection : public TNoOwnerCollection<TExprWord> {
 public:
  using TNoOwnerCollection<TExprWord>::TNoOwnerCollection;
};

// TExpressList: words sorted by name, compared byte by byte as unsigned values with a-z taken
// as A-Z. Owns its words.
class TExpressList : public TSortedCollection<TExprWord> {
 public:
  using TSortedCollection<TExprWord>::TSortedCollection;
  int CompareKeys(const void* key1, const void* key2) const override;
  const void* ItemKey(TExprWord* item) const override { return item->Name().c_str(); }
  // Index of the first word of that name, or -1.
  int32_t IndexOfName(const std::string& name) const;
};
