// Back half of the compiler: constant folding, linking the tree into a chain of steps with
// their buffers, running the chain, and defining, replacing and removing words.
#include <algorithm>
#include <array>
#include <cstring>

#include "expr/dbf_prscore.h"
#include "expr/dbf_prsstr.h"
#include "platform/system/exceptions.h"

namespace {

// Whether a program that uses oldWord still reads and writes its values the same way with
// newWord in its place.
bool SameShape(TExprWord* oldWord, TExprWord* newWord) {
  // All six tests must agree. A float word replacing an integer word, or a fixed-width text
  // variable replacing an unbounded one, fails here, so SwapWord raises instead of leaving steps
  // that read the wrong number of bytes or a width argument that is not there.
  return oldWord->ValueKind() == newWord->ValueKind() &&
         oldWord->ArgTypeLetters() == newWord->ArgTypeLetters() &&
         IsPlainValue(oldWord) == IsPlainValue(newWord) &&
         (oldWord->Evaluator() == nullptr) == (newWord->Evaluator() == nullptr) &&
         (oldWord->StringWidth() >= 0) == (newWord->StringWidth() >= 0) &&
         (oldWord->WidthAddress() == nullptr) == (newWord->WidthAddress() == nullptr);
}

}  // namespace

// Only the steps are dropped; Constants_ is left alone, because FoldConstants calls this in the
// middle of a compile, and the constants folded so far must outlive these temporary steps.
void TCustomExpressionParser::ReleaseProgramNodes() {
  ProgramHead_ = nullptr;
  ProgramTail_ = nullptr;
  ProgramNodes_.clear();
}

// Constants go with the program (rule 3 of the class), and the width is reset to -1, the value
// that means no text result.
void TCustomExpressionParser::ClearProgram() {
  ReleaseProgramNodes();
  Constants_.ReleaseAll();
  ResultWidth_ = -1;
}

TValueKind TCustomExpressionParser::CompiledKind() const {
  // The tail is the last step, and every step comes after the steps that compute its arguments, so
  // the tail's word gives the kind of the whole expression.
  if (ProgramTail_ == nullptr || ProgramTail_->Word == nullptr) return vkUnknown;
  return ProgramTail_->Word->ValueKind();
}

// ---- folding ----

bool TCustomExpressionParser::UsesVariable(const TExprNode* node) const {
  // A node counts as varying when its own word varies or when any argument sub-tree varies,
  // searched depth first up to the smaller of the word's argument count and kMaxArgs.
  if (node->Word->VariesAtRunTime()) return true;
  const int32_t maxArgs = node->Word->MaxFunctionArg();
  for (int32_t i = 0; i < maxArgs && i < kMaxArgs; ++i) {
    if (node->ArgNodes[i] && UsesVariable(node->ArgNodes[i].get())) return true;
  }
  return false;
}

