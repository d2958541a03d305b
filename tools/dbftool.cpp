// dbftool: prints a dBase table in a canonical form (dump), its header facts (info) or its
// records as CSV (csv), packs it (pack), and looks after its indexes (tags, keys, index,
// reindex, check; tools/dbftool_index.cpp).
//
//   dbftool dump TABLE.dbf   fields, then every record with its deletion flag and values,
//                            one JSON object per line, text converted to UTF-8
//   dbftool info TABLE.dbf   level, version, language driver, dates, counts, lengths, fields,
//                            memo file style and block size; for FoxPro tables also the table
//                            flags, code-page mark, backlink and field flags
//   dbftool csv TABLE.dbf    the live records through the dataset, RFC 4180 CSV with a header
//                            row, UTF-8, dates as YYYY-MM-DD, memos included
//   dbftool pack TABLE.dbf [FILE.ndx ...]
//                            removes the deleted records through the dataset (exclusive access)
//                            and rebuilds the indexes; the previous files stay as .obf and .obt
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "dataset/dbf.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_endian.h"
#include "dbf/dbf_format.h"
#include "dbf/dbf_foxpro.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_str.h"
#include "index/dbf_idxfile.h"
#include "platform/system/clock.h"
#include "platform/system/codepage.h"
#include "platform/system/csvtext.h"
#include "platform/system/jsontext.h"
#include "platform/system/exceptions.h"
#include "platform/data/typed_fields.h"
#include "platform/system/format.h"
#include "platform/system/memory_stream.h"
#include "platform/system/paths.h"
#include "platform/system/number_text.h"
#include "dbftool_index.h"

namespace {

// Printed to stdout with exit status 0 for a lone --help or -h, and to stderr with status 2 when
// the command is unknown or its argument count is out of range.
constexpr const char* kUsage =
    "usage: dbftool dump TABLE.dbf\n"
    "       dbftool info TABLE.dbf\n"
    "       dbftool csv TABLE.dbf\n"
    "       dbftool pack TABLE.dbf [FILE.ndx ...]\n"
    "       dbftool tags TABLE.dbf\n"
    "       dbftool keys TABLE.dbf TAG|FILE.ndx\n"
    "       dbftool index TABLE.dbf TAG|FILE.ndx EXPRESSION [--unique] [--distinct] [--descending]\n"
    "       dbftool reindex TABLE.dbf [FILE.ndx ...]\n"
    "       dbftool check TABLE.dbf [FILE.ndx ...]\n"
    "\n"
    "dump     prints the fields, then every record (deleted ones included) with its deletion\n"
    "         flag and decoded values, one JSON object per line; text and memos are converted\n"
    "         from the table's code page (437 when it names none) to UTF-8. FoxPro's hidden\n"
    "         system fields (_NullFlags) are left out; a null value shows as null.\n"
    "info     prints the header facts: level, version byte, language driver and code page, date\n"
    "         of last update, record counts, header and record length, fields, memo file; for\n"
    "         FoxPro tables the table flags, code-page mark, backlink and field flags.\n"
    "csv      prints the live records as CSV (RFC 4180) with a header row of field names: text\n"
    "         and memos in UTF-8, dates as YYYY-MM-DD, binary and graphic fields in hexadecimal.\n"
    "pack     removes the records marked deleted (needs the table to itself) and rebuilds the\n"
    "         production index and the .ndx files named; the previous table and memo file are\n"
    "         kept beside it as .obf and .obt.\n"
    "tags     lists the tags of the production index (TABLE.mdx), one line each:\n"
    "         NAME<TAB>EXPRESSION<TAB>KEY TYPE<TAB>KEY LENGTH<TAB>FLAGS<TAB>NUMBER OF KEYS\n"
    "         where FLAGS is unique, distinct and/or descending, or -.\n"
    "keys     prints every entry of a tag (or of an .ndx file) in index order, KEY<TAB>RECNO:\n"
    "         text keys in UTF-8 without trailing blanks, numbers as dump prints them, dates\n"
    "         as YYYYMMDD.\n"
    "index    adds a tag to the production index (making TABLE.mdx when missing), or makes\n"
    "         an .ndx file, and fills it from the table; a tag or file of that name is\n"
    "         replaced once the new one is complete. EXPRESSION is a field name or a key\n"
    "         expression. --unique leaves out later records with a key already present,\n"
    "         --distinct refuses them, --descending orders from the greatest key.\n"
    "reindex  marks deleted the records that no append completed, rebuilds every tag of the\n"
    "         production index and the .ndx files named, then checks them as check does:\n"
    "         exits with 0 only when every index is whole and in line with the table.\n"
    "check    verifies the production index and the .ndx files named against the table:\n"
    "         every record was written by an append that completed, every live record has\n"
    "         exactly one entry holding its key, no entry names a record that is not there,\n"
    "         entries are in order, every page lies inside the file and is well formed.\n"
    "         Prints what is wrong and exits with 1 when anything is (or when the production\n"
    "         index does not open); run reindex to bring the indexes back in line.\n";


// JSON has no NaN or Infinity, so non-finite values go out as quoted text. Whole values below 1e15
// in magnitude print as integers (12.0 gives 12); every int64 conversion in that range is exact.
// All other values go through ShortestText (0.125 gives 0.125).
std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return JsonQuote(ShortestText(value));
  if (value == std::floor(value) && std::fabs(value) < 1e15) return IntegerText(static_cast<int64_t>(value));
  return ShortestText(value);
}

