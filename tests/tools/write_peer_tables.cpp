// Writes tables through the engine (or, with "dataset", through TDbf and its field setters) for
// the independent readers to check, and prints what was written as JSON (one object per table:
// file, fields, records), in the value forms of the canonical dump: C text, N/F numbers (null
// when blank), D "YYYY-MM-DD" or null, L true/false/null, M text.
//
//   write_peer_tables DIR [dataset] > expected.json
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset/dbf.h"
#include "dbf/dbf_dbffile.h"
#include "platform/system/clock.h"
#include "platform/system/memory_stream.h"

namespace {

struct TValue {
  std::optional<std::string> Text;  // C, M (M: empty = no memo)
  std::optional<double> Number;     // N, F
  std::optional<int32_t> Date;      // D day number
  std::optional<bool> Logical;      // L
};

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string NumberJson(double v) {
  char text[64];
  if (v == std::floor(v)) std::snprintf(text, sizeof text, "%.0f", v);
  else std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

int32_t Day(int y, int m, int d) {
  int32_t n = 0;
  TryEncodeDate(y, m, d, n);
  return n;
}

std::string MemoText(size_t n, int seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i % 61 == 60) ? '\n' : static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

// Writes the records of a new table field by field: through the table engine, or through the
// dataset and its field setters.
class TRecordWriter {
 public:
  virtual ~TRecordWriter() = default;
  virtual void Start() = 0;
  virtual void Text(int32_t k, const std::string& text) = 0;
  virtual void Number(int32_t k, double value) = 0;
  virtual void Date(int32_t k, int32_t day) = 0;
  virtual void Logical(int32_t k, bool value) = 0;
  virtual void Memo(int32_t k, const std::string& text) = 0;
  virtual void Finish() = 0;
  virtual void Close() = 0;
  // Size and decimals of field k as the table holds them.
  virtual const TDbfFieldDef& Field(int32_t k) = 0;
};

class TEngineWriter : public TRecordWriter {
 public:
  TEngineWriter(const std::string& name, TFileLevel level, const std::vector<TNewField>& fields)
      : File_(CreateTableFile(name, amExclusiveNew, level, fields)), Record_(static_cast<size_t>(File_->RecordLength())) {}
  void Start() override { File_->FillBlankRecord(Record_.data()); }
  void Text(int32_t k, const std::string& text) override { File_->WriteFieldValue(k, ftString, Record_.data(), text.c_str()); }
  void Number(int32_t k, double value) override { File_->WriteFieldValue(k, ftFloat, Record_.data(), &value); }
  void Date(int32_t k, int32_t day) override { File_->WriteFieldValue(k, ftDate, Record_.data(), &day); }
  void Logical(int32_t k, bool value) override {
    int16_t b = value ? 1 : 0;
    File_->WriteFieldValue(k, ftBoolean, Record_.data(), &b);
  }
  void Memo(int32_t k, const std::string& text) override {
    TMemoryStream s;
    s.Write(text.data(), static_cast<int32_t>(text.size()));
    int32_t block = 0;
    File_->MemoStore()->StoreMemo(block, 0, s);
    if (block > 0) File_->WriteFieldValue(k, ftInteger, Record_.data(), &block);
  }
  void Finish() override { File_->AppendRecord(Record_.data()); }
  void Close() override {
    File_->CommitHeader();
    File_->CloseDataFile();
  }
  const TDbfFieldDef& Field(int32_t k) override { return File_->Structure().Items(k); }

 private:
  std::unique_ptr<TDbfFile> File_;
  std::vector<uint8_t> Record_;
};

class TDatasetWriter : public TRecordWriter {
 public:
  TDatasetWriter(const std::string& name, TFileLevel level, const std::vector<TNewField>& fields) {
    Dbf_.SetTableName(name);
    Dbf_.SetExclusive(true);
    Dbf_.SetFormatLevel(level == flDBase3 ? 3 : level == flDBase7 ? 7 : 4);
    TDbfFieldDefs defs;
    for (const TNewField& f : fields) defs.Add(f.Name, f.Letter, f.Size, f.Decimals);
    Dbf_.MakeTableFrom(&defs);
    Dbf_.Open();
  }
  void Start() override { Dbf_.Append(); }
  void Text(int32_t k, const std::string& text) override { Dbf_.Fields()[k].SetAsString(text); }
  void Number(int32_t k, double value) override { Dbf_.Fields()[k].SetAsFloat(value); }
  void Date(int32_t k, int32_t day) override { Dbf_.Fields()[k].SetAsDateTime(DayNumberToDateTime(day)); }
  void Logical(int32_t k, bool value) override { Dbf_.Fields()[k].SetAsBoolean(value); }
  void Memo(int32_t k, const std::string& text) override { Dbf_.Fields()[k].SetAsString(text); }
  void Finish() override { Dbf_.Post(); }
  void Close() override { Dbf_.Close(); }
  const TDbfFieldDef& Field(int32_t k) override { return Dbf_.DbfFile()->Structure().Items(k); }

 private:
  TDbf Dbf_;
};

void WriteTable(const std::string& name, TFileLevel level, const std::vector<TNewField>& fields,
                const std::vector<std::vector<TValue>>& rows, bool first, bool throughDataset) {
  std::unique_ptr<TRecordWriter> writer;
  if (throughDataset) writer = std::make_unique<TDatasetWriter>(name, level, fields);
  else writer = std::make_unique<TEngineWriter>(name, level, fields);
  std::printf("%s{\"file\": %s, \"fields\": [", first ? "" : ",\n", Json(name.substr(name.rfind('/') + 1)).c_str());
  for (size_t k = 0; k < fields.size(); ++k)
    std::printf("%s[%s, \"%c\", %d, %d]", k ? ", " : "", Json(fields[k].Name).c_str(), fields[k].Letter,
                writer->Field(static_cast<int32_t>(k)).Size(), writer->Field(static_cast<int32_t>(k)).Precision());
  std::printf("], \"records\": [");
  for (size_t r = 0; r < rows.size(); ++r) {
    writer->Start();
    std::printf("%s\n  [", r ? "," : "");
    for (size_t k = 0; k < fields.size(); ++k) {
      const TValue& v = rows[r][k];
      int32_t f = static_cast<int32_t>(k);
      std::string json = "null";
      switch (fields[k].Letter) {
        case 'C':
          writer->Text(f, *v.Text);
          json = Json(*v.Text);
          break;
        case 'N':
        case 'F':
          if (v.Number) {
            writer->Number(f, *v.Number);
            json = NumberJson(*v.Number);
          }
          break;
        case 'D':
          if (v.Date) {
            writer->Date(f, *v.Date);
            int y, m, d;
            DecodeDate(*v.Date, y, m, d);
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
            json = Json(text);
          }
          break;
        case 'L':
          if (v.Logical) {
            writer->Logical(f, *v.Logical);
            json = *v.Logical ? "true" : "false";
          }
          break;
        case 'M':
          writer->Memo(f, *v.Text);
          json = Json(*v.Text);
          break;
      }
      std::printf("%s%s", k ? ", " : "", json.c_str());
    }
    std::printf("]");
    writer->Finish();
  }
  std::printf("]}");
  writer->Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "dataset")) {
    std::fprintf(stderr, "usage: write_peer_tables DIR [dataset]\n");
    return 2;
  }
  const bool throughDataset = argc == 3;
  const std::string dir = argv[1];
  const std::vector<TNewField> fields = {{"NAME", 'C', 20, 0},  {"QTY", 'N', 8, 0},    {"PRICE", 'N', 12, 2},
                                    {"RATIO", 'F', 14, 5}, {"BORN", 'D', 8, 0},   {"ACTIVE", 'L', 1, 0},
                                    {"NOTES", 'M', 10, 0}};
  const size_t memoSizes[] = {0, 10, 504, 505, 510, 511, 512, 1300, 3000};
  std::vector<std::vector<TValue>> rows;
  for (size_t i = 0; i < std::size(memoSizes); ++i) {
    std::vector<TValue> row(fields.size());
    row[0].Text = i == 1 ? "" : "name " + std::to_string(i) + (i % 2 ? " odd" : "");
    if (i != 2) row[1].Number = static_cast<double>(static_cast<int>(i * 1234) - 3000);
    if (i != 3) row[2].Number = (static_cast<double>(i) * 1234567 - 4000000) / 100.0;
    if (i != 4) row[3].Number = static_cast<double>(static_cast<int>(i * 31337) - 90000) / 100000.0;
    if (i != 5) row[4].Date = Day(1900 + static_cast<int>(i) * 13, 1 + static_cast<int>(i), 1 + static_cast<int>(i) * 3);
    if (i != 6) row[5].Logical = i % 2 == 0;
    row[6].Text = MemoText(memoSizes[i], static_cast<int>(i));
    rows.push_back(row);
  }
  std::printf("[");
  WriteTable(dir + "/engine3.dbf", flDBase3, fields, rows, true, throughDataset);
  WriteTable(dir + "/engine4.dbf", flDBase4, fields, rows, false, throughDataset);
  std::printf("]\n");
  return 0;
}