// A varying node is kept, and each of its arguments is folded on its own. A fixed sub-tree of
// boolean, float or text kind is run once and replaced by a single constant node. Fixed integer,
// small-int, large-int and date-time sub-trees are left as they are.
std::unique_ptr<TExprNode> TCustomExpressionParser::FoldConstants(std::unique_ptr<TExprNode> node) {
  if (UsesVariable(node.get())) {
    const int32_t maxArgs = node->Word->MaxFunctionArg();
    for (int32_t i = 0; i < maxArgs && i < kMaxArgs; ++i) {
      if (node->ArgNodes[i]) node->ArgNodes[i] = FoldConstants(std::move(node->ArgNodes[i]));
    }
    return node;
  }
  // A plain value is already a single copy step, so folding it would only make a second constant.
  if (IsPlainValue(node->Word)) return node;
  const TValueKind kind = node->Word->ValueKind();
  if (kind != vkBoolean && kind != vkFloat && kind != vkString) return node;

  // Evaluate the sub-tree once, as a program of its own, into the result buffer. The buffer
  // starts out zeroed so that a sub-tree without steps folds to false, 0 or the empty text.
  ReleaseProgramNodes();
  // Setting the position to the buffer's start makes the first linked step mark itself
  // StartsBuffer, so the fold writes from offset 0.
  ResultPosition_ = ResultBuffer_;
  std::memset(ResultBuffer_, 0, 8);
  // The chain was emptied just before this call, so Run evaluates only this sub-tree. This is why
  // folding has to come before the real program is linked.
  LinkProgram(std::move(node), &ResultBuffer_, &ResultCapacity_, &ResultPosition_, &ResultStorage_);
  Run();

  std::unique_ptr<TExprWord> constant;
  if (kind == vkBoolean) {
    constant = std::make_unique<TBooleanConstant>(std::string(), ResultBuffer_[0]);
  } else if (kind == vkFloat) {
    double value = 0.0;
    std::memcpy(&value, ResultBuffer_, sizeof value);
    constant = std::make_unique<TFloatConstant>(std::string(), value);
  } else {
    const char* text = reinterpret_cast<const char*>(ResultBuffer_);
    // The length is bounded by the buffer's capacity, so a text that fills the whole buffer is
    // read no further than its end.
    const std::string value(text, strnlen(text, static_cast<size_t>(ResultCapacity_)));
    // TRawText keeps the text exactly as computed. The one-argument constructor would instead
    // strip a matching pair of outer quotes from a result such as 'ab'.
    constant = std::make_unique<TStringConstant>(value, value, TStringConstant::TRawText{});
  }
  // The folded node carries the constant's copy evaluator, and its first argument points at the
  // constant's value. LinkProgram later recognises it as a plain value and reads it in place.
  auto folded = std::make_unique<TExprNode>();
  folded->Word = constant.get();
  folded->Evaluator = constant->Evaluator();
  folded->ArgValues[0] = constant->ValueAddress();
  // Add runs before release, so if Add raises, the unique_ptr still frees the constant.
  Constants_.Add(constant.get());
  constant.release();

  // This drops the temporary steps of the fold. The folded node holds no pointers into them.
  ReleaseProgramNodes();
  return folded;
}

// ---- widths of text values ----

namespace {

// Widths beyond any buffer an evaluation may have all count as this one.
constexpr int64_t kWidthLimit = static_cast<int64_t>(TDynamicType::kMaxCapacity) + 1;

// A text variable gives its declared width, or -1 when it has none. A text constant gives its
// length. A node without an evaluator gives the sum of its operands: a field of width 10 followed
// by 'abc' gives 13, and any unbounded operand makes the sum -1. A function gives whatever its
// WidthRule returns. Every other case gives -1.
int64_t TextWidthAt(const TExprNode* node) {
  TExprWord* word = node->Word;
  if (word == nullptr || word->ValueKind() != vkString) return -1;
  if (IsPlainValue(word)) {
    if (word->VariesAtRunTime()) return word->StringWidth() >= 0 ? word->StringWidth() : -1;
    return static_cast<int64_t>(word->TextValue().size());
  }
  std::array<int64_t, kMaxArgs> widths;
  widths.fill(-1);
  for (int32_t i = 0; i < kMaxArgs; ++i) {
    if (node->ArgNodes[i]) widths[static_cast<size_t>(i)] = TextWidthAt(node->ArgNodes[i].get());
  }
  int64_t width = -1;
  if (word->Evaluator() == nullptr) {
    // The operands write one after the other: the widths add up.
    width = 0;
    for (int32_t i = 0; i < kMaxArgs && width >= 0; ++i) {
      if (!node->ArgNodes[i]) continue;
      const int64_t w = widths[static_cast<size_t>(i)];
      // The sum saturates at kWidthLimit, so long chains cannot overflow int64 or the later cast
      // to int32.
      width = w < 0 ? -1 : std::min(width + w, kWidthLimit);
    }
  } else if (const TFunction* function = dynamic_cast<const TFunction*>(word);
             function != nullptr && function->WidthRule() != nullptr) {
    // The rule receives all kMaxArgs widths, with -1 for arguments that are absent or not text.
    width = function->WidthRule()(node, widths.data());
  }
  return width < 0 ? -1 : std::min(width, kWidthLimit);
}

}  // namespace

int32_t TCustomExpressionParser::TextWidthOf(const TExprNode* node) {
  // The value is -1 or at most kWidthLimit.
  return static_cast<int32_t>(TextWidthAt(node));
}

// ---- linking and running ----

