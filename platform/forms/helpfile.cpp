/*
 * Reads the help file format into THelpFile. THelpParser takes the bytes line by line. The first
 * line must be the signature, lines up to the first @topic are header lines, and later lines build
 * the last topic's paragraphs. EndParagraph turns each paragraph into a block, and ParseSpans
 * splits its links out. A broken rule throws Exception at once, with the line number when there is
 * one; Load reads a bounded number of bytes and leaves every check to Parse.
 */
#include "platform/forms/helpfile.h"

#include <algorithm>
#include <fstream>

#include "platform/forms/forms_str.h"
#include "platform/system/exceptions.h"
#include "platform/system/format.h"

namespace {

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A context number: 1 to 10 decimal digits, at most 2147483647.
bool ParseContext(std::string_view text, int32_t& context) {
  // Ten digits at most keep the int64_t sum from overflowing (9999999999 fits), and "2147483648"
  // is then rejected below. Leading zeros pass ("007" is 7); a sign does not.
  if (text.empty() || text.size() > 10) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return false;
  context = static_cast<int32_t>(value);
  return true;
}

// Only ASCII letters change, so the UTF-8 bytes of other letters pass through as they are.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return LowerAscii(c); });
  return out;
}

// Splits text into spans at the links "[[N|text]]"; a broken link stays text.
std::vector<THelpSpan> ParseSpans(std::string_view text) {
  std::vector<THelpSpan> spans;
  auto addText = [&spans](std::string_view piece) {
    if (piece.empty()) return;
    // Consecutive text joins the last text span; a new text span starts after a link.
    if (spans.empty() || spans.back().Link >= 0) spans.push_back(THelpSpan{});
    spans.back().Text += piece;
  };
  while (!text.empty()) {
    size_t open = text.find("[[");
    if (open == std::string_view::npos) break;
    size_t close = text.find("]]", open + 2);
    std::string_view inside = close == std::string_view::npos ? std::string_view() : text.substr(open + 2, close - open - 2);
    size_t bar = inside.find('|');
    int32_t context = 0;
    if (close == std::string_view::npos || bar == std::string_view::npos ||
        !ParseContext(TrimView(inside.substr(0, bar)), context) || TrimView(inside.substr(bar + 1)).empty()) {
      // Only the "[[" is emitted as text, and the scan resumes after it, so a later "[[" can still
      // form a link. Example: "see [[1100|the File menu]]." gives "see ", a link to 1100 reading
      // "the File menu", and ".".
      addText(text.substr(0, open + 2));
      text.remove_prefix(open + 2);
      continue;
    }
    addText(text.substr(0, open));
    spans.push_back(THelpSpan{std::string(TrimView(inside.substr(bar + 1))), context});
    text.remove_prefix(close + 2);
  }
  addText(text);
  return spans;
}

// Builds the topics line by line.
class THelpParser {
 public:
  THelpFile Run(std::string_view bytes) {
    if (bytes.size() > THelpFile::kMaxFileSize)
      Fail(0, Format(FormsStr::HelpTooLarge, static_cast<int>(THelpFile::kMaxFileSize)));
    int lineNumber = 0;
    // lineNumber == 0 lets empty input pass once as an empty first line, so it fails the signature
    // check rather than ending unparsed.
    while (!bytes.empty() || lineNumber == 0) {
      size_t end = bytes.find('\n');
      std::string_view line = bytes.substr(0, end);
      // A final line without '\n' is consumed whole; a trailing '\n' adds no empty line.
      bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
      ++lineNumber;
      // The length is checked on the raw line, before trimming.
      if (line.size() > THelpFile::kMaxLineLength)
        Fail(lineNumber, Format(FormsStr::HelpLineTooLong, static_cast<int>(THelpFile::kMaxLineLength)));
      Line(lineNumber, TrimView(line));
    }
    EndParagraph();
    if (File_.Topics.empty()) Fail(0, FormsStr::HelpNoTopics);
    return std::move(File_);
  }

 private:
  [[noreturn]] static void Fail(int lineNumber, const std::string& what) {
    throw Exception(lineNumber > 0 ? Format(FormsStr::HelpAtLine, lineNumber, what.c_str()) : what);
  }

  void Line(int lineNumber, std::string_view line) {
    if (lineNumber == 1) {
      if (line != THelpFile::kSignature)
        Fail(lineNumber, Format(FormsStr::HelpNoSignature, std::string(THelpFile::kSignature).c_str()));
      return;
    }
    // Checked first, so the first @topic ends the header part.
    if (StartsWith(line, "@topic")) return Heading(lineNumber, line.substr(6));
    if (File_.Topics.empty()) return Header(lineNumber, line);
    // @keywords attaches to the last topic. In the header part it fails instead, as text without a
    // colon.
    if (StartsWith(line, "@keywords")) return Keywords(line.substr(9));
    if (line.empty()) return EndParagraph();
    // A list item is a block of its own, and it closes any paragraph before it.
    if (StartsWith(line, "- ")) {
      EndParagraph();
      Paragraph_ = std::string(TrimView(line.substr(2)));
      ListItem_ = true;
      return EndParagraph();
    }
    // The lines of one paragraph are joined with a single space.
    if (!Paragraph_.empty()) Paragraph_ += ' ';
    Paragraph_ += line;
  }

