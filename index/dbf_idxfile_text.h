// Keys of the current tag as people read them (dbftool keys, check reports, tests): a
// character key as UTF-8 text, converted from the table's code page (437 when it names none),
// up to its first zero byte and without trailing blanks; a numeric key as a decimal number
// (whole numbers without a decimal point); a date key as YYYYMMDD.
#pragma once

#include <cstdint>
#include <string>

class TIndexFile;

std::string KeyDisplayText(TIndexFile& index, const uint8_t* key);
