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

// Width rules (the most characters each can give; -1 without a bound).
int64_t StrOfFloatWidth(const TExprNode* node, const int64_t* argWidths);
int64_t StrOfIntegerWidth(const TExprNode* node, const int64_t* argWidths);
int64_t StrOfSmallIntWidth(const TExprNode* node, const int64_t* argWidths);
int64_t SubTextWidth(const TExprNode* node, const int64_t* argWidths);

// The text STR makes of a double before its width is applied: FormatDecimalText (dbf_common.h)
// with `decimals` clamped to 0..18, so that a key built with STR and the value a numeric field
// stores are rounded alike. `text` must hold kDecimalTextSize characters.
int32_t FormatStrFloat(double value, int32_t decimals, char* text);
