/*
 * Provides what compiled steps need at run time: the mapping from argument-type letters to value
 * kinds, the growable result buffer, readers that fetch argument values from the addresses a step
 * was wired with, the copy evaluators that turn constants and variables into steps, and the
 * constructors of words and the word list. An evaluator reads its arguments through ArgValues and
 * ArgKinds with the Arg readers and writes through its Result. Result's Grow reallocates the
 * storage and updates the buffer, position and capacity variables it points at. IsPlainValue tells
 * values from computations by their copy evaluator. Word names are stored in lower case and
 * compared without regard to case.
 */
#include "expr/dbf_prsdef.h"

#include <algorithm>
#include <cstring>

#include "expr/dbf_prsstr.h"
#include "platform/system/exceptions.h"
#include "platform/system/number_text.h"

// 'N' is absent on purpose, because it stands for several kinds. Unlisted letters map to
// vkUnknown.
TValueKind KindOfLetter(char letter) {
  switch (letter) {
    case 'B': return vkBoolean;
    case 'I': return vkInteger;
    case 'J': return vkSmallInt;
    case 'L': return vkLargeInt;
    case 'F': return vkFloat;
    case 'D': return vkDateTime;
    case 'S': return vkString;
    default: return vkUnknown;
  }
}

bool LetterAcceptsKind(char letter, TValueKind kind) {
  // 'N' accepts the three integer kinds and float, but not date-time: LetterAcceptsKind('N',
  // vkDateTime) is false.
  if (letter == 'N') {
    return kind == vkInteger || kind == vkSmallInt || kind == vkLargeInt || kind == vkFloat;
  }
  return KindOfLetter(letter) == kind;
}

// ---- TDynamicType ----

void TDynamicType::Grow(int64_t extra) {
  const int64_t offset = *PositionVar - *BufferVar;
  const int64_t needed = offset + (extra > 0 ? extra : 0);
  if (needed <= *CapacityVar) return;
  // The capacity rounds up to the block multiple strictly above the need. With a block of 32, a
  // need of 40 gives 64, and a need of exactly 64 gives 96.
  int64_t capacity = (needed / kBlockSize) * kBlockSize + kBlockSize;
  if (capacity > kMaxCapacity) throw EParserException(PrsStr::ValueTooLong);
  // Steps of 32 bytes suit keys; a buffer that has already grown large grows by half its size,
  // so that a long text built from many short pieces costs linear, not quadratic, time.
  if (*CapacityVar >= kLargeCapacity) {
    // Half again, rounded down to a block and capped at kMaxCapacity: a capacity of 4096 grows to
    // 6144 when that exceeds the plain rounding.
    const int64_t half = (static_cast<int64_t>(*CapacityVar) * 3 / 2 / kBlockSize) * kBlockSize;
    capacity = std::max(capacity, std::min<int64_t>(half, kMaxCapacity));
  }
  std::vector<uint8_t> grown(static_cast<size_t>(capacity));
  // The old bytes are copied into the new storage, and the position is rebuilt from its offset,
  // because the old pointers refer to storage that was swapped out.
  std::memcpy(grown.data(), Storage->data(), Storage->size());
  Storage->swap(grown);
  *BufferVar = Storage->data();
  *CapacityVar = static_cast<int32_t>(capacity);
  *PositionVar = *BufferVar + offset;
}

// ---- argument access ----

double ArgDouble(const TExprNode* node, int index) {
  double value = 0.0;
  // An argument that was never wired reads as 0. memcpy reads without needing the address to be
  // aligned for the type.
  if (node->ArgValues[index] != nullptr) std::memcpy(&value, node->ArgValues[index], sizeof value);
  return value;
}

int32_t ArgInt32(const TExprNode* node, int index) {
  int32_t value = 0;
  if (node->ArgValues[index] != nullptr) std::memcpy(&value, node->ArgValues[index], sizeof value);
  return value;
}

int16_t ArgInt16(const TExprNode* node, int index) {
  int16_t value = 0;
  if (node->ArgValues[index] != nullptr) std::memcpy(&value, node->ArgValues[index], sizeof value);
  return value;
}

const char* ArgText(const TExprNode* node, int index, int32_t& length) {
  const char* text = reinterpret_cast<const char*>(node->ArgValues[index]);
  if (text == nullptr) {
    length = 0;
    return "";
  }
  // A computed argument is bounded by its buffer; one read in place is a constant's text.
  const int32_t capacity = node->ArgCapacities[index];
  // A computed argument with no zero byte inside a 32-byte buffer reads as 32 characters.
  length = static_cast<int32_t>(capacity > 0 ? strnlen(text, static_cast<size_t>(capacity))
                                             : std::strlen(text));
  return text;
}