  void Header(int lineNumber, std::string_view line) {
    if (line.empty()) return;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) Fail(lineNumber, FormsStr::HelpTextBeforeTopic);
    std::string name = LowerAscii(TrimView(line.substr(0, colon)));
    std::string_view value = TrimView(line.substr(colon + 1));
    // Names ignore ASCII case. A repeated Title keeps the last value, and unknown names are
    // skipped.
    if (name == "title") File_.Title = std::string(value);
    if (name == "contents" && !ParseContext(value, File_.ContentsContext)) Fail(lineNumber, FormsStr::HelpBadContents);
  }

  void Heading(int lineNumber, std::string_view rest) {
    EndParagraph();
    // The character after "@topic" must be a space or tab, so "@topics" is rejected.
    if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) Fail(lineNumber, FormsStr::HelpBadHeading);
    rest = TrimView(rest);
    size_t space = rest.find_first_of(" \t");
    THelpTopic topic;
    // Example: " 100 Using Help" gives context 100 and title "Using Help", while "@topic 100"
    // alone has no title and fails. After trimming, text always follows the space, so the title is
    // never empty.
    if (space == std::string_view::npos || !ParseContext(rest.substr(0, space), topic.Context))
      Fail(lineNumber, FormsStr::HelpBadHeading);
    topic.Title = std::string(TrimView(rest.substr(space)));
    // Duplicates are found by a linear Find, over at most kMaxTopics topics.
    if (File_.Find(topic.Context)) Fail(lineNumber, Format(FormsStr::HelpDuplicateContext, topic.Context));
    if (File_.Topics.size() >= THelpFile::kMaxTopics)
      Fail(lineNumber, Format(FormsStr::HelpTooManyTopics, static_cast<int>(THelpFile::kMaxTopics)));
    File_.Topics.push_back(std::move(topic));
  }

  void Keywords(std::string_view list) {
    // Example: "log,,crash " yields "log" and "crash"; empty pieces are skipped.
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view word = TrimView(list.substr(0, comma));
      if (!word.empty()) File_.Topics.back().Keywords.emplace_back(word);
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
  }

  void EndParagraph() {
    // A paragraph before any topic is dropped. ListItem_ is reset for the next block either way.
    if (!Paragraph_.empty() && !File_.Topics.empty())
      File_.Topics.back().Blocks.push_back(THelpBlock{ListItem_, ParseSpans(Paragraph_)});
    Paragraph_.clear();
    ListItem_ = false;
  }

  THelpFile File_;
  std::string Paragraph_;
  bool ListItem_ = false;
};

}  // namespace

THelpFile THelpFile::Parse(std::string_view bytes) { return THelpParser().Run(bytes); }

THelpFile THelpFile::Load(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw Exception(FormsStr::HelpUnreadable);
  // One byte beyond the limit is read, so an oversize file reaches Parse and is rejected there
  // instead of being cut short.
  std::string bytes(kMaxFileSize + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // End of file sets failbit, not badbit, so a short file is no error; gcount gives the bytes
  // actually read.
  if (in.bad()) throw Exception(FormsStr::HelpUnreadable);
  bytes.resize(static_cast<size_t>(in.gcount()));
  return Parse(bytes);
}

const THelpTopic* THelpFile::Find(int32_t context) const {
  for (const THelpTopic& topic : Topics)
    if (topic.Context == context) return &topic;
  return nullptr;
}

const THelpTopic* THelpFile::Contents() const {
  // Falls back to the first topic when ContentsContext is -1 or names no topic. The result is null
  // only when there are no topics.
  if (const THelpTopic* topic = Find(ContentsContext)) return topic;
  return Topics.empty() ? nullptr : &Topics.front();
}

std::string TopicText(const THelpTopic& topic) {
  std::string text;
  for (const THelpBlock& block : topic.Blocks) {
    // Link text counts as text, and each block ends with '\n'.
    for (const THelpSpan& span : block.Spans) text += span.Text;
    text += '\n';
  }
  return text;
}

std::vector<const THelpTopic*> THelpFile::Search(std::string_view query) const {
  std::vector<std::string> words;
  std::string lowered = LowerAscii(query);
  // Words are split on spaces and tabs; runs of them give no empty words.
  for (size_t at = 0; at < lowered.size();) {
    size_t end = lowered.find_first_of(" \t", at);
    if (end == std::string::npos) end = lowered.size();
    if (end > at) words.push_back(lowered.substr(at, end - at));
    at = end + 1;
  }
  std::vector<const THelpTopic*> found;
  if (words.empty()) return found;
  for (const THelpTopic& topic : Topics) {
    // Matching is by substring, so "log" also finds "logging". The '\n' separators keep a word
    // from matching across the title, the text and the keywords.
    std::string haystack = LowerAscii(topic.Title) + '\n' + LowerAscii(TopicText(topic));
    for (const std::string& keyword : topic.Keywords) haystack += '\n' + LowerAscii(keyword);
    if (std::all_of(words.begin(), words.end(),
                    [&](const std::string& word) { return haystack.find(word) != std::string::npos; }))
      found.push_back(&topic);
  }
  return found;
}
