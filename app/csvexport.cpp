/*
 * Builds the whole CSV text in memory, joining each row's values (each through CsvQuote) with
 * commas and ending every line in CRLF, then hands it to ReplaceFileText, raising Exception with
 * the file name when that fails.
 */
#include "app/csvexport.h"

#include "app/textfile.h"
#include "app/uptally_str.h"
#include "platform/system/csvtext.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {
void AppendLine(std::string& text, const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + CsvQuote(values[i]);
  text += "\r\n";
}
}  // namespace

void WriteCsvFile(const std::string& fileName, const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  AppendLine(text, header);
  for (const auto& row : rows) AppendLine(text, row);
  if (!ReplaceFileText(fileName, text)) throw Exception(Format(UptallyStr::CsvCannotWrite, fileName.c_str()));
}
