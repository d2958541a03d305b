// TIniFile: a settings file in the profile format, read and written key by key.
//
// The file is a list of lines: "[Section]" lines open a section, "key=value" lines inside a
// section hold values, lines starting with ';' are comments; every other line is kept as it
// is. Section and key names are matched without regard to (ASCII) case and to blanks around
// them; the first match wins. A value read loses the blanks around it and one pair of
// enclosing quotes.
//
// Each write rereads the file and replaces it as a whole: the new text goes to a temporary
// file in the same folder, is synced, and is renamed over the old one, so a killed process
// leaves either the old file or the new one. A line that is not touched keeps its bytes; a
// changed key keeps its spelling and only its value changes; a new key is added at the end
// of its section, a new section at the end of the file. A write that fails raises Exception
// "Unable to write to %s" with the file name; an existing file that its owner made read-only
// counts as a failure (it is never replaced behind the owner's back).
//
// The object holds only the file name (nothing is cached between calls), unless BeginUpdate
// asked it to gather writes: then they change a copy of the text in memory (reads see it too)
// and UpdateFile replaces the file once for all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct TProfileText;

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);
  ~TIniFile();

  const std::string& FileName() const { return FileName_; }

  // The value text of section/ident, or nullopt when the file, section or key is missing.
  std::optional<std::string> ReadValue(const std::string& section, const std::string& ident) const;
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& defaultValue) const;
  // The value as an integer: decimal with an optional sign, or hexadecimal after "0x"/"0X"
  // (up to eight digits, taken as a 32-bit pattern). Text that is no such integer, or a
  // missing key, gives `defaultValue`.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t defaultValue) const;

  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  // Writes the value as decimal text.
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);

  // Gathers the following writes until UpdateFile, which writes them all at once (or raises
  // "Unable to write to %s" and writes none).
  void BeginUpdate();
  void UpdateFile();

 private:
  std::string FileName_;
  std::unique_ptr<TProfileText> Pending_;  // the text being changed between BeginUpdate and UpdateFile
};

// The integer rule of ReadInteger on its own; false when `text` is no integer.
bool TryParseProfileInteger(const std::string& text, int32_t& value);
