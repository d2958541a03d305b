// The log as a CSV file (RFC 4180): UTF-8 text, one header row, then one line per row, each
// value quoted when it holds a comma, a quote or a line break (quotes doubled), lines ending
// in CRLF. The file is written beside its final name and moved into place when complete, so
// a failed export never leaves half a file under the name chosen.
#pragma once

#include <string>
#include <vector>

// Values are UTF-8. Raises Exception "Cannot write %s" when the file cannot be written.
void WriteCsvFile(const std::string& fileName, const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string>>& rows);
