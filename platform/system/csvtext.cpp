/*
 * Quotes a CSV field only when needed, doubling inner quotes: a"b becomes "a""b".
 */
#include "platform/system/csvtext.h"

std::string CsvQuote(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}
