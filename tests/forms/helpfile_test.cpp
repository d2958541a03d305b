/*
 * Tests THelpFile, which parses help text into topics made of blocks of spans, finds a topic by
 * context number and searches topics by words. kSample covers each feature once, with CRLF line
 * ends and an unknown header line that is skipped. Message turns a failing Parse into its
 * exception text, so the broken-file cases compare the exact wording, line number included. The
 * last test loads the program's own help file and checks that each link resolves.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/forms/helpfile.h"
#include "platform/system/exceptions.h"

namespace {

// The two lines after the heading join into one paragraph and the blank line ends it; lines
// starting with "- " become list items, and Contents: 200 picks the second topic rather than the
// first.
const char* const kSample =
    "UPTALLY-HELP 1\r\n"
    "Title: Sample Help\r\n"
    "Contents: 200\r\n"
    "Unknown: ignored\r\n"
    "@topic 100 First topic\r\n"
    "@keywords heartbeat, Crash\r\n"
    "One paragraph\r\n"
    "over two lines.\r\n"
    "\r\n"
    "- an item with [[200|a link]] in it\r\n"
    "- [[ broken [[x|y]] and [[5|]] stay text\r\n"
    "@topic 200 Second\r\n"
    "Back to [[100|the first]].\r\n";

// Returns "no error" when Parse succeeds, so a case that should fail but parses shows up as a
// mismatch.
std::string Message(const std::string& bytes) {
  try {
    THelpFile::Parse(bytes);
  } catch (const Exception& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace

TEST(HelpFile, ReadsTopicsParagraphsListsAndLinks) {
  THelpFile file = THelpFile::Parse(kSample);
  EXPECT_EQ(file.Title, "Sample Help");
  ASSERT_EQ(file.Topics.size(), 2u);
  EXPECT_EQ(file.Contents()->Title, "Second");
  const THelpTopic& first = *file.Find(100);
  EXPECT_EQ(first.Title, "First topic");
  EXPECT_EQ(first.Keywords, (std::vector<std::string>{"heartbeat", "Crash"}));
  // Three blocks: the joined paragraph, the item whose link splits it into text, link and text
  // spans, and the item whose malformed brackets stay one text span.
  ASSERT_EQ(first.Blocks.size(), 3u);
  EXPECT_FALSE(first.Blocks[0].ListItem);
  EXPECT_EQ(first.Blocks[0].Spans[0].Text, "One paragraph over two lines.");
  ASSERT_EQ(first.Blocks[1].Spans.size(), 3u);
  EXPECT_TRUE(first.Blocks[1].ListItem);
  EXPECT_EQ(first.Blocks[1].Spans[1].Text, "a link");
  EXPECT_EQ(first.Blocks[1].Spans[1].Link, 200);
  ASSERT_EQ(first.Blocks[2].Spans.size(), 1u);
  EXPECT_EQ(first.Blocks[2].Spans[0].Text, "[[ broken [[x|y]] and [[5|]] stay text");
  // An unknown context gives nullptr rather than an exception.
  EXPECT_EQ(file.Find(300), nullptr);
}

TEST(HelpFile, SearchFindsEveryWordInTitleTextOrKeywords) {
  THelpFile file = THelpFile::Parse(kSample);
  auto titles = [&](const char* query) {
    std::vector<std::string> out;
    for (const THelpTopic* topic : file.Search(query)) out.push_back(topic->Title);
    return out;
  };
  // Search ignores case and needs every word to match somewhere: "FIRST" hits topic 100 by title
  // and topic 200 by its link text "the first", "first second" only topic 200, and a blank query
  // finds nothing.
  EXPECT_EQ(titles("crash"), std::vector<std::string>{"First topic"});
  EXPECT_EQ(titles("FIRST"), (std::vector<std::string>{"First topic", "Second"}));
  EXPECT_EQ(titles("first  second"), std::vector<std::string>{"Second"});
  EXPECT_TRUE(titles("nowhere").empty());
  EXPECT_TRUE(titles("  ").empty());
}

TEST(HelpFile, BrokenFilesNameTheLineAndTheRule) {
  const std::string header = "UPTALLY-HELP 1\n";
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"", "line 1: not a help file (the first line must be \"UPTALLY-HELP 1\")"},
      {"\x89PNG\r\n", "line 1: not a help file (the first line must be \"UPTALLY-HELP 1\")"},
      {header, "the file has no topics"},
      {header + "stray text\n", "line 2: text before the first topic"},
      {header + "Contents: 1x\n", "line 2: the contents topic must be a context number"},
      {header + "@topic 100\n", "line 2: a topic heading needs a context number and a title"},
      {header + "@topic x title\n", "line 2: a topic heading needs a context number and a title"},
      {header + "@topic 2147483648 title\n", "line 2: a topic heading needs a context number and a title"},
      {header + "@topic -1 title\n", "line 2: a topic heading needs a context number and a title"},
      {header + "@topicky 1 t\n", "line 2: a topic heading needs a context number and a title"},
      {header + "@topic 1 a\n@topic 1 b\n", "line 3: a second topic for context 1"},
      {header + "@topic 1 a\n" + std::string(5000, 'x') + "\n", "line 3: a line is longer than 4096 bytes"},
      {std::string(THelpFile::kMaxFileSize + 1, '\n'), "the file is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(Message(c.bytes), c.message) << c.bytes.substr(0, 40);
}

TEST(HelpFile, TopicCountIsLimited) {
  std::string bytes = "UPTALLY-HELP 1\n";
  for (size_t i = 0; i <= THelpFile::kMaxTopics; ++i) bytes += "@topic " + std::to_string(i) + " t\n";
  EXPECT_EQ(Message(bytes), "line 2002: more than 2000 topics");
}

TEST(HelpFile, TheProgramsHelpFileReads) {
  THelpFile file = THelpFile::Load(std::string(UPTALLY_SOURCE_DIR) + "/app/UPTALLY.HLP");
  // The listed contexts must exist, and each span with a Link of 0 or more must name an existing
  // topic; plain text spans have a negative Link.
  for (int32_t context : {100, 1100, 1200, 1300, 9500, 9999}) EXPECT_NE(file.Find(context), nullptr) << context;
  for (const THelpTopic& topic : file.Topics)
    for (const THelpBlock& block : topic.Blocks)
      for (const THelpSpan& span : block.Spans)
        if (span.Link >= 0) {
          EXPECT_NE(file.Find(span.Link), nullptr) << topic.Title << " links to " << span.Link;
        }
}
