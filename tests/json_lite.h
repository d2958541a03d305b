// A small JSON reader for test manifests: objects, arrays, strings (with \u escapes, as
// UTF-8), numbers, true, false and null. Malformed input raises std::runtime_error.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// One node type for every JSON kind. Only the fields matching Type are filled: Bool, Number
// together with Text, Text alone, Items or Members. Parse builds the tree through ParseValue,
// which decides what to read from the first character that is not a space.
struct TJson {
  enum class Kind { Null, Bool, Number, String, Array, Object } Type = Kind::Null;
  bool Bool = false;
  double Number = 0;
  std::string Text;  // a string, or a number as written
  std::vector<TJson> Items;
  std::map<std::string, TJson> Members;

  // A missing name, or a node that is not an object, yields a shared static Null. Chained lookups
  // such as j["a"]["b"] therefore end in IsNull() instead of throwing.
  const TJson& operator[](const std::string& name) const {
    static const TJson none;
    auto it = Members.find(name);
    return it == Members.end() ? none : it->second;
  }
  // Items.at throws std::out_of_range past the end, including on a node that is not an array.
  const TJson& operator[](size_t i) const { return Items.at(i); }
  bool IsNull() const { return Type == Kind::Null; }

  // Only the first value is read; text after it is not looked at.
  static TJson Parse(const std::string& text) {
    size_t p = 0;
    TJson value = ParseValue(text, p);
    return value;
  }

 private:
  static void SkipSpace(const std::string& s, size_t& p) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) ++p;
  }
  // Encodes one code point in one to four bytes. For example, 0xE9 is below 0x800, so it becomes
  // 0xC0|(0xE9>>6)=0xC3 followed by 0x80|(0xE9&0x3F)=0xA9.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  static std::string ParseString(const std::string& s, size_t& p) {
    std::string out;
    ++p;  // opening quote
    while (p < s.size() && s[p] != '"') {
      char c = s[p++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p >= s.size()) break;
      char e = s[p++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned code = static_cast<unsigned>(std::strtoul(s.substr(p, 4).c_str(), nullptr, 16));
          p += 4;
          if (code >= 0xD800 && code < 0xDC00 && s.compare(p, 2, "\\u") == 0) {
            unsigned low = static_cast<unsigned>(std::strtoul(s.substr(p + 2, 4).c_str(), nullptr, 16));
            p += 6;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        // Any other escaped character, such as a quote, a backslash or a slash, is kept as it
        // stands.
        default: out += e; break;
      }
    }
    // The loop ran out of input before a closing quote.
    if (p >= s.size()) throw std::runtime_error("unterminated string");
    ++p;
    return out;
  }
  static TJson ParseValue(const std::string& s, size_t& p) {
    SkipSpace(s, p);
    if (p >= s.size()) throw std::runtime_error("unexpected end");
    TJson v;
    const char c = s[p];
    if (c == '{') {
      v.Type = Kind::Object;
      ++p;
      SkipSpace(s, p);
      while (p < s.size() && s[p] != '}') {
        SkipSpace(s, p);
        std::string name = ParseString(s, p);
        SkipSpace(s, p);
        if (p >= s.size() || s[p] != ':') throw std::runtime_error("expected :");
        ++p;
        // When a name repeats, the later value replaces the earlier one in Members.
        v.Members[name] = ParseValue(s, p);
        SkipSpace(s, p);
        if (p < s.size() && s[p] == ',') ++p;
        SkipSpace(s, p);
      }
      // Steps past the closing brace.
      ++p;
    } else if (c == '[') {
      v.Type = Kind::Array;
      ++p;
      SkipSpace(s, p);
      while (p < s.size() && s[p] != ']') {
        v.Items.push_back(ParseValue(s, p));
        SkipSpace(s, p);
        if (p < s.size() && s[p] == ',') ++p;
        SkipSpace(s, p);
      }
      ++p;
    } else if (c == '"') {
      v.Type = Kind::String;
      v.Text = ParseString(s, p);
    } else if (s.compare(p, 4, "true") == 0 || s.compare(p, 5, "false") == 0) {
      v.Type = Kind::Bool;
      v.Bool = s[p] == 't';
      p += v.Bool ? 4 : 5;
    } else if (s.compare(p, 4, "null") == 0) {
      // Type stays Null, its default.
      p += 4;
    } else {
      v.Type = Kind::Number;
      size_t start = p;
      while (p < s.size() && std::string("+-0123456789.eE").find(s[p]) != std::string::npos) ++p;
      if (p == start) throw std::runtime_error("bad value");
      v.Text = s.substr(start, p - start);
      v.Number = std::strtod(v.Text.c_str(), nullptr);
    }
    return v;
  }
};
