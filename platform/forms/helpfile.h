// THelpFile: the program's help file format and its reader.
//
// A help file is UTF-8 text in lines (ending in LF or CRLF):
//
//   UPTALLY-HELP 1              signature and format version: the first line, exactly
//   Title: Uptally Help         header lines "Name: value" up to the first topic; known
//   Contents: 100               names are Title and Contents (the contents topic), others
//                               are ignored
//   @topic 100 Using Uptally    a topic: its context number (0 to 2147483647) and title
//   @keywords log, crash        optional, anywhere in a topic: more words to find it by
//   Text of a paragraph, ...    text lines; consecutive lines make one paragraph, a blank
//   - a list item               line ends it; a line starting "- " is one list item
//   see [[1100|the File menu]]  a link to the topic with that context number
//
// Everything in a file is checked before use and nothing in it is trusted: the size is
// limited (kMaxFileSize), as are the number of topics and the length of a line; a broken
// link ("[[" without a number, a "|" and "]]") is shown as text; a link to a context that
// has no topic is kept and leads to the viewer's "no topic" page. A file that breaks the
// rules (no signature, a topic heading without a number or title, two topics with one
// context number, text before the first topic) raises Exception naming the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A piece of a paragraph: plain text, or a link (Link >= 0 is the context it leads to).
struct THelpSpan {
  std::string Text;
  int32_t Link = -1;
};

struct THelpBlock {
  bool ListItem = false;
  std::vector<THelpSpan> Spans;
};

struct THelpTopic {
  int32_t Context = 0;
  std::string Title;
  std::vector<std::string> Keywords;
  std::vector<THelpBlock> Blocks;
};

class THelpFile {
 public:
  static constexpr size_t kMaxFileSize = 1 << 20;
  static constexpr size_t kMaxTopics = 2000;
  static constexpr size_t kMaxLineLength = 4096;
  static constexpr std::string_view kSignature = "UPTALLY-HELP 1";

  // Raises Exception with the line and the rule broken.
  static THelpFile Parse(std::string_view bytes);
  // Reads and parses a file; a missing or unreadable file raises Exception too.
  static THelpFile Load(const std::string& fileName);

  std::string Title;
  int32_t ContentsContext = -1;  // -1: the first topic
  std::vector<THelpTopic> Topics;

  const THelpTopic* Find(int32_t context) const;
  const THelpTopic* Contents() const;
  // Topics whose title, keywords or text hold every word of `query` (without regard to the
  // case of ASCII letters), in file order; an empty query finds nothing.
  std::vector<const THelpTopic*> Search(std::string_view query) const;
};

// The text of a topic's paragraphs, without markup (what the search looks at).
std::string TopicText(const THelpTopic& topic);
