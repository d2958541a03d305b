// Numbers as text and text as numbers, the same in every process whatever its C locale.
//
// A Qt program sets the C locale from the environment, and under de_DE printf's "%g" writes a
// decimal comma and strtod stops at a '.'. Stored numbers, index keys, the settings file and
// what dbftool prints must read and write alike in every process, so every conversion of the
// engine, the dataset and the tools goes through here: '.' as the decimal point, no digit
// grouping, std::to_chars and std::from_chars underneath, which never consult the locale.
//
// The Put forms write into [first, last) and return the end of the text, or nullptr when it
// does not fit (what was written then is of no use). The Read forms take the whole of
// [first, last) as the number: no blanks, no '+' in front; they never throw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

// --- numbers to text ------------------------------------------------------------------------

// The decimal digits of the value, '-' first when it is negative.
char* PutInteger(char* first, char* last, int64_t value);
// The shortest text that reads back as exactly the value ("1.5", "1e+20", "inf", "nan").
char* PutShortest(char* first, char* last, double value);
// As the C library's "%.<precision>g", "%.<decimals>f" and "%.<decimals>e" in the "C" locale.
char* PutGeneral(char* first, char* last, double value, int precision);
char* PutFixed(char* first, char* last, double value, int decimals);
char* PutScientific(char* first, char* last, double value, int decimals);

std::string IntegerText(int64_t value);
std::string ShortestText(double value);
std::string GeneralText(double value, int precision);

// --- text to numbers ------------------------------------------------------------------------

// An optional '-' and decimal digits, within the 64-bit range.
bool ReadInteger(std::string_view text, int64_t& value);
// A decimal number: [-]digits[.digits][(e|E)[+|-]digits] (a point with digits on either side),
// as std::from_chars reads it, which also takes "inf" and "nan": callers that refuse those
// check the text's shape first. std::errc() when read; result_out_of_range when the value is
// too large or too small for a double (`value` is then unchanged); invalid_argument otherwise.
std::errc ReadFloat(std::string_view text, double& value);
