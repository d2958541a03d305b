// Fuzz target: a table and an index file (.mdx, or .ndx with flag 2) from arbitrary bytes, in
// the format of fuzz_input.h (the "memo" part holds the index). Opens both, walks every tag
// forwards and backwards, seeks keys and marks ranges, moves by order numbers, checks the
// index against the table, then appends, edits and deletes records (keys inserted, moved and
// removed), rebuilds and, with flag 32, deletes a tag (compaction). Engine errors are
// expected; anything else is a finding.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_format.h"
#include "fuzz_input.h"
#include "index/dbf_idxcur.h"
#include "index/dbf_idxfile.h"
#include "index/dbf_idxfile_check.h"
#include "index/dbf_idxfile_text.h"
#include "platform/system/exceptions.h"

namespace {

std::string gDir;
constexpr int kMaxSteps = 4000;
volatile std::sig_atomic_t gFileTooLarge = 0;

void NoteFileTooLarge(int) { gFileTooLarge = 1; }

void WriteFile(const std::string& name, const std::string& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void Walk(TIndexFile& index) {
  TIndexCursor cursor(&index);
  cursor.ToBeforeFirst();
  for (int i = 0; i < kMaxSteps && cursor.StepForward(); ++i) {
    cursor.RecordAtCursor();
    cursor.OrderNumber();
    if (const uint8_t* key = cursor.KeyAtCursor()) KeyDisplayText(index, key);
  }
  cursor.ToAfterLast();
  for (int i = 0; i < kMaxSteps && cursor.StepBack(); ++i) cursor.PositionMark();
  cursor.OrderCount();
  for (int32_t n : {0, 1, 2, 50, 2147483647}) cursor.MoveToOrderNumber(n);
  cursor.MoveToMark(cursor.PositionMark());
}

void SeekAndRange(TDbfFile& table, TIndexFile& index) {
  TIndexCursor cursor(&index);
  std::vector<uint8_t> key(IdxFormat::kKeyBufferSize, 'A');
  if (table.CountRecords() > 0) {
    std::vector<uint8_t> record(static_cast<size_t>(table.RecordLength()));
    table.FetchPage(1, record.data());
    const uint8_t* k = index.ExtractKey(record.data());
    std::copy(k, k + index.Key().KeyLength, key.begin());
    cursor.MoveToRecord(1);
  }
  for (int mode = 0; mode < 4; ++mode) cursor.SeekKey(key.data(), mode);
  cursor.DropRange();
  if (cursor.SeekKey(key.data(), 1)) {
    cursor.MarkRangeStart();
    if (cursor.SeekKey(key.data(), 2)) cursor.StepBack();
    else {
      cursor.ToAfterLast();
      cursor.StepBack();
    }
    cursor.MarkRangeEnd();
    cursor.ToBeforeFirst();
    for (int i = 0; i < kMaxSteps && cursor.StepForward(); ++i) {
    }
  }
  char buffer[IdxFormat::kKeyBufferSize + 8];
  cursor.KeyFromText("SEED", buffer);
  std::string text;
  double number = 0;
  cursor.KeyFromValue(1.5, number, text);
}

// Each tag: walk, seek, check; a tag whose key cannot be compiled is passed over.
void ReadEveryTag(TDbfFile& table, TIndexFile& index) {
  std::vector<std::string> names = index.TagNames();
  if (index.IndexFormat() == TIndexFormat::ifNdx) names = {""};
  for (const std::string& name : names) {
    try {
      index.SelectTagByName(name);
      Walk(index);
      SeekAndRange(table, index);
    } catch (const Exception&) {
    }
  }
  CheckIndexFile(index, 20);
}

void ChangeRecords(TDbfFile& table, uint8_t flags) {
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordLength()));
  if (flags & 8) {
    table.FillBlankRecord(record.data());
    if (table.Structure().Count() > 0 && table.Structure().Items(0).FieldType() == ftString)
      table.WriteFieldValue(0, ftString, record.data(), "fuzz");
    table.AppendRecord(record.data());
  }
  if ((flags & 4) && table.CountRecords() > 0) {
    table.BeginRecordEdit(1, record.data());
    record[1] ^= 0x21;
    table.CommitRecordEdit(1, record.data());
    table.BeginRecordEdit(1, record.data());
    record[0] = '*';
    table.NotifyRecordDeleted(1, record.data());
    table.CommitRecordEdit(1, record.data());
  }
}

void Exercise(const TFuzzInput& in) {
  const bool shared = (in.Flags & 1) != 0;
  const bool ndx = (in.Flags & 2) != 0;
  std::string tableBytes = in.Table;
  // The table names its production index, so that the .mdx is opened with it.
  if (!ndx && tableBytes.size() > DbfHeader::kMdxFlag) tableBytes[DbfHeader::kMdxFlag] = 1;
  WriteFile(gDir + "/t.dbf", tableBytes);
  WriteFile(gDir + (ndx ? "/t.ndx" : "/t.mdx"), in.Memo);
  TDbfFile table(gDir + "/t.dbf", WithIndexEngine());
  table.SetMode(shared ? amShared : amExclusive);
  table.OnLocaleError = [](uint8_t&, uint8_t& solution) { solution = solNoMaintenance; };
  table.OpenDataFile();
  if (!table.IsOpen() || table.HeaderLength() == 0 || table.RecordLength() <= 0) return;
  if (ndx) table.AttachIndex(gDir + "/t.ndx", "", 0, false);
  auto* index = dynamic_cast<TIndexFile*>(ndx ? table.IndexFileByName(gDir + "/t.ndx") : table.ProductionIndex());
  if (index == nullptr) return;
  ReadEveryTag(table, *index);
  try {
    ChangeRecords(table, in.Flags);
  } catch (const Exception&) {
  }
  ReadEveryTag(table, *index);
  if (!shared && (in.Flags & 16)) table.RebuildIndex(index, "");
  if (!shared && !ndx && (in.Flags & 32) && !index->TagNames().empty()) index->DeleteTag(index->TagNames().front());
  table.CommitHeader();
  table.CloseDataFile();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No input makes a file of 64 MiB; a write past that fails (EFBIG) instead of filling the
  // disk, and is a finding: the engine followed a damaged page number far past the end. The
  // fuzzer's own handler of SIGXFSZ is replaced at each input (it is installed after this).
  const rlimit limit{64 << 20, 64 << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/uptally-fuzz-index-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  gDir = buffer.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::signal(SIGXFSZ, NoteFileTooLarge);
  TFuzzInput in = TFuzzInput::Decode(data, size);
  for (const char* ext : {".dbf", ".mdx", ".ndx", ".mdx.tmp", ".ndx.tmp", ".dbt", ".rix"}) unlink((gDir + "/t" + ext).c_str());
  try {
    Exercise(in);
  } catch (const Exception&) {
    // Bad input reported as the engine's errors is the expected outcome.
  }
  if (gFileTooLarge) {
    std::fprintf(stderr, "a file grew past 64 MiB\n");
    std::abort();
  }
  return 0;
}
