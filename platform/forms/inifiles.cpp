/*
 * Reads and edits a profile file as a list of lines. LoadProfile splits the file and notes its
 * line end, FindKey finds the section header, the section's end and the key's line, and writes
 * change the list and join it back with the same line end. Each call loads the file again unless
 * BeginUpdate has made Pending_; then reads and writes share that copy until UpdateFile replaces
 * the file once. Names are compared through SameName, trimmed and ignoring ASCII case, and the
 * first matching section and key are used. TryParseProfileInteger holds the integer rule that
 * ReadInteger applies to a value.
 */
#include "platform/forms/inifiles.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/forms/forms_str.h"
#include "platform/system/exceptions.h"
#include "platform/system/file_replace.h"
#include "platform/system/format.h"
#include "platform/system/number_text.h"
#include "platform/system/paths.h"

// The file as lines, with the line end it uses ("\r\n" when its first line ends so, else "\n").
struct TProfileText {
  // Each line is kept without its terminator, including a '\r' before the '\n'.
  std::vector<std::string> Lines;
  std::string LineEnd = "\n";
};

namespace {

// '\n' is left out because lines are already split on it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// " Main " and "MAIN" match: both are trimmed, then compared letter by letter with A-Z folded to
// a-z.
bool SameName(const std::string& a, const std::string& b) {
  std::string x = Trim(a), y = Trim(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(x[i]) != lower(y[i])) return false;
  }
  return true;
}

bool LoadProfile(const std::string& fileName, TProfileText& text) {
  // Binary mode keeps the '\r' bytes, so the file's line end can be detected.
  std::ifstream in(fileName, std::ios::binary);
  // A missing or unreadable file gives false and leaves `text` untouched, so callers go on with no
  // lines.
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string bytes = buffer.str();
  size_t start = 0;
  while (start < bytes.size()) {
    // "a\r\nb" gives lines "a" and "b" with LineEnd "\r\n"; a final '\n' ends the loop without
    // adding an empty line, so "a\nb\n" gives two lines.
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      if (text.Lines.empty()) text.LineEnd = "\r\n";
    }
    text.Lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

// The name of a "[name]" line; false for other lines.
bool SectionName(const std::string& line, std::string& name) {
  std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] != '[') return false;
  size_t close = trimmed.find(']');
  // Without ']', the rest after '[' is the name; "[Main] ; note" gives "Main".
  name = trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  return true;
}

// Splits a "key=value" line; false for comments and lines without '='.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == ';') return false;
  // The '=' is looked for in the untrimmed line, so key and value keep their blanks: "  Width =
  // 80" gives key "  Width " and value " 80", which callers trim.
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  key = line.substr(0, equals);
  value = line.substr(equals + 1);
  return true;
}

// Where a section and a key sit in the lines: the section's header line and the line after
// its last non-blank line, and the key's line (npos for what is missing).
struct TKeyPlace {
  size_t Section = std::string::npos;
  size_t SectionEnd = std::string::npos;
  size_t Key = std::string::npos;
};

TKeyPlace FindKey(const TProfileText& text, const std::string& section, const std::string& ident) {
  TKeyPlace place;
  for (size_t i = 0; i < text.Lines.size(); ++i) {
    std::string name;
    if (!SectionName(text.Lines[i], name) || !SameName(name, section)) continue;
    place.Section = i;
    place.SectionEnd = i + 1;
    for (size_t j = i + 1; j < text.Lines.size(); ++j) {
      if (SectionName(text.Lines[j], name)) break;
      // Blank lines do not move SectionEnd, so a new key lands after the last non-blank line:
      // header at 3, keys at 4 and 5, a blank line at 6 and the next header at 7 give SectionEnd
      // 6.
      if (!Trim(text.Lines[j]).empty()) place.SectionEnd = j + 1;
      std::string key, value;
      // Only the first matching key is recorded; later duplicates are ignored.
      if (place.Key == std::string::npos && KeyLine(text.Lines[j], key, value) && SameName(key, ident))
        place.Key = j;
    }
    break;
  }
  return place;
}

std::string StripQuotes(const std::string& value) {
  // Only a pair of the same quote is removed: 'x' gives x, while "x' is kept as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

[[noreturn]] void RaiseUnableToWrite(const std::string& fileName) {
  throw Exception(Format(FormsStr::UnableToWrite, fileName.c_str()));
}

// Replaces the file with `bytes` (see file_replace.h); the error names the file as shown.
void ReplaceFile(const std::string& shownName, const std::string& bytes) {
  try {
    // Only EStreamError is turned into the "Unable to write" exception; other exceptions pass
    // through.
    ReplaceFileContents(shownName, bytes);
  } catch (const EStreamError&) {
    RaiseUnableToWrite(shownName);
  }
}

std::string JoinLines(const TProfileText& text) {
  std::string bytes;
  // Every line, the last included, gets the line end, so the written file always ends with one.
  for (const std::string& line : text.Lines) bytes += line + text.LineEnd;
  return bytes;
}

}  // namespace