void TCustomExpressionParser::LinkProgram(std::unique_ptr<TExprNode> node, uint8_t** buffer,
                                          int32_t* capacity, uint8_t** position,
                                          std::vector<uint8_t>* storage) {
  // A node without an evaluator never enters the chain. Its operands are linked into the same
  // buffer, so their results sit one after another in that buffer.
  if (node->Evaluator == nullptr) {
    // No step of its own: the operands write one after the other into this node's buffer.
    for (auto& argument : node->ArgNodes) {
      if (argument) LinkProgram(std::move(argument), buffer, capacity, position, storage);
    }
    return;
  }

  // The first node linked into a buffer starts it; the mark tells later ones they append.
  node->StartsBuffer = *position == *buffer;
  // Moving the position one byte past the start is only a mark: later steps linked into this
  // buffer see position != buffer and append. Run moves the position back to the buffer's start
  // before this step executes.
  if (node->StartsBuffer) *position = *buffer + 1;

  for (int32_t i = 0; i < kMaxArgs; ++i) {
    if (!node->ArgNodes[i]) continue;
    TExprNode* argument = node->ArgNodes[i].get();
    node->ArgKinds[i] = argument->Word->ValueKind();
    // A plain value other than a text variable needs no step: the parent reads the value at its
    // address. A text variable still needs a copy step, because its address holds a pointer to the
    // text rather than the text itself.
    if (IsPlainValue(argument->Word) && dynamic_cast<TStringVariable*>(argument->Word) == nullptr) {
      node->ArgValues[i] = argument->ArgValues[0];
      node->ArgPositions[i] = argument->ArgValues[0];
      // A capacity of 0 marks an argument read in place. ArgText then measures it with strlen, and
      // SwapWord moves its position together with its address.
      node->ArgCapacities[i] = 0;
      node->ArgNodes[i].reset();
    } else {
      node->ArgBuffers[i].assign(static_cast<size_t>(TDynamicType::kBlockSize), 0);
      node->ArgValues[i] = node->ArgBuffers[i].data();
      node->ArgPositions[i] = node->ArgBuffers[i].data();
      node->ArgCapacities[i] = TDynamicType::kBlockSize;
      // The argument is linked before this node is appended to the chain, which keeps argument
      // steps ahead of their parent.
      LinkProgram(std::move(node->ArgNodes[i]), &node->ArgValues[i], &node->ArgCapacities[i],
                  &node->ArgPositions[i], &node->ArgBuffers[i]);
    }
  }
  // Result holds pointers to the buffer, position and capacity variables, not their values. When
  // Grow reallocates, it rewrites the parent's ArgValues entry, and the parent reads the new
  // address.
  node->Result = TDynamicType(buffer, position, capacity, storage);

  ProgramNodes_.push_back(std::move(node));
  TExprNode* step = ProgramNodes_.back().get();
  if (ProgramTail_ != nullptr) {
    ProgramTail_->Next = step;
  } else {
    ProgramHead_ = step;
  }
  ProgramTail_ = step;
}

// Steps that start a buffer reset its position first, so each run overwrites the previous run's
// output instead of appending to it.
void TCustomExpressionParser::Run() {
  for (TExprNode* node = ProgramHead_; node != nullptr; node = node->Next) {
    if (node->StartsBuffer) *node->Result.PositionVar = *node->Result.BufferVar;
    if (node->Evaluator != nullptr) node->Evaluator(node);
  }
}

// ---- defining, replacing and removing words ----

