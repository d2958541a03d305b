#include "platform/data/text_values.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string TrimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool ParseWholeNumber(const std::string& text, int64_t& value) {
  std::string t = TrimBlanks(text);
  size_t i = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  errno = 0;
  long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  value = v;
  return true;
}

bool ParseDecimalNumber(const std::string& text, double& value) {
  std::string t = TrimBlanks(text);
  if (t.empty()) return false;
  // strtod also takes hexadecimal and the words inf and nan; these numbers are decimal.
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string FloatText(double value, int32_t precision) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*g", static_cast<int>(precision < 1 || precision > 17 ? 15 : precision), value);
  return text;
}
