// The expression compiler: turns the text of an expression into a chain of evaluation steps
// over the words it knows, and runs that chain on demand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr/dbf_prsdef.h"

// TCustomExpressionParser: compiles expressions over a set of words and evaluates them.
//
// Owns: every defined word (Words), the constant words made by the current compile
// (Constants), the nodes of the compiled program (one step each, in running order), the result
// buffer.
// Refers to (not owned): the storage behind variable words, which their binder keeps alive.
// Must hold:
//   1. ProgramHead is none exactly when nothing is compiled; the steps from ProgramHead along
//      Next end at ProgramTail and come after the steps computing their arguments.
//   2. Every word and constant a step refers to is alive while the program is.
//   3. Constants is empty when nothing is compiled: constants live and die with their program.
// A subclass supplies the predefined words (RegisterWords, called by the concrete subclass's
// constructor before anything else) and decides what an unknown name means (BindUnknownName).
class TCustomExpressionParser {
 public:
  // Deepest nesting of operators, calls and operands an expression may have.
  static constexpr int32_t kMaxDepth = 512;

  TCustomExpressionParser();
  TCustomExpressionParser(const TCustomExpressionParser&) = delete;
  TCustomExpressionParser& operator=(const TCustomExpressionParser&) = delete;
  virtual ~TCustomExpressionParser();

  char HexPrefix() const { return HexPrefix_; }
  void SetHexPrefix(char value) { HexPrefix_ = value; }
  char ArgSeparator() const { return ArgSeparator_; }
  // Takes effect for the separator word registered after the change.
  void SetArgSeparator(char value) { ArgSeparator_ = value; }
  char DecimalMark() const { return DecimalMark_; }
  void SetDecimalMark(char value) { DecimalMark_ = value; }
  bool FoldingEnabled() const { return FoldingEnabled_; }
  void SetFoldingEnabled(bool value) { FoldingEnabled_ = value; }

  // Compiles `text` into the program. An empty text compiles nothing. A program still present
  // is released first. On failure nothing is left compiled and the exception passes unchanged.
  void Compile(const std::string& text);
  // Evaluates the program once with the current values of all variables; does nothing when
  // nothing is compiled. Afterwards ResultBuffer holds the value.
  void Run();

  // Adds the predefined words to Words.
  virtual void RegisterWords() = 0;
  // Called for a name that is neither a constant nor a defined word; may define a word of that
  // name or raise an error.
  virtual void BindUnknownName(const std::string& name) = 0;
  // Called for the name of a function that is written without a bracket after it: defines a
  // value of that name (a variable, such as a field named DATE) and returns true, or returns
  // false without raising, and the name then means the function.
  virtual bool BindValueName(const std::string& name);
  // Makes the compiled program use newWord wherever it uses oldWord. Raises Exception when the
  // two take a different number of arguments, or when the program uses oldWord and newWord is of
  // another kind.
  virtual void SwapWord(TExprWord* oldWord, TExprWord* newWord);
  virtual std::string ExpressionText() const = 0;
  // Kind of the compiled result; vkUnknown when nothing is compiled.
  virtual TValueKind CompiledKind() const;
  // Releases the program and its constants. Harmless when nothing is compiled.
  virtual void ClearProgram();

  // Removes the first word of that name (releasing it) and puts newWord, when given, in its
  // place. Without newWord, raises Exception while a program is compiled.
  void ReplaceOrUndefine(const std::string& name, std::unique_ptr<TExprWord> newWord);
  // Adds a word, replacing the first word of the same name and the same sort (a value replaces
  // a value, a function a function). A variable named like a function goes in front of it, so
  // that both stay: a name followed by a bracket means the function, otherwise the value.
  void AddVariable(std::unique_ptr<TExprWord> word);
  // Define a variable over storage the caller keeps alive while the variable is defined.
  void BindIntegerVariable(const std::string& name, int32_t* store);
  void BindSmallIntVariable(const std::string& name, int16_t* store);
  void BindLargeIntVariable(const std::string& name, int64_t* store);
  void BindDateTimeVariable(const std::string& name, double* store);
  void BindBooleanVariable(const std::string& name, uint8_t* store);
  void BindFloatVariable(const std::string& name, double* store);
  void BindStringVariable(const std::string& name, const char** textSource, int32_t width);