void TCustomExpressionParser::SwapWord(TExprWord* oldWord, TExprWord* newWord) {
  // The argument counts are checked even when the program does not use oldWord.
  if (oldWord->MaxFunctionArg() != newWord->MaxFunctionArg()) {
    throw Exception(PrsStr::CannotReplaceArgCount);
  }
  if (ProgramHead_ == nullptr) return;
  // Arguments read in place had their nodes dropped at linking, so the program can refer to a
  // plain value only through these addresses in ArgValues.
  uint8_t* const oldValue = oldWord->ValueAddress();
  uint8_t* const oldWidth = oldWord->WidthAddress();
  auto usesOld = [&](const TExprNode* node) {
    if (node->Word == oldWord) return true;
    for (uint8_t* address : node->ArgValues) {
      if (address != nullptr && (address == oldValue || address == oldWidth)) return true;
    }
    return false;
  };
  bool used = false;
  for (const TExprNode* node = ProgramHead_; node != nullptr && !used; node = node->Next) {
    used = usesOld(node);
  }
  if (!used) return;
  // A program compiled for one kind of value must not read another kind through the same steps.
  if (!SameShape(oldWord, newWord)) throw Exception(PrsStr::CannotReplaceKind);

  uint8_t* const newValue = newWord->ValueAddress();
  uint8_t* const newWidth = newWord->WidthAddress();
  for (TExprNode* node = ProgramHead_; node != nullptr; node = node->Next) {
    if (node->Word == oldWord) {
      node->Word = newWord;
      node->Evaluator = newWord->Evaluator();
    }
    for (int32_t i = 0; i < kMaxArgs; ++i) {
      // Only in-place arguments (capacity 0) move their position along with the address. A
      // computed argument's position belongs to its own buffer.
      if (oldValue != nullptr && node->ArgValues[i] == oldValue) {
        node->ArgValues[i] = newValue;
        if (node->ArgCapacities[i] == 0) node->ArgPositions[i] = newValue;
      } else if (oldWidth != nullptr && node->ArgValues[i] == oldWidth) {
        node->ArgValues[i] = newWidth;
      }
    }
  }
}

void TCustomExpressionParser::ReplaceOrUndefine(const std::string& name,
                                                std::unique_ptr<TExprWord> newWord) {
  // Undefining a word while a program is compiled would leave steps pointing at a released word.
  if (!newWord && ProgramHead_ != nullptr) throw Exception(PrsStr::CannotUndefine);
  const int32_t index = Words_.IndexOfName(name);
  if (index >= 0) {
    // The swap happens before the release, so no step still points at the old word when it is
    // freed. If SwapWord raises, the old word stays defined and the unique_ptr frees newWord.
    if (newWord) SwapWord(Words_.Items(index), newWord.get());
    Words_.RemoveAndRelease(index);
  }
  if (newWord) AddWord(std::move(newWord));
}

void TCustomExpressionParser::AddVariable(std::unique_ptr<TExprWord> word) {
  // Among the words of that name, the first of the same sort (value or function) is replaced.
  const std::string& name = word->Name();
  const int32_t first = Words_.IndexOfName(name);
  // The scan relies on words of one name being adjacent from the index IndexOfName returns. It
  // stops at the first entry whose name differs when compared without case.
  for (int32_t i = first; i >= 0 && i < Words_.Count(); ++i) {
    TExprWord* found = Words_.Items(i);
    if (Words_.CompareKeys(found->Name().c_str(), name.c_str()) != 0) break;
    // A value and a function of the same name, such as a DATE field and a DATE function, are
    // skipped past each other, so both stay defined.
    if (found->IsCallable() != word->IsCallable()) continue;
    SwapWord(found, word.get());
    Words_.RemoveAndRelease(i);
    break;
  }
  AddWord(std::move(word));
}

void TCustomExpressionParser::BindIntegerVariable(const std::string& name, int32_t* store) {
  // Each Bind wraps the storage in a variable word and goes through AddVariable. Rebinding a name
  // therefore moves a compiled program to the new storage through SwapWord.
  AddVariable(std::make_unique<TIntegerVariable>(name, store));
}

void TCustomExpressionParser::BindSmallIntVariable(const std::string& name, int16_t* store) {
  AddVariable(std::make_unique<TSmallIntVariable>(name, store));
}

void TCustomExpressionParser::BindLargeIntVariable(const std::string& name, int64_t* store) {
  AddVariable(std::make_unique<TLargeIntVariable>(name, store));
}

void TCustomExpressionParser::BindDateTimeVariable(const std::string& name, double* store) {
  AddVariable(std::make_unique<TDateTimeVariable>(name, store));
}

void TCustomExpressionParser::BindBooleanVariable(const std::string& name, uint8_t* store) {
  AddVariable(std::make_unique<TBooleanVariable>(name, store));
}

void TCustomExpressionParser::BindFloatVariable(const std::string& name, double* store) {
  AddVariable(std::make_unique<TFloatVariable>(name, store));
}

void TCustomExpressionParser::BindStringVariable(const std::string& name, const char** textSource,
                                                 int32_t width) {
  // A negative width selects the copy that measures the text up to its zero byte. A width of 0 or
  // more selects the fixed-width copy (see the TStringVariable constructor).
  AddVariable(std::make_unique<TStringVariable>(name, textSource, width));
}
