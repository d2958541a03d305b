// Writes tables through the engine (or, with "dataset", through TDbf and its field setters) for
// the independent readers to check, and prints what was written as JSON (one object per table:
// file, fields, records), in the value forms of the canonical dump: C text, N/F/I/B/Y numbers
// (null when blank), D "YYYY-MM-DD" or null, T "YYYY-MM-DDTHH:MM:SS" or null, L true/false/
// null, M text. A nullable field of the Visual FoxPro tables (always written through the
// engine) left without a value is written as null.
//
//   write_peer_tables DIR [dataset] > expected.json
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset/dbf.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_foxpro.h"
#include "platform/system/clock.h"
#include "platform/system/memory_stream.h"

namespace {

struct TValue {
  std::optional<std::string> Text;  // C, M (M: empty = no memo)
  std::optional<double> Number;     // N, F, I, B, Y
  std::optional<double> Stamp;      // T: date-time (day number * 86400000 + milliseconds)
  std::optional<int32_t> Date;      // D day number
  std::optional<bool> Logical;      // L

  bool Empty() const { return !Text && !Number && !Stamp && !Date && !Logical; }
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
  if (v == std::floor(v)) {
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
  }
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);  // the shortest exact form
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
  // FoxPro's own types and nulls: the Visual FoxPro tables are written through the engine.
  virtual void Typed(int32_t k, TFieldType type, const void* value) {
    (void)k, (void)type, (void)value;
    throw std::logic_error("FoxPro values are written through the engine");
  }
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
  void Typed(int32_t k, TFieldType type, const void* value) override { File_->WriteFieldValue(k, type, Record_.data(), value); }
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
      if ((fields[k].Flags & FoxPro::kFieldNullable) && v.Empty()) {
        writer->Typed(f, ftString, nullptr);
        std::printf("%snull", k ? ", " : "");
        continue;
      }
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
        case 'I':
          if (v.Number) {
            const int32_t i = static_cast<int32_t>(*v.Number);
            writer->Typed(f, ftInteger, &i);
            json = NumberJson(i);
          }
          break;
        case 'B':
        case 'Y':
          if (v.Number) {
            writer->Typed(f, fields[k].Letter == 'Y' ? ftCurrency : ftFloat, &*v.Number);
            json = NumberJson(*v.Number);
          }
          break;
        case 'T':
          if (v.Stamp) {
            writer->Typed(f, ftDateTime, &*v.Stamp);
            const int32_t day = static_cast<int32_t>(std::floor(*v.Stamp / kMillisecondsPerDay));
            const int64_t seconds = static_cast<int64_t>(*v.Stamp - static_cast<double>(day) * kMillisecondsPerDay) / 1000;
            int y, m, d;
            DecodeDate(day, y, m, d);
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, static_cast<int>(seconds / 3600),
                          static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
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

// The Visual FoxPro tables: every type the readers know and memos around the boundaries of the
// .fpt's 64-byte blocks (8 bytes of each memo's first block hold its type and length). With
// nulls, the nullable fields come first: their bits in _NullFlags are then their field numbers,
// which is where python3-dbf looks for them (FoxPro numbers only the nullable fields). Without,
// no field is nullable and the table has no _NullFlags, which npm dbffile cannot read.
std::vector<TNewField> FoxProFields(bool nulls) {
  const uint8_t null = nulls ? FoxPro::kFieldNullable : 0;
  return {{"NAME", 'C', 20, 0, null},  {"PRICE", 'N', 12, 2, null}, {"BORN", 'D', 8, 0, null},
          {"MONEY", 'Y', 8, 4, null}, {"STAMP", 'T', 8, 0, null},  {"QTY", 'N', 8, 0},
          {"RATIO", 'F', 14, 5},      {"ACTIVE", 'L', 1, 0},       {"NOTES", 'M', 4, 0},
          {"COUNT", 'I', 4, 0},       {"AMOUNT", 'B', 8, 4}};
}

std::vector<std::vector<TValue>> FoxProRows(bool nulls) {
  const size_t memoSizes[] = {0, 1, 55, 56, 57, 120, 121, 1300, 3000};
  std::vector<std::vector<TValue>> rows;
  for (size_t i = 0; i < std::size(memoSizes); ++i) {
    const int n = static_cast<int>(i);
    std::vector<TValue> row(FoxProFields(nulls).size());
    // Row i leaves nullable field i - 1 without a value.
    const auto given = [&](int field) { return !nulls || n != field + 1; };
    if (given(0)) row[0].Text = "vfp " + std::to_string(i);
    if (given(1)) row[1].Number = (n * 1234567.0 - 4000000) / 100.0;
    if (given(2)) row[2].Date = Day(1900 + n * 13, 1 + n, 1 + n * 3);
    if (given(3)) row[3].Number = (n * 1234567.0 - 5000000) / 10000.0;
    if (given(4)) row[4].Stamp = Day(1950 + n * 9, 1 + n, 2 + n * 2) * kMillisecondsPerDay + ((n * 3600 + n * 61) % 86400) * 1000.0;
    row[5].Number = n * 1234 - 3000;
    row[6].Number = (n * 31337 - 90000) / 100000.0;
    row[7].Logical = i % 2 == 0;
    row[8].Text = MemoText(memoSizes[i], n);
    row[9].Number = i == 8 ? -2147483648.0 : n * 987654 - 2000000;
    row[10].Number = (n * 7654321.0 - 20000000) / 1024.0;
    rows.push_back(row);
  }
  return rows;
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
  WriteTable(dir + "/enginevfp.dbf", flVisualFoxPro, FoxProFields(true), FoxProRows(true), false, false);
  WriteTable(dir + "/enginevfp_plain.dbf", flVisualFoxPro, FoxProFields(false), FoxProRows(false), false, false);
  std::printf("]\n");
  return 0;
}