double ArgNumber(const TExprNode* node, int index) {
  const uint8_t* value = node->ArgValues[index];
  if (value == nullptr) return 0.0;
  // The conversion follows the kind LinkProgram recorded. Date-times are read as their double, and
  // kinds that are not numbers read as 0.
  switch (node->ArgKinds[index]) {
    case vkInteger: return ArgInt32(node, index);
    case vkSmallInt: return ArgInt16(node, index);
    case vkLargeInt: {
      int64_t whole = 0;
      std::memcpy(&whole, value, sizeof whole);
      return static_cast<double>(whole);
    }
    case vkFloat:
    case vkDateTime: return ArgDouble(node, index);
    default: return 0.0;
  }
}

bool ConstantNumberArg(const TExprNode* node, int index, double& value) {
  // This reads the argument's tree node, which LinkProgram drops for plain values, so it answers
  // only before linking. Only integer and float constants succeed.
  const TExprNode* argument = node->ArgNodes[index].get();
  if (argument == nullptr || argument->Word == nullptr) return false;
  TExprWord* word = argument->Word;
  if (!IsPlainValue(word) || word->VariesAtRunTime()) return false;
  const uint8_t* address = word->ValueAddress();
  if (address == nullptr) return false;
  switch (word->ValueKind()) {
    case vkInteger: {
      int32_t whole = 0;
      std::memcpy(&whole, address, sizeof whole);
      value = whole;
      return true;
    }
    case vkFloat: std::memcpy(&value, address, sizeof value); return true;
    default: return false;
  }
}

// ---- copy evaluators ----

void CopyFloat(TExprNode* node) { node->Result.WriteAtPosition(node->ArgValues[0], 8); }
// Each copy writes the fixed size of its kind: 8 bytes for date-time, float and large int, 4 for
// integer, 2 for small int, 1 for boolean.
void CopyDateTime(TExprNode* node) { node->Result.WriteAtPosition(node->ArgValues[0], 8); }
void CopyLargeInt(TExprNode* node) { node->Result.WriteAtPosition(node->ArgValues[0], 8); }
void CopyInteger(TExprNode* node) { node->Result.WriteAtPosition(node->ArgValues[0], 4); }
void CopySmallInt(TExprNode* node) { node->Result.WriteAtPosition(node->ArgValues[0], 2); }
void CopyBoolean(TExprNode* node) { node->Result.WriteAtPosition(node->ArgValues[0], 1); }

void CopyTextConstant(TExprNode* node) {
  const char* text = reinterpret_cast<const char*>(node->ArgValues[0]);
  // A constant without text copies nothing.
  if (text == nullptr) text = "";
  node->Result.AppendBytes(text, static_cast<int64_t>(std::strlen(text)));
}

namespace {
const char* TextAtSource(const uint8_t* source) {
  const char* text = nullptr;
  // The argument address holds a pointer to the text, not the text. The text is fetched anew at
  // each run, so pointing the source at new text needs no relinking.
  if (source != nullptr) std::memcpy(&text, source, sizeof text);
  return text;
}
}  // namespace

void CopyTextVariable(TExprNode* node) {
  const char* text = TextAtSource(node->ArgValues[0]);
  node->Result.AppendBytes(text, text != nullptr ? static_cast<int64_t>(std::strlen(text)) : 0);
}

void CopyFixedText(TExprNode* node) {
  const char* text = TextAtSource(node->ArgValues[0]);
  // The width comes from argument 1. A missing text or a negative width writes nothing.
  int32_t width = ArgInt32(node, 1);
  if (text == nullptr || width < 0) width = 0;
  node->Result.AppendBytes(text, width);
}

bool IsPlainValue(const TExprWord* word) {
  // A word is plain only through one of these copy evaluators. A word with no evaluator is never
  // plain.
  const TExprEvaluator evaluator = word->Evaluator();
  return evaluator != nullptr &&
         (evaluator == CopyFloat || evaluator == CopyDateTime || evaluator == CopyLargeInt ||
          evaluator == CopyInteger || evaluator == CopySmallInt || evaluator == CopyBoolean ||
          evaluator == CopyTextConstant || evaluator == CopyTextVariable ||
          evaluator == CopyFixedText);
}

// ---- words ----

namespace {
std::string AsciiLower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    // Only A to Z change; every other byte, including bytes at or above 0x80, stays as it is.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}
}  // namespace

