// Text of comma-separated value files (RFC 4180).
#pragma once

#include <string>

// `value` as one field of a CSV line: unchanged, or quoted when it holds a comma, a quote or a
// line break (its quotes doubled).
std::string CsvQuote(const std::string& value);
