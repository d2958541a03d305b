// THelpViewer: the small help window: a contents list and a search on the left, the topic
// on the right with its links.
//
// It shows one THelpFile at a time (SetHelpFile replaces it). Topic text is always escaped
// before it is shown and links lead only to topics of the file, so nothing in a help file
// can run, load or open anything.
#pragma once

#include <cstdint>
#include <string>

#include <QWidget>

#include "platform/forms/helpfile.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;

class THelpViewer : public QWidget {
 public:
  THelpViewer();

  // `caption` is the program's title (ANSI); the window is titled "<caption> Help".
  void SetHelpFile(THelpFile file, const std::string& caption);
  const THelpFile& HelpFile() const { return File_; }

  // Shows the topic of a context; a context without a topic shows a page saying so (false).
  bool ShowContext(int32_t context);
  // The contents topic and the contents list.
  void ShowContents();
  // The search page, with the focus in its word field.
  void ShowSearch();
  // The context shown now (-1: none, or the "no topic" page).
  int32_t CurrentContext() const { return Current_; }
  // The words in the search field, and the titles of the topics found.
  void SetSearchText(const std::string& words);
  std::vector<std::string> SearchResults() const;
  // The text of the page shown now (for tests).
  std::string PageText() const;

 private:
  void ShowTopic(const THelpTopic& topic);
  void RunSearch();
  void ComeForward();

  THelpFile File_;
  int32_t Current_ = -1;
  QTabWidget* Tabs_ = nullptr;
  QListWidget* ContentsList_ = nullptr;
  QLineEdit* SearchField_ = nullptr;
  QListWidget* SearchList_ = nullptr;
  QLabel* SearchNote_ = nullptr;
  QTextBrowser* Page_ = nullptr;
};
