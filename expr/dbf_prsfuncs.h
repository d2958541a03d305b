// The functions and operators of dBase index, filter and FOR expressions that need no table:
// text (UPPER to PADR), choice (IIF), dates (DTOC to CMONTH, DATE), numbers (VAL to MAX), the
// comparisons, the logical operators and the substring test $.
//
// Values follow dBase: a text function of a fixed-width field may give fewer characters than the
// field holds (TRIM), but its width rule gives the most it can give, so that a key made of such
// functions has a length that does not depend on the record (the key is padded with blanks to
// it). Numbers come out as doubles, so that STR shows them as dBase does. The date-time number 0,
// which an empty date field gives, is the blank date: DTOC shows it as "  /  /  ", DAY, MONTH
// and YEAR give 0, CDOW and CMONTH the empty text, and it sorts before every other date.
// Text comparisons are made byte by byte as with SET EXACT OFF: the left text is compared for
// the length of the right one, so "abc" = "ab" holds and "ab" = "abc" does not.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr/dbf_prsdef.h"

// TCaseFunction: UPPER or LOWER, mapping each byte through a table of its code page.
//
// Must hold: Map sends every byte to its partner of the other case, or to itself; a byte marked
// in Lead starts a character of two bytes, which is copied as it is. Until SetCodePageMaps is
// called only the ASCII letters change.
class TCaseFunction : public TFunction {
 public:
  TCaseFunction(const std::string& name, bool upper);
  void SetCodePageMaps(const std::array<uint8_t, 256>& map, const std::array<bool, 256>& lead) {
    Map = map;
    Lead = lead;
  }
  bool ToUpper() const { return Upper; }

  std::array<uint8_t, 256> Map;
  std::array<bool, 256> Lead{};

 private:
  bool Upper;
};

// The relation a comparison operator tests.
enum class TRelation : uint8_t { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };

// TComparison: one overload of a comparison operator (= <> # < > <= >=).
class TComparison : public TFunction {
 public:
  TComparison(const std::string& name, const std::string& argTypes, TExprEvaluator evaluator,
              TRelation relation);
  TRelation Relation() const { return Relation_; }

 private:
  TRelation Relation_;
};

// Precedences of the operators (a lower number binds tighter; text and number "+" have 40).
inline constexpr int32_t kComparisonPrecedence = 60;
inline constexpr int32_t kNotPrecedence = 65;
inline constexpr int32_t kAndPrecedence = 70;
inline constexpr int32_t kOrPrecedence = 80;

// Every word above, new, in the order they are to be registered.
std::vector<std::unique_ptr<TExprWord>> MakeDBaseWords();

// DATE(): today's date as a date-time number. Exposed so that a caller can tell whether a
// program reads the clock.
void TodayValue(TExprNode* node);

// Width rules shared with the table's own text functions.
int64_t SameWidthAsFirst(const TExprNode* node, const int64_t* argWidths);
template <int N>
int64_t FixedWidth(const TExprNode*, const int64_t*) {
  return N;
}

// The day number (1 January of year 1 is day 1) of a date-time number; false for the blank
// date (0), a value that is not finite, and days outside the years 1 to 9999.
bool DayNumberOfDateTime(double value, int32_t& dayNumber);
// ROUND: the value rounded to its first 15 significant digits, then half away from zero to
// `decimals` places (negative places round to tens, hundreds...).
double RoundHalfAway(double value, int32_t decimals);
