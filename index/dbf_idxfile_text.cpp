/*
 * Turns one key of the current tag into display text, choosing the form by the tag's comparison
 * kind. Decimal keys go to DecimalKeyText, and double keys become a number or, on date tags,
 * YYYYMMDD. Every other key is read as character bytes and converted to UTF-8.
 */
#include "index/dbf_idxfile_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_endian.h"
#include "expr/dbf_parser.h"
#include "index/dbf_idxfile.h"
#include "platform/system/clock.h"
#include "platform/system/codepage.h"
#include "platform/system/exceptions.h"
#include "platform/system/number_text.h"

namespace {

std::string NumberText(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  // Whole values under 1e15 print without a decimal point (42.0 gives "42"); the bound keeps the
  // int64_t cast in range.
  if (value == std::floor(value) && std::fabs(value) < 1e15) return IntegerText(static_cast<int64_t>(value));
  return ShortestText(value);
}

bool IsDateTag(TIndexFile& index) {
  if (index.CurrentKeyType() == 'D') return true;
  // A tag counts as a date tag also when its compiled expression yields a date-time; a parser
  // exception counts as not a date.
  try {
    TDbfParser* parser = index.Parser();
    return parser != nullptr && parser->CompiledKind() == vkDateTime;
  } catch (const Exception&) {
    return false;
  }
}

std::string DateText(double dateTime) {
  // A damaged key may hold any double; only the days of the years 1 to 9999 are dates.
  const double day = std::floor(dateTime);
  if (!(day >= -700000.0 && day <= 3000000.0)) return "00000000";
  int y = 0, m = 0, d = 0;
  DecodeDate(static_cast<int32_t>(day) + kDateTimeEpochDay, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
  return text;
}

}  // namespace

std::string KeyDisplayText(TIndexFile& index, const uint8_t* key) {
  switch (index.KeyCompare()) {
    case TKeyCompare::kcDecimal: return DecimalKeyText(key);
    case TKeyCompare::kcDouble: {
      const double value = GetLEDouble(key);
      if (!IsDateTag(index)) return NumberText(value);
      // Each format stores dates in its own key form, so the matching converter runs before
      // DateText.
      const bool julian = index.IndexFormat() == TIndexFormat::ifMdx;
      return DateText(julian ? DateTimeFromMdxDateKey(value) : DateTimeFromNdxDateKey(value));
    }
    default: break;
  }
  const size_t length = static_cast<size_t>(index.Key().KeyLength);
  // The text ends at the first zero byte, or after KeyLength bytes when there is none.
  const void* zero = std::memchr(key, 0, length);
  std::string text(reinterpret_cast<const char*>(key), zero ? static_cast<const uint8_t*>(zero) - key : length);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  int codePage = index.Table() != nullptr ? index.Table()->TableCodePage() : 0;
  // 437 is also used when the table's code page is not installed.
  if (codePage == 0 || !IsCodePageInstalled(codePage)) codePage = 437;
  return CodePageToUtf8(codePage, text);
}
