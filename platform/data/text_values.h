// Numbers as text, the way fields and variants read and write them: whole decimal numbers and
// decimal fractions with '.' (an exponent allowed), blanks around them allowed, nothing else
// (no hexadecimal, no "inf" or "nan"); and the text forms of numbers. None of them depends on
// the C locale.
#pragma once

#include <cstdint>
#include <string>

// The text without the blanks around it.
std::string TrimBlanks(const std::string& text);
// An optional sign and decimal digits that fit 64 bits.
bool ParseWholeNumber(const std::string& text, int64_t& value);
// A finite decimal number.
bool ParseDecimalNumber(const std::string& text, double& value);
// `precision` significant digits (15 when not 1 to 17), shortest form.
std::string FloatText(double value, int32_t precision = 15);
