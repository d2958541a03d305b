/*
 * Parses and prints numbers as text. Each parser trims blanks, drops one leading '+' and checks
 * the first character. It then hands the rest to ReadInteger or ReadFloat.
 */
#include "platform/data/text_values.h"

#include "platform/system/number_text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string TrimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool ParseWholeNumber(const std::string& text, int64_t& value) {
  const std::string t = TrimBlanks(text);
  std::string_view number(t);
  // The check after this accepts '-' only when it is the very first character of the trimmed text,
  // by comparing data() with t.data(). So "-5" passes, while "+-5" becomes "-5" at a later address
  // and fails.
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  // The reader takes a '-' itself; after a '+' only digits may follow.
  if (number.empty() || !(IsDigit(number[0]) || (number[0] == '-' && number.data() == t.data()))) return false;
  return ReadInteger(number, value);
}

bool ParseDecimalNumber(const std::string& text, double& value) {
  const std::string t = TrimBlanks(text);
  // Decimal numbers only: the reader would also take the words inf and nan.
  for (char c : t)
    if (!(IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
  std::string_view number(t);
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  if (number.empty() || !(IsDigit(number[0]) || number[0] == '.' || (number[0] == '-' && number.data() == t.data())))
    return false;
  return ReadFloat(number, value) == std::errc();
}

std::string FloatText(double value, int32_t precision) {
  // A precision outside 1..17 falls back to 15, so 0 or 20 both print 15 significant digits.
  return GeneralText(value, precision < 1 || precision > 17 ? 15 : precision);
}