// Turns a day number into YYYY-MM-DD through DecodeDate. dump, keys and csv-style output all rely
// on this zero-padded form.
std::string DateText(int32_t dayNumber) {
  int y = 0, m = 0, d = 0;
  DecodeDate(dayNumber, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// The value counts milliseconds, as day number times kMillisecondsPerDay plus the time of day. It
// is rounded to the nearest millisecond first, then split. For example, a remainder of 3723004 ms
// prints as T01:02:03.004.
std::string DateTimeText(double value) {
  int64_t ms = static_cast<int64_t>(std::llround(value));
  int32_t day = static_cast<int32_t>(ms / kMillisecondsPerDay);
  int64_t rest = ms % kMillisecondsPerDay;
  char text[48];
  std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d.%03d", DateText(day).c_str(), static_cast<int>(rest / 3600000),
                static_cast<int>(rest / 60000 % 60), static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
  return text;
}

// The code page text of a table is decoded in: its own, or 437 when it names none known here.
int TextCodePage(int tableCodePage) {
  // A code page of 0 means the table names none. A page that is not installed here cannot be
  // converted, so it also falls back to 437.
  return tableCodePage == 0 || !IsCodePageInstalled(tableCodePage) ? 437 : tableCodePage;
}

class TTableDumper {
 public:
  // The code page is fixed once, from the table header, and is used for every field name, text
  // value and memo this dumper decodes.
  explicit TTableDumper(TDbfFile& table) : Table_(table), CodePage_(TextCodePage(table.TableCodePage())) {}

  std::string Text(const std::string& bytes) const { return CodePageToUtf8(CodePage_, bytes); }

  // A field's value as JSON, by the framework type the field's letter reads as. A field with a
  // set null bit (FoxPro) is null whatever its type.
  std::string Value(const TDbfFieldDef& field, int32_t index, const uint8_t* record) {
    // The null bit is tested before the type switch, so a null FoxPro value of any type prints as
    // null.
    if (field.NullBit >= 0 && NullFlagBit(record, field.NullFlagsOffset, field.NullBit)) return "null";
    switch (field.FieldType()) {
      case ftString: {
        // One byte more than the field size leaves room for the terminator that strlen relies on.
        // A failed read gives an empty string, not null.
        std::vector<char> text(static_cast<size_t>(field.Size()) + 1);
        if (!Table_.ReadFieldValue(index, ftString, text.data(), record)) return "\"\"";
        // The text stops at the first NUL. Trailing blanks and NULs are then trimmed, so a padded
        // C field "ABC   " prints as "ABC".
        std::string s(text.data(), std::strlen(text.data()));
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return JsonQuote(Text(s));
      }
      // Small and large integers are both read through ftLargeint into 64 bits, so no width is
      // lost.
      case ftSmallint:
      case ftLargeint: {
        int64_t v = 0;
        return Table_.ReadFieldValue(index, ftLargeint, &v, record) ? IntegerText(v) : "null";
      }
      case ftInteger:
      case ftAutoInc: {
        // A number letter reads whole numbers of any width as 64 bits; the binary ones as 32.
        if (field.Traits().Number) {
          int64_t v = 0;
          return Table_.ReadFieldValue(index, ftLargeint, &v, record) ? IntegerText(v) : "null";
        }
        int32_t v = 0;
        return Table_.ReadFieldValue(index, ftInteger, &v, record) ? IntegerText(v) : "null";
      }
      // Currency is read as ftFloat, a double, and printed with JsonNumber like any other number.
      case ftFloat:
      case ftCurrency: {
        double v = 0;
        return Table_.ReadFieldValue(index, ftFloat, &v, record) ? JsonNumber(v) : "null";
      }
      case ftDate: {
        int32_t v = 0;
        return Table_.ReadFieldValue(index, ftDate, &v, record) ? JsonQuote(DateText(v)) : "null";
      }
      case ftDateTime: {
        double v = 0;
        return Table_.ReadFieldValue(index, ftDateTime, &v, record) ? JsonQuote(DateTimeText(v)) : "null";
      }
      // Booleans come back as a 16-bit value. Any nonzero value prints true.
      case ftBoolean: {
        int16_t v = 0;
        if (!Table_.ReadFieldValue(index, ftBoolean, &v, record)) return "null";
        return v ? "true" : "false";
      }
      case ftMemo: return JsonQuote(Text(Memo(index, record)));
      case ftBlob:
      case ftGraphic: return HexValue(Memo(index, record));  // bytes, not text
      case ftVarBytes: {
        // The buffer starts with a 16-bit length, copied in host byte order, followed by up to
        // Size bytes of data. Only the first length bytes after those two are printed.
        std::vector<uint8_t> bytes(static_cast<size_t>(field.Size()) + 2);
        if (!Table_.ReadFieldValue(index, ftVarBytes, bytes.data(), record)) return "{\"hex\": \"\"}";
        uint16_t length = 0;
        std::memcpy(&length, bytes.data(), sizeof length);
        return HexValue(std::string(bytes.begin() + 2, bytes.begin() + 2 + length));
      }
      // Field types not listed above print as null rather than failing the dump.
      default: return "null";
    }
  }

 private:
  // Two lowercase hex digits per byte, wrapped as {"hex": ...} so byte values can be told apart
  // from JSON strings. Four chars fit two digits and the terminator.
  static std::string HexValue(const std::string& bytes) {
    std::string hex;
    char digits[4];
    for (unsigned char c : bytes) {
      std::snprintf(digits, sizeof digits, "%02x", c);
      hex += digits;
    }
    return "{\"hex\": \"" + hex + "\"}";
  }

  // Loads the memo named by the field's block reference into a memory stream and returns its raw
  // bytes. The callers decide whether these are text or bytes.
  std::string Memo(int32_t index, const uint8_t* record) {
    TMemoryStream stream;
    Table_.LoadFieldMemo(index, record, stream);
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
  }

  TDbfFile& Table_;
  int CodePage_;
};

// The first line lists each visible field as [name, letter, size, precision]. Then each record
// from 1 to CountRecords is fetched raw and printed with its deletion flag. k stays the table's
// own field index even when system fields are skipped, so Value reads the intended field.
void Dump(TDbfFile& table) {
  TDbfFieldDefs& fields = table.Structure();
  TTableDumper dumper(table);
  std::string line = "{\"fields\": [";
  bool first = true;
  for (int32_t k = 0; k < fields.Count(); ++k) {
    const TDbfFieldDef& f = fields.Items(k);
    // System fields such as _NullFlags are skipped both here and in the value loop below. This
    // keeps the value columns aligned with the field list.
    if (f.IsSystemField()) continue;
    if (!first) line += ", ";
    first = false;
    line.append("[").append(JsonQuote(dumper.Text(f.FieldName())));
    line.append(", ").append(JsonQuote(std::string(1, f.NativeFieldType())));
    line.append(", ").append(IntegerText(f.Size())).append(", ").append(IntegerText(f.Precision())).append("]");
  }
  std::cout << line << "]}\n";
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordLength()));
  // This is the record count taken from the file, the one Info prints as "records (file)", not the
  // count stored in the header.
  const int32_t count = table.CountRecords();
  for (int32_t n = 1; n <= count; ++n) {
    table.FetchPage(n, record.data());
    // The first byte of each record is the deletion mark; only '*' counts as deleted.
    line = std::string("{\"deleted\": ") + (record[0] == '*' ? "true" : "false") + ", \"values\": [";
    first = true;
    for (int32_t k = 0; k < fields.Count(); ++k) {
      if (fields.Items(k).IsSystemField()) continue;
      if (!first) line += ", ";
      first = false;
      line += dumper.Value(fields.Items(k), k, record.data());
    }
    std::cout << line << "]}\n";
  }
}

