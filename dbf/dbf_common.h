// Shared types of the table engine and the text and number helpers that the codec, the index
// engine and the expression parser use alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Table levels, as recognised from the version byte (see dbf_format.h).
enum TFileLevel : uint8_t { flDBase3, flDBase4, flDBase7, flFoxPro, flVisualFoxPro };

// Handler asked when a table's production index file is missing; it may clear DeleteLink to
// refuse the open instead of dropping the link.
using TDbfIndexMissingEvent = std::function<void(bool& deleteLink)>;
// Handler asked when an index file's locale is a problem; Error and Solution are one byte each.
using TDbfLocaleErrorEvent = std::function<void(uint8_t& error, uint8_t& solution)>;

// --- Numbers as text ------------------------------------------------------------------------

// The first `length` characters of `text` as a 32-bit integer: leading blanks and a sign are
// allowed, and a '$' or "0x" prefix reads hexadecimal. `fallback` when they are not a number
// (or do not fit). Reads exactly `length` characters; the text need not be terminated.
int32_t ParseIntText(const char* text, int32_t length, int32_t fallback);
int64_t ParseInt64Text(const char* text, int32_t length, int64_t fallback);
// The characters as a decimal number ('.' as the decimal point, exponent allowed, blanks
// around it allowed); 0 when they are not a number.
double ParseFloatText(const char* text, int32_t length);

// Exactly `width` characters: '-' first when negative, then '0' padding, then the lowest-order
// digits of the magnitude that fit. A negative value needs width >= 2 for its sign; with less
// room only digits are written. Nothing is written for width <= 0.
void FormatPaddedInt(int32_t value, int32_t width, char* destination);
void FormatPaddedInt64(int64_t value, int32_t width, char* destination);
// The decimal digits of the magnitude (no sign, no padding, no terminator); returns the count.
// `destination` must hold 20 characters.
int32_t FormatInt(int32_t value, char* destination);
int32_t FormatInt64(int64_t value, char* destination);
// The value in fixed-point notation with `decimals` digits after '.', right-aligned in `width`
// blank-filled characters. A value whose text does not fit (too many integer digits, not a
// number, infinite) fills the width with '*', the customary overflow mark of numeric fields.
void FormatFloatText(double value, int32_t width, int32_t decimals, char* destination);

// --- Folders and file names ---------------------------------------------------------------

// `folder` when it is absolute (begins with '/'); otherwise `folder` under `baseFolder`,
// expanded to a full name. A non-empty result ends in '/'.
std::string ResolveFolder(const std::string& baseFolder, const std::string& folder);
// ResolveFolder of the file name's folder part, followed by its name part.
std::string ResolveFileName(const std::string& baseFolder, const std::string& fileName);
// The text with '/' appended unless it already ends in one (empty stays empty).
std::string EnsureTrailingBackslash(const std::string& text);
