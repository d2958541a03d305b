// printf-style formatting of the engine's fixed messages ("%s", "%d").
#pragma once

#include <cstdio>
#include <string>

// Formats `pattern` with the given arguments into a std::string. Arguments are passed to
// snprintf as they are: give C strings for "%s" (use .c_str()) and ints for "%d".
template <typename... Args>
std::string Format(const char* pattern, Args... args) {
  int n = std::snprintf(nullptr, 0, pattern, args...);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, pattern, args...);
  return out;
}