const char* MemoStyleName(TMemoStyle style) {
  switch (style) {
    case msDBase3: return "dBase III";
    case msDBase4: return "dBase IV";
    case msFoxPro: return "FoxPro";
  }
  // Reached only for a style value outside the three named ones.
  return "?";
}

// FoxPro's field flags and autoincrement counter, as a suffix of the field's line.
std::string FieldFlagsText(const TDbfFieldDef& f) {
  // Autoincrement and binary are reported as alternatives: an autoincrement field never shows "
  // binary". The counter is printed as unsigned 32 bits.
  std::string text;
  if (f.IsSystemField()) text += " system";
  if (f.FieldFlags & FoxPro::kFieldNullable) text += " nullable";
  if (f.IsAutoIncrement())
    text += " autoincrement next " + IntegerText(static_cast<uint32_t>(f.NextCounter)) + " step " +
            IntegerText(f.AutoIncrementStep);
  else if (f.FieldFlags & FoxPro::kFieldBinary)
    text += " binary";
  return text;
}

// FoxPro's table flags and backlink.
void FoxProFacts(TDbfFile& table) {
  // The flags and backlink are read straight from the raw header bytes, not through field
  // definitions.
  const uint8_t* h = table.HeaderBuffer();
  const uint8_t flags = h[FoxPro::kTableFlags];
  std::string names;
  if (flags & FoxPro::kTableHasCdx) names += " structural-cdx";
  if (flags & FoxPro::kTableHasMemo) names += " memo";
  if (flags & FoxPro::kTableIsDatabase) names += " database";
  std::printf("table flags:      0x%02X%s\n", flags, names.c_str());
  // The backlink starts right after the field descriptors. It is read up to the first NUL,
  // kBacklinkSize bytes or the end of the header, whichever comes first. An empty result prints
  // "(none)".
  const int32_t start = table.Layout().DescriptorsEnd(table.Structure().Count());
  std::string backlink;
  for (int32_t i = start; i < table.HeaderLength() && i < start + FoxPro::kBacklinkSize && h[i] != 0; ++i)
    backlink += static_cast<char>(h[i]);
  std::printf("backlink:         %s\n", backlink.empty() ? "(none)" : backlink.c_str());
}

