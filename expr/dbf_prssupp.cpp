/*
 * Converts number token text into 32-bit integers and doubles; every failure goes through
 * RaiseInvalid, which raises EConvertError with the message pattern filled in with the offending
 * text.
 */
#include "expr/dbf_prssupp.h"

#include <limits>

#include "expr/dbf_prsstr.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"
#include "platform/system/number_text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1 marks a character that is not a hex digit, and the caller treats it as a failure.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

[[noreturn]] void RaiseInvalid(const char* pattern, const std::string& text) {
  throw EConvertError(Format(pattern, text.c_str()));
}

}  // namespace

int32_t TextToInteger(const std::string& text) {
  if (text.empty()) RaiseInvalid(PrsStr::InvalidInteger, text);
  // The 64-bit accumulator is checked after every digit, so "2147483648" raises before anything
  // can wrap; a sign is not accepted.
  int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) RaiseInvalid(PrsStr::InvalidInteger, text);
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) RaiseInvalid(PrsStr::InvalidInteger, text);
  }
  return static_cast<int32_t>(value);
}

int32_t HexTextToInteger(const std::string& digits, const std::string& shown) {
  if (digits.empty()) RaiseInvalid(PrsStr::InvalidInteger, shown);
  uint64_t value = 0;
  for (char c : digits) {
    int v = HexValue(c);
    if (v < 0) RaiseInvalid(PrsStr::InvalidInteger, shown);
    value = value * 16 + static_cast<uint64_t>(v);
    // Checked per digit, so nine significant hex digits fail.
    if (value > 0xFFFFFFFFu) RaiseInvalid(PrsStr::InvalidInteger, shown);
  }
  // Going through uint32_t keeps the bit pattern, so "FFFFFFFF" gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

double TextToFloat(const std::string& text) {
  // Validate the shape first: the reader alone would accept forms we do not want (inf, nan).
  size_t i = 0;
  const size_t n = text.size();
  size_t mantissaDigits = 0;
  int64_t firstNonZeroExponent = 0;  // decimal exponent of the leading non-zero digit, plus one
  bool seenNonZero = false;
  int64_t integerDigits = 0;
  // integerDigits counts digits from the first non-zero one on, so "007" gives 1.
  while (i < n && IsDigit(text[i])) {
    if (!seenNonZero && text[i] != '0') {
      seenNonZero = true;
      integerDigits = 0;
    }
    if (seenNonZero) ++integerDigits;
    ++mantissaDigits;
    ++i;
  }
  // Counts zeros after the point that come before the first non-zero digit when the integer part
  // is all zeros, so "0.005" gives 2.
  int64_t leadingFractionZeros = 0;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) {
      if (!seenNonZero) {
        if (text[i] != '0') seenNonZero = true;
        else ++leadingFractionZeros;
      }
      ++mantissaDigits;
      ++i;
    }
  }
  // "." alone or "e5" fails here.
  if (mantissaDigits == 0) RaiseInvalid(PrsStr::InvalidFloat, text);
  int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    size_t exponentDigits = 0;
    while (i < n && IsDigit(text[i])) {
      // Digits past the cap are still consumed, so the exponent cannot overflow.
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
      ++exponentDigits;
      ++i;
    }
    if (exponentDigits == 0) RaiseInvalid(PrsStr::InvalidFloat, text);
    if (negative) exponent = -exponent;
  }
  if (i != n) RaiseInvalid(PrsStr::InvalidFloat, text);
  // An all-zero mantissa gives 0 whatever the exponent, as in "0e999999".
  if (!seenNonZero) return 0.0;
  // "12.5e3" gives 2 + 3 = 5, and "0.005" gives -2.
  firstNonZeroExponent = (integerDigits > 0 ? integerDigits : -leadingFractionZeros) + exponent;

  double value = 0.0;
  const std::errc error = ReadFloat(text, value);
  if (error == std::errc::result_out_of_range) {
    // A positive exponent means overflow: "1e400" (401) raises, while "1e-400" (-399) underflows
    // to 0.
    if (firstNonZeroExponent > 0) RaiseInvalid(PrsStr::InvalidFloat, text);
    return 0.0;
  }
  if (error != std::errc()) RaiseInvalid(PrsStr::InvalidFloat, text);
  return value;
}
