// Fuzz target: compiles arbitrary text as a key over a small table with fields of every kind a
// key can bind (two of them named like functions), and computes keys of arbitrary record bytes.
//
// Input: byte 0 = flags (bit 0 field mode, bit 1 folding off, bit 2 a parser that also knows
// "-", "*", "^", "^@", "-@", "+@", "not", "=" and "and"), bytes 1-2 = length of the text
// (little-endian, cut to what is there), then the text, then record images of the table's
// record length (the last one padded with zeros; at least one).
//
// Any text must either compile or raise one of the parser's errors, and leave the parser empty
// when it fails; keys must stay inside their buffers (the sanitizers watch that); the parser's
// word list must not grow from one compile to the next.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "expr/dbf_parser.h"
#include "platform/system/exceptions.h"

namespace {

std::unique_ptr<TDbfFile> MakeTable() {
  auto file = CreateTableFile("fuzz.dbf", amMemory, flDBase7,
                              {{"NAME", 'C', 10},  {"CITY", 'C', 1},   {"SCORE", 'N', 12, 2}, {"FL", 'F', 20, 18},
                               {"COUNT", 'N', 8},  {"SMALL", 'N', 4},  {"BIG", 'N', 18},      {"FLAG", 'L', 1},
                               {"BORN", 'D', 8},   {"STAMP", '@', 8},  {"AUTO", '+', 4},      {"DBL", 'O', 8},
                               {"NUM", 'I', 4},    {"NOTES", 'M', 10}, {"STR", 'C', 3},       {"WIDE", 'C', 254},
                               {"DATE", 'D', 8}});
  // One record, so that measuring text keys reads real bytes.
  std::vector<uint8_t> record(static_cast<size_t>(file->RecordLength()));
  file->FillBlankRecord(record.data());
  file->WriteFieldValue(0, ftString, record.data(), "first");
  file->AppendRecord(record.data());
  return file;
}

void Put(TExprNode* node, double value) { node->Result.WriteAtPosition(&value, 8); }
void PutFlag(TExprNode* node, bool value) {
  const uint8_t byte = value ? 1 : 0;
  node->Result.WriteAtPosition(&byte, 1);
}
bool Flag(const TExprNode* node, int i) { return node->ArgValues[i] != nullptr && node->ArgValues[i][0] != 0; }

void Subtract(TExprNode* n) { Put(n, ArgDouble(n, 0) - ArgDouble(n, 1)); }
void Multiply(TExprNode* n) { Put(n, ArgDouble(n, 0) * ArgDouble(n, 1)); }
void Power(TExprNode* n) { Put(n, std::pow(ArgDouble(n, 0), ArgDouble(n, 1))); }
void PowerInt(TExprNode* n) { Put(n, std::pow(ArgDouble(n, 0), ArgInt32(n, 1))); }
void Negate(TExprNode* n) { Put(n, -ArgDouble(n, 0)); }
void Same(TExprNode* n) { Put(n, ArgDouble(n, 0)); }
void Not(TExprNode* n) { PutFlag(n, !Flag(n, 0)); }
void And(TExprNode* n) { PutFlag(n, Flag(n, 0) && Flag(n, 1)); }
void Equal(TExprNode* n) {
  int32_t a = 0;
  int32_t b = 0;
  const char* x = ArgText(n, 0, a);
  const char* y = ArgText(n, 1, b);
  PutFlag(n, a == b && std::memcmp(x, y, static_cast<size_t>(a)) == 0);
}

// Operators the table parser does not have, so that sign runs, negation and integer powers are
// rewritten and folded too.
void AddOperators(TDbfParser& parser) {
  parser.AddVariable(std::make_unique<TFunction>("-", "FF", vkFloat, Subtract, 40));
  parser.AddVariable(std::make_unique<TFunction>("*", "FF", vkFloat, Multiply, 20));
  parser.AddVariable(std::make_unique<TFunction>("^", "FF", vkFloat, Power, 10));
  parser.AddVariable(std::make_unique<TFunction>("^@", "FI", vkFloat, PowerInt, 10));
  parser.AddVariable(std::make_unique<TFunction>("-@", "F", vkFloat, Negate, 5));
  parser.AddVariable(std::make_unique<TFunction>("+@", "F", vkFloat, Same, 5));
  parser.AddVariable(std::make_unique<TFunction>("not", "B", vkBoolean, Not, 50));
  parser.AddVariable(std::make_unique<TFunction>("=", "SS", vkBoolean, Equal, 60));
  parser.AddVariable(std::make_unique<TFunction>("and", "BB", vkBoolean, And, 70));
}

struct TState {
  TState() : Table(MakeTable()), Parser(Table.get()), Extended(Table.get()) {
    AddOperators(Extended);
    BaseWords = Parser.Words().Count();
    ExtendedWords = Extended.Words().Count();
  }
  std::unique_ptr<TDbfFile> Table;
  TDbfParser Parser;
  TDbfParser Extended;
  int32_t BaseWords = 0;
  int32_t ExtendedWords = 0;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckEmpty(const TDbfParser& parser, int32_t baseWords) {
  Check(parser.ProgramHead() == nullptr);
  Check(parser.FieldVarCount() == 0);
  Check(parser.ConstantCount() == 0);
  Check(parser.Words().Count() == baseWords);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TState shared;  // one table and its parsers for the whole run
  TState* state = &shared;
  if (size < 3) return 0;
  const bool extended = (data[0] & 4) != 0;
  TDbfParser& parser = extended ? state->Extended : state->Parser;
  const int32_t baseWords = extended ? state->ExtendedWords : state->BaseWords;
  const bool fieldMode = (data[0] & 1) != 0;
  parser.SetFoldingEnabled((data[0] & 2) == 0);
  size_t length = static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8);
  data += 3;
  size -= 3;
  if (length > size) length = size;
  const std::string text(reinterpret_cast<const char*>(data), length);
  data += length;
  size -= length;

  const size_t recordLength = static_cast<size_t>(state->Table->RecordLength());
  std::vector<uint8_t> record(recordLength);
  try {
    parser.CompileKey(text, !fieldMode);
  } catch (const Exception&) {
    CheckEmpty(parser, baseWords);
    return 0;
  }
  Check(parser.KeyExpression() == text);
  Check(parser.KeyLength() >= 0);
  size_t offset = 0;
  int32_t recordNumber = 0;
  do {
    parser.SetRecordNumber(++recordNumber);
    std::memset(record.data(), 0, recordLength);
    const size_t chunk = std::min(recordLength, size - offset);
    if (chunk > 0) std::memcpy(record.data(), data + offset, chunk);
    offset += chunk;
    try {
      const uint8_t* key = parser.KeyFromRecord(record.data());
      Check(key != nullptr || parser.CompiledKind() == vkUnknown);
      if (parser.CompiledKind() == vkString && parser.IsExpression()) {
        Check(std::memchr(key, 0, static_cast<size_t>(parser.ResultCapacity())) != nullptr);
      }
    } catch (const Exception&) {
      // Evaluation errors (overflow, a value too long) leave the key compiled.
      Check(parser.KeyExpression() == text);
    }
  } while (offset < size);
  parser.ClearProgram();
  CheckEmpty(parser, baseWords);
  return 0;
}