bool TryParseProfileInteger(const std::string& text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  // The sign comes before "0x", so "-0x10" gives -16.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const bool hex = text.size() >= i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
  if (hex) i += 2;
  // "", "-" and "0x" are rejected here.
  if (i >= text.size()) return false;
  const size_t digits = text.size() - i;
  // Eight hex digits fit in 32 bits, and leading zeros count, so "0x000000001" is rejected.
  if (hex && digits > 8) return false;
  int64_t result = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    result = result * (hex ? 16 : 10) + digit;
    // Decimal stops beyond 2147483648, the size of INT32_MIN, so "-2147483648" still parses and
    // the int64 never overflows; the range check below rejects "2147483648".
    if (!hex && result > int64_t{INT32_MAX} + 1) return false;
  }
  // The digits are taken as a 32-bit pattern: "0xFFFFFFFF" gives -1 and "0x80000000" gives
  // INT32_MIN.
  if (hex) result = static_cast<int32_t>(static_cast<uint32_t>(result));
  if (negative) result = -result;
  if (result < INT32_MIN || result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

TIniFile::TIniFile(std::string fileName) : FileName_(std::move(fileName)) {}
TIniFile::~TIniFile() = default;

std::optional<std::string> TIniFile::ReadValue(const std::string& section, const std::string& ident) const {
  TProfileText text;
  // With an update gathering writes, reads work on a copy of the pending text, so writes not yet
  // saved are seen.
  if (Pending_) text = *Pending_;
  else if (!LoadProfile(FileName_, text)) return std::nullopt;
  TKeyPlace place = FindKey(text, section, ident);
  if (place.Key == std::string::npos) return std::nullopt;
  std::string key, value;
  KeyLine(text.Lines[place.Key], key, value);
  return StripQuotes(Trim(value));
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) const {
  return ReadValue(section, ident).value_or(defaultValue);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t defaultValue) const {
  std::optional<std::string> text = ReadValue(section, ident);
  int32_t value = defaultValue;
  if (!text || !TryParseProfileInteger(*text, value)) return defaultValue;
  return value;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  // A name or value with a line break would add lines of its own to the file.
  for (const std::string* part : {&section, &ident, &value})
    if (part->find_first_of("\r\n") != std::string::npos) RaiseUnableToWrite(FileName_);
  TProfileText loaded;
  // If loading fails, `loaded` stays empty and the write makes a text holding only the new section
  // and key.
  if (!Pending_) LoadProfile(FileName_, loaded);
  TProfileText& text = Pending_ ? *Pending_ : loaded;
  TKeyPlace place = FindKey(text, section, ident);
  if (place.Key != std::string::npos) {
    std::string key, old;
    KeyLine(text.Lines[place.Key], key, old);
    // The key keeps its spelling and the blanks before '='; everything after '=' is replaced, so "
    // Width =80" becomes " Width =120".
    text.Lines[place.Key] = key + "=" + value;
  } else if (place.Section != std::string::npos) {
    text.Lines.insert(text.Lines.begin() + static_cast<std::ptrdiff_t>(place.SectionEnd), ident + "=" + value);
  } else {
    while (!text.Lines.empty() && Trim(text.Lines.back()).empty()) text.Lines.pop_back();
    // After trailing blank lines are dropped, one empty line separates the new section from the
    // text before it.
    if (!text.Lines.empty()) text.Lines.emplace_back();
    text.Lines.push_back("[" + section + "]");
    text.Lines.push_back(ident + "=" + value);
  }
  // While an update is gathering, the change stays in Pending_ until UpdateFile.
  if (!Pending_) ReplaceFile(FileName_, JoinLines(text));
}

void TIniFile::BeginUpdate() {
  // A second BeginUpdate does not reload, so one UpdateFile ends both.
  if (Pending_) return;
  Pending_ = std::make_unique<TProfileText>();
  LoadProfile(FileName_, *Pending_);
}

void TIniFile::UpdateFile() {
  if (!Pending_) return;
  // Pending_ is released before writing, so when ReplaceFile throws the gathered writes are
  // dropped and later calls work on the file again.
  std::unique_ptr<TProfileText> text = std::move(Pending_);
  ReplaceFile(FileName_, JoinLines(*text));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, IntegerText(value));
}
