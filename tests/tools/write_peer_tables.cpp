// Writes tables through the engine for the independent readers to check, and prints what was
// written as JSON (one object per table: file, fields, records), in the value forms of the
// canonical dump: C text, N/F numbers (null when blank), D "YYYY-MM-DD" or null, L true/false/
// null, M text.
//
//   write_peer_tables DIR > expected.json
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

void WriteTable(const std::string& name, TFileLevel level, const std::vector<TNewField>& fields,
                const std::vector<std::vector<TValue>>& rows, bool first) {
  auto file = CreateTableFile(name, amExclusiveNew, level, fields);
  TDbfFile& table = *file;
  std::printf("%s{\"file\": %s, \"fields\": [", first ? "" : ",\n", Json(name.substr(name.rfind('/') + 1)).c_str());
  for (size_t k = 0; k < fields.size(); ++k)
    std::printf("%s[%s, \"%c\", %d, %d]", k ? ", " : "", Json(fields[k].Name).c_str(), fields[k].Letter,
                table.Structure().Items(static_cast<int32_t>(k)).Size(), table.Structure().Items(static_cast<int32_t>(k)).Precision());
  std::printf("], \"records\": [");
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordLength()));
  for (size_t r = 0; r < rows.size(); ++r) {
    table.FillBlankRecord(record.data());
    std::printf("%s\n  [", r ? "," : "");
    for (size_t k = 0; k < fields.size(); ++k) {
      const TValue& v = rows[r][k];
      int32_t f = static_cast<int32_t>(k);
      std::string json = "null";
      switch (fields[k].Letter) {
        case 'C':
          table.WriteFieldValue(f, ftString, record.data(), v.Text->c_str());
          json = Json(*v.Text);
          break;
        case 'N':
        case 'F':
          if (v.Number) {
            double d = *v.Number;
            table.WriteFieldValue(f, ftFloat, record.data(), &d);
            json = NumberJson(d);
          }
          break;
        case 'D':
          if (v.Date) {
            table.WriteFieldValue(f, ftDate, record.data(), &*v.Date);
            int y, m, d;
            DecodeDate(*v.Date, y, m, d);
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
            json = Json(text);
          }
          break;
        case 'L':
          if (v.Logical) {
            int16_t b = *v.Logical ? 1 : 0;
            table.WriteFieldValue(f, ftBoolean, record.data(), &b);
            json = *v.Logical ? "true" : "false";
          }
          break;
        case 'M': {
          TMemoryStream s;
          s.Write(v.Text->data(), static_cast<int32_t>(v.Text->size()));
          int32_t block = 0;
          table.MemoStore()->StoreMemo(block, 0, s);
          if (block > 0) table.WriteFieldValue(f, ftInteger, record.data(), &block);
          json = Json(*v.Text);
          break;
        }
      }
      std::printf("%s%s", k ? ", " : "", json.c_str());
    }
    std::printf("]");
    table.AppendRecord(record.data());
  }
  std::printf("]}");
  table.CommitHeader();
  table.CloseDataFile();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_peer_tables DIR\n");
    return 2;
  }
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
  WriteTable(dir + "/engine3.dbf", flDBase3, fields, rows, true);
  WriteTable(dir + "/engine4.dbf", flDBase4, fields, rows, false);
  std::printf("]\n");
  return 0;
}