  // The value of the last Run: text followed by a zero byte, or the binary value of its kind.
  const uint8_t* ResultBuffer() const { return ResultBuffer_; }
  // The most characters a text result can have, from the widths of fields and constants and
  // the width rules of functions; -1 when it has no bound or the result is no text.
  int32_t ResultWidth() const { return ResultWidth_; }
  int32_t ResultCapacity() const { return ResultCapacity_; }
  TExprNode* ProgramHead() const { return ProgramHead_; }
  TExprNode* ProgramTail() const { return ProgramTail_; }
  const TExpressList& Words() const { return Words_; }
  int32_t ConstantCount() const { return Constants_.Count(); }

 protected:
  TExpressList& MutableWords() { return Words_; }
  // Adds a word to Words; when the list refuses it (a word of that name exists and duplicates
  // are not allowed) the word is released.
  void AddWord(std::unique_ptr<TExprWord> word);

  // Steps of Compile, in calling order.
  std::unique_ptr<TExprCollection> Tokenize(const std::string& text);
  void CheckTokens(TExprCollection& tokens);
  std::unique_ptr<TExprNode> BuildTree(std::unique_ptr<TExprCollection> tokens);
  void CheckArgs(TExprNode* node);
  std::unique_ptr<TExprNode> FoldConstants(std::unique_ptr<TExprNode> node);
  // Links the tree into the program, writing into the buffer described by the three variables
  // and the vector holding its bytes.
  void LinkProgram(std::unique_ptr<TExprNode> node, uint8_t** buffer, int32_t* capacity,
                   uint8_t** position, std::vector<uint8_t>* storage);

 private:
  // afterOperand: the token before ends an operand, so a '$' there is an operator.
  void ScanToken(const std::string& text, size_t& p, size_t& start, bool afterOperand,
                 bool& isConstant) const;
  void ScanNumber(const std::string& text, size_t& p, bool hexAllowed, bool& isConstant) const;
  TExprWord* WordNamed(const char* name) const;
  // The end of a dBase word between dots at p (.AND. .OR. .NOT. .T. .F. .Y. .N.), or p.
  size_t DottedWordEnd(const std::string& text, size_t p) const;
  // The word a name token stands for: with a bracket after it a function, otherwise a value.
  TExprWord* ResolveName(const std::string& name, bool called);
  std::unique_ptr<TExprNode> BuildTreeAt(std::unique_ptr<TExprCollection> tokens, int32_t level,
                                         int32_t& height);
  bool UsesVariable(const TExprNode* node) const;
  // The most characters the text value of a tree can have (ResultWidth); -1 without a bound.
  static int32_t TextWidthOf(const TExprNode* node);
  void ReleaseProgramNodes();

  char HexPrefix_ = '$';
  char ArgSeparator_ = ',';
  char DecimalMark_ = '.';
  bool FoldingEnabled_ = true;
  TOCollection<TExprWord> Constants_{10};
  TExprNode* ProgramTail_ = nullptr;
  TExprNode* ProgramHead_ = nullptr;
  uint8_t* ResultBuffer_ = nullptr;
  uint8_t* ResultPosition_ = nullptr;
  int32_t ResultCapacity_ = 0;
  int32_t ResultWidth_ = -1;
  TExpressList Words_{30};
  // Owners behind the addresses above: the program's steps in running order, and the result
  // buffer's bytes.
  std::vector<std::unique_ptr<TExprNode>> ProgramNodes_;
  std::vector<uint8_t> ResultStorage_;
};