TExprWord::TExprWord(const std::string& name, TExprEvaluator evaluator)
    : Name_(AsciiLower(name)), Evaluator_(evaluator) {}

TFloatConstant::TFloatConstant(const std::string& name, const std::string& text)
    : TConstant(name, CopyFloat, vkFloat), Value(text.empty() ? 0.0 : TextToFloat(text)) {}

TFloatConstant::TFloatConstant(const std::string& name, double value)
    : TConstant(name, CopyFloat, vkFloat), Value(value) {}

TStringConstant::TStringConstant(const std::string& text)
    : TConstant(text, CopyTextConstant, vkString) {
  // The text counts as quoted only when its first and last characters are the same quote mark:
  // 'ab' gives ab, while 'ab" is kept whole.
  const bool quoted = !text.empty() && text.front() == text.back() &&
                      (text.front() == '\'' || text.front() == '"');
  if (!quoted) {
    Text = text;
  } else if (text.size() > 2) {
    Text = text.substr(1, text.size() - 2);
  }
}

TStringConstant::TStringConstant(const std::string& name, const std::string& text, TRawText)
    : TConstant(name, CopyTextConstant, vkString), Text(text) {}

// The constant is named by the decimal text of its value.
TIntegerConstant::TIntegerConstant(int32_t value)
    : TConstant(IntegerText(value), CopyInteger, vkInteger), Value(value) {}

TBooleanConstant::TBooleanConstant(const std::string& name, uint8_t value)
    : TConstant(name, CopyBoolean, vkBoolean), Value(value) {}

TStringVariable::TStringVariable(const std::string& name, const char** textSource, int32_t width)
    : TVariable(name, width < 0 ? CopyTextVariable : CopyFixedText, vkString),
      TextSource(textSource),
      Width(width) {}

std::string TStringVariable::TextValue() const {
  const char* text = TextSource != nullptr ? *TextSource : nullptr;
  if (text == nullptr) return std::string();
  // A fixed width caps the text at that many characters, or ends it at an earlier zero byte.
  if (Width >= 0) return std::string(text, strnlen(text, static_cast<size_t>(Width)));
  return std::string(text);
}

TFunction::TFunction(const std::string& name, const std::string& helpText,
                     const std::string& argTypes, int32_t requiredArgs, TValueKind resultKind,
                     TExprEvaluator evaluator)
    : TExprWord(name, evaluator),
      IsOperatorForm(false),
      Precedence_(0),
      RequiredArgs(requiredArgs),
      MaxArgs(static_cast<int32_t>(argTypes.size())),
      HelpText_(helpText),
      ArgTypes(argTypes),
      ResultKind(resultKind) {
  // The number of argument letters is the largest argument count, and it may not exceed kMaxArgs.
  if (argTypes.size() > kMaxArgs) throw EParserException(PrsStr::TooManyArgumentLetters);
  // A required count of -1 means every argument is required.
  if (RequiredArgs == -1) RequiredArgs = MaxArgs;
}

TFunction::TFunction(const std::string& name, const std::string& argTypes, TValueKind resultKind,
                     TExprEvaluator evaluator, int32_t precedence)
    : TExprWord(name, evaluator),
      IsOperatorForm(true),
      Precedence_(precedence),
      RequiredArgs(static_cast<int32_t>(argTypes.size())),
      MaxArgs(static_cast<int32_t>(argTypes.size())),
      ArgTypes(argTypes),
      ResultKind(resultKind) {
  if (argTypes.size() > kMaxArgs) throw EParserException(PrsStr::TooManyArgumentLetters);
}

// ---- word list ----

int TExpressList::CompareKeys(const void* key1, const void* key2) const {
  // Both keys are compared with their letters upper-cased, so "Date" equals "DATE". Because '_'
  // follows 'Z' in ASCII, "A_" sorts after "AZ".
  const unsigned char* a = static_cast<const unsigned char*>(key1);
  const unsigned char* b = static_cast<const unsigned char*>(key2);
  for (;; ++a, ++b) {
    unsigned ca = *a;
    unsigned cb = *b;
    if (ca >= 'a' && ca <= 'z') ca -= 'a' - 'A';
    if (cb >= 'a' && cb <= 'z') cb -= 'a' - 'A';
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int32_t TExpressList::IndexOfName(const std::string& name) const {
  int32_t index = 0;
  // A name that is absent gives -1, whatever index LocateKey reports.
  return LocateKey(name.c_str(), index) ? index : -1;
}
