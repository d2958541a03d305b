// Shared types of the table engine and the text and number helpers that the codec, the index
// engine and the expression parser use alike.
#pragma once

#include <array>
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
// around it allowed); 0 when they are not a number. Words such as "nan" or "inf" are not
// numbers: the result is always finite.
double ParseFloatText(const char* text, int32_t length);

// Exactly `width` characters: '-' first when negative, then '0' padding, then the lowest-order
// digits of the magnitude that fit. A negative value needs width >= 2 for its sign; with less
// room only digits are written. Nothing is written for width <= 0.
void FormatPaddedInt(int32_t value, int32_t width, char* destination);
void FormatPaddedInt64(int64_t value, int32_t width, char* destination);
// The width FormatPaddedInt needs to write all digits of `value` and its sign.
int32_t IntegerTextWidth(int64_t value);
// The decimal digits of the magnitude (no sign, no padding, no terminator); returns the count.
// `destination` must hold 20 characters.
int32_t FormatInt(int32_t value, char* destination);
int32_t FormatInt64(int64_t value, char* destination);

// Decimal text of a double, the one rounding that STR and stored numbers share: fixed-point with
// `decimals` (clamped to 0..kMaxTextDecimals) digits after '.', from the value rounded to 18
// significant digits and then half away from zero (2.5 gives 3, -0.125 with two decimals -0.13);
// '-' only when a digit other than 0 shows. A magnitude of 10^18 or more comes out in scientific
// form ("1.5E20"), infinity as "INF" and NaN as "NAN", without sign. Returns the length;
// `text` must hold kDecimalTextSize characters.
inline constexpr int32_t kMaxTextDecimals = 255;
inline constexpr int32_t kDecimalTextSize = 280;
int32_t FormatDecimalText(double value, int32_t decimals, char* text);
// The same text by the general route (decimal digits from the library's formatting);
// FormatDecimalText takes an exact integer shortcut for the usual magnitudes.
int32_t FormatDecimalTextExact(double value, int32_t decimals, char* text);
// The value in fixed-point notation with `decimals` digits after '.', rounded as
// FormatDecimalText rounds, right-aligned in `width` blank-filled characters. False, with
// nothing written, when the text does not fit the width or the value is not finite.
bool FormatFloatText(double value, int32_t width, int32_t decimals, char* destination);

// "00" to "99": two digits per entry, so that numbers can be written a pair at a time.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// --- Folders and file names ---------------------------------------------------------------

// `folder` when it is absolute (begins with '/'); otherwise `folder` under `baseFolder`,
// expanded to a full name. A non-empty result ends in '/'.
std::string ResolveFolder(const std::string& baseFolder, const std::string& folder);
// ResolveFolder of the file name's folder part, followed by its name part.
std::string ResolveFileName(const std::string& baseFolder, const std::string& fileName);
// The text with '/' appended unless it already ends in one (empty stays empty).
std::string EnsureTrailingBackslash(const std::string& text);