void Info(TDbfFile& table) {
  const uint8_t* h = table.HeaderBuffer();
  std::printf("file:             %s\n", table.FileName().c_str());
  std::printf("level:            %s\n", table.Traits().Name);
  std::printf("version byte:     0x%02X\n", h[DbfHeader::kVersion]);
  // In the FoxPro layout the byte is a code-page mark. Layouts with no language-driver name print
  // the raw id in hex; the rest print the driver name.
  if (table.FoxProLayout())
    std::printf("code-page mark:   0x%02X\n", table.LanguageDriverId());
  else if (!table.Layout().LanguageDriverName)
    std::printf("language driver:  0x%02X\n", table.LanguageDriverId());
  else
    std::printf("language driver:  %s\n", table.LanguageDriverName().c_str());
  std::printf("code page:        %d\n", table.TableCodePage());
  // The year byte counts from 1900, so the byte 124 gives 2024. The raw bytes are printed too, so
  // that odd values stay visible.
  std::printf("last update:      %04d-%02d-%02d (bytes %d %d %d)\n", 1900 + h[DbfHeader::kYear], h[DbfHeader::kMonth],
              h[DbfHeader::kDay], h[DbfHeader::kYear], h[DbfHeader::kMonth], h[DbfHeader::kDay]);
  // The header count is read as little-endian 32 bits, so it can be compared with the file count
  // on the next line.
  std::printf("records (header): %u\n", GetLE32(h + DbfHeader::kRecordCount));
  std::printf("records (file):   %d\n", table.CountRecords());
  std::printf("header length:    %d\n", table.HeaderLength());
  std::printf("record length:    %d\n", table.RecordLength());
  // FoxPro tables print their table flags and backlink in place of the dBase production-index flag
  // byte.
  if (table.FoxProLayout()) FoxProFacts(table);
  else std::printf("production index: %s\n", h[DbfHeader::kMdxFlag] ? "yes" : "no");
  std::printf("fields:           %d\n", table.Structure().Count());
  for (int32_t k = 0; k < table.Structure().Count(); ++k) {
    const TDbfFieldDef& f = table.Structure().Items(k);
    // The flags suffix is added only for FoxPro fields. Other levels end each field line at its
    // offset.
    std::printf("  %-11s %c %3d %2d  offset %d%s\n", f.FieldName().c_str(), f.NativeFieldType(), f.Size(), f.Precision(),
                f.RecordOffset, f.FoxPro() ? FieldFlagsText(f).c_str() : "");
  }
  if (TMemoFile* memo = table.MemoStore())
    std::printf("memo file:        %s, %s style, block size %d, next free block %d\n", memo->FileName().c_str(),
                MemoStyleName(memo->MemoStyle()), memo->BlockSize(), memo->NextFreeBlock());
  else
    std::printf("memo file:        none\n");
  // Any warning the table recorded about its FoxPro index is shown last.
  if (!table.CdxWarning().empty()) std::printf("warning:          %s\n", table.CdxWarning().c_str());
}

