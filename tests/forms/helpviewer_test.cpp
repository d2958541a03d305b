/*
 * Tests THelpViewer, which shows THelpFile topics in a QTextBrowser, and the application's help
 * commands that open it. kHelp puts markup and a file URL in a topic, so the test can check that
 * the page shows them as text and that only topic: links change the context. The last test drives
 * TApplication's HelpFile, HelpContext and HelpCommand, with the error display recording each
 * failure.
 */
#include <gtest/gtest.h>

#include <QTextBrowser>
#include <QUrl>

#include "forms_test_util.h"
#include "platform/forms/helpviewer.h"
#include "test_util.h"

namespace {

const char* const kHelp =
    "UPTALLY-HELP 1\n"
    "Title: T\n"
    "@topic 100 Main <b>bold</b>\n"
    "Text with <img src=\"/dev/zero\"> and <a href=\"file:///etc/passwd\">a page</a>, see [[200|next]].\n"
    "@topic 200 Next\n"
    "@keywords heartbeat\n"
    "Second.\n";

void WriteHelp(const std::string& name, const std::string& text) {
  WriteFileBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

TEST(HelpViewer, ShowsTopicsAsEscapedTextAndFollowsOnlyTopicLinks) {
  TTestApplication t;
  THelpViewer viewer;
  viewer.SetHelpFile(THelpFile::Parse(kHelp), "Uptally");
  EXPECT_EQ(viewer.windowTitle().toStdString(), "Uptally Help");
  ASSERT_TRUE(viewer.ShowContext(100));
  // The markup appears literally in PageText, so titles and body text are escaped rather than
  // rendered.
  EXPECT_NE(viewer.PageText().find("Main <b>bold</b>"), std::string::npos);
  EXPECT_NE(viewer.PageText().find("<img src=\"/dev/zero\">"), std::string::npos);
  auto* page = viewer.findChild<QTextBrowser*>();
  // A clicked file URL leaves the context at 100, while a topic:200 URL moves it to 200.
  emit page->anchorClicked(QUrl("file:///etc/passwd"));
  EXPECT_EQ(viewer.CurrentContext(), 100);
  emit page->anchorClicked(QUrl("topic:200"));
  EXPECT_EQ(viewer.CurrentContext(), 200);
  // An unknown context returns false, sets CurrentContext to -1 and puts a message in the page
  // instead.
  EXPECT_FALSE(viewer.ShowContext(300));
  EXPECT_EQ(viewer.CurrentContext(), -1);
  EXPECT_EQ(viewer.PageText(), "The help file has no topic for context 300.");
}

TEST(HelpViewer, SearchListsTheTopicsFound) {
  TTestApplication t;
  THelpViewer viewer;
  viewer.SetHelpFile(THelpFile::Parse(kHelp), "Uptally");
  // Search ignores case and also matches keywords, so "HEARTBEAT" finds topic 200.
  viewer.SetSearchText("HEARTBEAT");
  EXPECT_EQ(viewer.SearchResults(), std::vector<std::string>{"Next"});
  viewer.SetSearchText("zzz");
  EXPECT_TRUE(viewer.SearchResults().empty());
}

TEST(HelpViewer, HelpCommandsOfTheApplication) {
  TTestApplication t;
  TTempDir dir;
  t.App.HelpFile = dir / "HELP.HLP";
  // HelpFile names HELP.HLP but help.hlp is written; it is still found, and errors quote the name
  // as set.
  EXPECT_FALSE(t.App.HelpContext(100));  // missing: only says so
  WriteHelp(dir / "help.hlp", kHelp);    // found without regard to case
  EXPECT_TRUE(t.App.HelpContext(200));
  EXPECT_EQ(t.App.HelpViewer()->CurrentContext(), 200);
  // kHelp has no Contents line, and HELP_FINDER lands on 100, the first topic.
  EXPECT_TRUE(t.App.HelpCommand(HELP_FINDER, 0));
  EXPECT_EQ(t.App.HelpViewer()->CurrentContext(), 100);
  char macro[256] = "SEARCH()";
  // HELP_COMMAND takes a pointer to the macro text: SEARCH() is accepted, JumpId(x) is refused.
  EXPECT_TRUE(t.App.HelpCommand(HELP_COMMAND, reinterpret_cast<intptr_t>(macro)));
  char other[256] = "JumpId(x)";
  EXPECT_FALSE(t.App.HelpCommand(HELP_COMMAND, reinterpret_cast<intptr_t>(other)));
  WriteHelp(dir / "help.hlp", "MZ\x90");
  EXPECT_FALSE(t.App.HelpContext(100));
  // The caption before the colon is empty because no title was set, and the parse error ends with
  // an added period.
  EXPECT_EQ(t.Errors, (std::vector<std::string>{
                          ": The help file " + dir / "HELP.HLP" + " was not found.",
                          ": The help file " + dir / "HELP.HLP" +
                              " cannot be read: line 1: not a help file (the first line must be \"UPTALLY-HELP 1\").",
                      }));
}
