/*
 * Converts numbers to text and back with std::to_chars and std::from_chars. The Put functions go
 * through Ended, which turns a conversion that does not fit into nullptr. The Text functions write
 * into a 64-character stack buffer through TextOf and turn that nullptr into an empty string. The
 * Read functions accept a result only when the whole text was consumed.
 */
#include "platform/system/number_text.h"

#include <charconv>

namespace {

// When the text does not fit, to_chars sets ec to value_too_large and the returned ptr is not a
// text end, so only success passes a pointer on.
char* Ended(std::to_chars_result result) { return result.ec == std::errc() ? result.ptr : nullptr; }

// Room for any double in the shortest or general form, and for any 64-bit integer.
constexpr size_t kTextRoom = 64;

// Put receives the bounds of the local buffer and returns the end of what it wrote, or nullptr.
template <class Put>
std::string TextOf(Put put) {
  char text[kTextRoom];
  char* end = put(text, text + sizeof text);
  return end != nullptr ? std::string(text, end) : std::string();
}

}  // namespace

char* PutInteger(char* first, char* last, int64_t value) { return Ended(std::to_chars(first, last, value)); }

char* PutShortest(char* first, char* last, double value) { return Ended(std::to_chars(first, last, value)); }

char* PutGeneral(char* first, char* last, double value, int precision) {
  return Ended(std::to_chars(first, last, value, std::chars_format::general, precision));
}

char* PutFixed(char* first, char* last, double value, int decimals) {
  return Ended(std::to_chars(first, last, value, std::chars_format::fixed, decimals));
}

char* PutScientific(char* first, char* last, double value, int decimals) {
  return Ended(std::to_chars(first, last, value, std::chars_format::scientific, decimals));
}

std::string IntegerText(int64_t value) {
  return TextOf([&](char* first, char* last) { return PutInteger(first, last, value); });
}

std::string ShortestText(double value) {
  return TextOf([&](char* first, char* last) { return PutShortest(first, last, value); });
}

std::string GeneralText(double value, int precision) {
  // "%.17g" of the largest double has 23 characters: the room is enough for precision <= 40.
  if (precision > 40) precision = 40;
  return TextOf([&](char* first, char* last) { return PutGeneral(first, last, value, precision); });
}

bool ReadInteger(std::string_view text, int64_t& value) {
  const char* last = text.data() + text.size();
  int64_t read = 0;
  auto [end, error] = std::from_chars(text.data(), last, read);
  // Trailing characters make it fail: for "12x" from_chars stops before 'x', end differs from
  // last, and value keeps its old contents.
  if (error != std::errc() || end != last) return false;
  value = read;
  return true;
}

std::errc ReadFloat(std::string_view text, double& value) {
  const char* last = text.data() + text.size();
  double read = 0;
  auto [end, error] = std::from_chars(text.data(), last, read, std::chars_format::general);
  if (error != std::errc()) return error;
  // A valid prefix followed by more text, such as "1.5abc", becomes invalid_argument; other errors
  // come back as from_chars gave them, and value is written only on full success.
  if (end != last) return std::errc::invalid_argument;
  value = read;
  return std::errc();
}