// A table for the dataset commands: the name made absolute against the working folder (the
// dataset takes relative folders from the program's), and never made when it is missing.
void PrepareDataset(TDbf& dbf, const std::string& name) {
  // Relative names are resolved against the working folder here, because the dataset would resolve
  // them against the program's folder. A missing file throws, and main turns that into exit status
  // 1.
  const std::string file = ExpandFileName(name);
  if (FindExistingFile(file).empty()) throw Exception(Format(DbfStr::FileNotFound, file.c_str()));
  dbf.SetTableName(file);
}

// Plain lowercase hex of the bytes, with no wrapper, for CSV cells.
std::string Hex(const std::string& bytes) {
  std::string hex;
  char digits[4];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

int Csv(const std::vector<std::string>& args) {
  const std::string& name = args[0];
  TDbf dbf;
  PrepareDataset(dbf, name);
  // Opened read-only, since csv only reads.
  dbf.SetReadOnly(true);
  dbf.Open();
  // Text goes from the table's code page straight to UTF-8, not through the program's.
  const int codePage = TextCodePage(dbf.DbfFile()->TableCodePage());
  std::string line;
  for (int32_t k = 0; k < dbf.FieldCount(); ++k) {
    // With transliteration off, AsString returns the table's own bytes. CodePageToUtf8 then
    // converts them once, directly, to UTF-8.
    dbf.Fields()[k].Transliterate = false;
    line += (k ? "," : "") + CsvQuote(CodePageToUtf8(codePage, dbf.Fields()[k].FieldName()));
  }
  // CRLF line ends, as RFC 4180 asks for.
  std::cout << line << "\r\n";
  for (dbf.First(); !dbf.Eof(); dbf.Next()) {
    line.clear();
    for (int32_t k = 0; k < dbf.FieldCount(); ++k) {
      TField& field = dbf.Fields()[k];
      std::string value = field.AsString();
      // Only string and memo values are re-encoded. Blob fields become hex, and every other type
      // is printed as AsString gives it.
      if (field.DataType() == ftString || field.DataType() == ftMemo) value = CodePageToUtf8(codePage, value);
      else if (field.IsBlob()) value = Hex(value);
      line += (k ? "," : "") + CsvQuote(value);
    }
    std::cout << line << "\r\n";
  }
  dbf.Close();
  std::cout.flush();
  return 0;
}

// Needs the table to itself, hence exclusive mode. For example, 10 records before and 7 after
// prints "7 records kept, 3 deleted records removed".
int Pack(const std::vector<std::string>& args) {
  const std::string& name = args[0];
  TDbf dbf;
  PrepareDataset(dbf, name);
  dbf.SetExclusive(true);
  // The .ndx files named are opened with the table, so that packing rebuilds them with the
  // production index.
  for (size_t k = 1; k < args.size(); ++k) dbf.Indexes().Add().IndexFile = ExpandFileName(args[k]);
  // The .ndx files must be in Indexes before Open, so that CompactTable rebuilds them along with
  // the production index.
  dbf.Open();
  const int32_t before = dbf.RecordCount();
  dbf.CompactTable();
  const int32_t after = dbf.RecordCount();
  dbf.Close();
  std::printf("%s: %d records kept, %d deleted records removed\n", dbf.TableName().c_str(), after, before - after);
  return 0;
}

int DumpOrInfo(const std::string& command, const std::string& name) {
  // Opened read-only through the index engine. dump and info only read the header and records.
  TDbfFile table(name, WithIndexEngine());
  table.SetMode(amReadOnly);
  table.OpenDataFile();
  // A file that did not open, or has no header, stops here with an exception, which gives exit
  // status 1.
  if (!table.IsOpen() || table.HeaderLength() == 0) throw Exception("Invalid DBF file: the table has no structure.");
  if (command == "dump") Dump(table);
  else Info(table);
  std::cout.flush();
  table.CloseDataFile();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string command = argc > 1 ? argv[1] : "";
  // args holds everything after the command. std::min keeps the range valid when argc is 1, in
  // which case args is empty.
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  struct Command {
    const char* Name;
    size_t MinArgs, MaxArgs;
    int (*Run)(const std::vector<std::string>&);
  };
  // The argument limits count the table name. 1000 only bounds the commands that take any number
  // of .ndx files.
  static const Command kCommands[] = {
      {"tags", 1, 1, ShowTags},   {"keys", 2, 2, ShowKeys},          {"index", 3, 6, MakeIndex},
      {"reindex", 1, 1000, Reindex}, {"check", 1, 1000, CheckIndexes}, {"csv", 1, 1, Csv},
      {"pack", 1, 1000, Pack},
  };
  try {
    // dump and info take exactly the table name and bypass the command table.
    if ((command == "dump" || command == "info") && args.size() == 1) return DumpOrInfo(command, args[0]);
    for (const Command& c : kCommands) {
      if (command != c.Name) continue;
      // A count outside the limits leaves the loop and falls through to the usage text with status
      // 2.
      if (args.size() < c.MinArgs || args.size() > c.MaxArgs) break;
      // stdout is flushed before and after the command, so printf output already buffered comes
      // out ahead of the command's own output and before any error on stderr.
      std::fflush(stdout);
      const int status = c.Run(args);
      std::fflush(stdout);
      return status;
    }
  } catch (const std::exception& error) {
    std::fflush(stdout);
    // The message names the first argument, normally the table, or nothing when there were no
    // arguments.
    std::fprintf(stderr, "dbftool: %s: %s\n", args.empty() ? "" : args[0].c_str(), error.what());
    return 1;
  }
  // Reached for an unknown command, or a known one with a wrong argument count.
  std::fputs(kUsage, stderr);
  return 2;
}
