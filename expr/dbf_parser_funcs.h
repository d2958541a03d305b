// Evaluators of the functions and operators that key expressions over tables may use.
#pragma once

#include <cstdint>

#include "expr/dbf_prsdef.h"

// Sum of two doubles; EOverflow when finite operands give an infinite sum.
void AddFloats(TExprNode* node);
// STR of a double: optional width (default 18) and decimals (default 0, at most 18).
void StrOfFloat(TExprNode* node);
// STR of a 32-bit or 16-bit integer: optional width, and decimals after a width.
void StrOfInteger(TExprNode* node);
void StrOfSmallInt(TExprNode* node);
// DTOS: a date-time as eight digits yyyymmdd, the day being the whole number at or below the
// value ("00000000" outside the years 1 to 9999).
void DateToDigits(TExprNode* node);
// Year, month and day of a day number >= 1 (1 January of year 1 is day 1), proleptic Gregorian.
void CivilFromDayNumber(int32_t dayNumber, int& year, int& month, int& day);
// SUBSTR(text, start from 1, count); the empty text when the range is not inside the text.
void SubText(TExprNode* node);

// The text STR makes of a double before its width is applied: fixed-point with `decimals`
// (clamped to 0..18) digits after '.', from the value rounded to 18 significant digits and then
// half away from zero; a magnitude of 10^18 or more in scientific form ("1.5E20"); "INF" and
// "NAN" without sign. Returns the length written to `text`, which must hold 48 characters.
int32_t FormatStrFloat(double value, int32_t decimals, char* text);
// The same text by the general route (decimal digits from the library's formatting); the
// function above takes an exact integer shortcut for the usual magnitudes.
int32_t FormatStrFloatExact(double value, int32_t decimals, char* text);
