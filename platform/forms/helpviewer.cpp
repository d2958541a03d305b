/*
 * Shows one help file as a window: a tab widget holds the contents list and a search page on the
 * left, and a text browser on the right renders the chosen topic as escaped HTML. Both lists store
 * each topic's context number in their items' data. Every click, activation or "topic:N" link goes
 * through ShowContext, which looks the context up in File_ and shows the topic or a "no topic"
 * page. SetHelpFile replaces the file, rebuilds the contents list, reruns the search and resets
 * Current_ to -1. ShowSearch uses Current_ to decide whether the contents topic must be loaded
 * first.
 */
#include "platform/forms/helpviewer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/forms/forms_str.h"
#include "platform/forms/qtext.h"
#include "platform/system/format.h"

namespace {

// Topic links are written with this scheme, and the anchor handler accepts only this scheme, so a
// link can do nothing but pick a topic by number.
constexpr const char* kTopicScheme = "topic";
// The item data role that holds a topic's context number as an int.
constexpr int kContextRole = Qt::UserRole;

QString FromUtf8(const std::string& text) {
  // The explicit length makes the whole string convert, including any embedded zero bytes.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The topic as HTML: every text escaped, links as "topic:N".
QString TopicHtml(const THelpTopic& topic) {
  QString html = "<h3>" + FromUtf8(topic.Title).toHtmlEscaped() + "</h3>";
  bool inList = false;
  for (const THelpBlock& block : topic.Blocks) {
    // A <ul> is opened or closed only when ListItem changes between blocks, so neighbouring items
    // share one list: blocks (paragraph, item, item, paragraph) give
    // <p>…</p><ul><li>…</li><li>…</li></ul><p>…</p>.
    if (block.ListItem != inList) {
      html += block.ListItem ? "<ul>" : "</ul>";
      inList = block.ListItem;
    }
    QString text;
    for (const THelpSpan& span : block.Spans) {
      QString piece = FromUtf8(span.Text).toHtmlEscaped();
      // A negative Link means plain text; Link 7 wraps the escaped text as <a href="topic:7">.
      text += span.Link >= 0 ? QString("<a href=\"%1:%2\">%3</a>").arg(kTopicScheme).arg(span.Link).arg(piece) : piece;
    }
    html += block.ListItem ? "<li>" + text + "</li>" : "<p>" + text + "</p>";
  }
  // A topic that ends inside a list still gets its closing tag.
  if (inList) html += "</ul>";
  return html;
}

}  // namespace

THelpViewer::THelpViewer() {
  resize(660, 420);
  auto* splitter = new QSplitter(this);
  Tabs_ = new QTabWidget(splitter);
  ContentsList_ = new QListWidget;
  Tabs_->addTab(ContentsList_, FormsStr::HelpContentsTab);

  auto* searchPage = new QWidget;
  auto* searchLayout = new QVBoxLayout(searchPage);
  SearchField_ = new QLineEdit;
  SearchField_->setPlaceholderText(FormsStr::HelpSearchPrompt);
  SearchList_ = new QListWidget;
  SearchNote_ = new QLabel;
  SearchNote_->setWordWrap(true);
  SearchNote_->setTextFormat(Qt::PlainText);
  searchLayout->addWidget(SearchField_);
  searchLayout->addWidget(SearchList_);
  searchLayout->addWidget(SearchNote_);
  Tabs_->addTab(searchPage, FormsStr::HelpSearchTab);

  Page_ = new QTextBrowser(splitter);
  // With both turned off, a click on a link only emits anchorClicked, handled below, and the
  // browser never navigates by itself.
  Page_->setOpenLinks(false);
  Page_->setOpenExternalLinks(false);
  // Index 1 is the page, so extra width goes to it rather than to the tabs.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({230, 430});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);

  // Shared by both lists and connected to both signals, so a single click or an activation opens
  // the topic whose context the item stores.
  auto openItem = [this](QListWidgetItem* item) { ShowContext(item->data(kContextRole).toInt()); };
  connect(ContentsList_, &QListWidget::itemActivated, this, openItem);
  connect(ContentsList_, &QListWidget::itemClicked, this, openItem);
  connect(SearchList_, &QListWidget::itemActivated, this, openItem);
  connect(SearchList_, &QListWidget::itemClicked, this, openItem);
  connect(SearchField_, &QLineEdit::textChanged, this, [this] { RunSearch(); });
  connect(Page_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    bool ok = false;
    // For "topic:12", path() is "12" and gives 12; a path that is not a number, or any other
    // scheme, leaves the page as it is.
    int context = url.path().toInt(&ok);
    if (url.scheme() == kTopicScheme && ok) ShowContext(context);
  });
}

void THelpViewer::SetHelpFile(THelpFile file, const std::string& caption) {
  File_ = std::move(file);
  setWindowTitle(AnsiToQString(Format(FormsStr::HelpWindowTitle, caption.c_str())));
  ContentsList_->clear();
  for (const THelpTopic& topic : File_.Topics) {
    auto* item = new QListWidgetItem(FromUtf8(topic.Title), ContentsList_);
    item->setData(kContextRole, topic.Context);
  }
  // The page on show may come from the previous file, so no context counts as current until a
  // topic is shown again.
  Current_ = -1;
  // The search text already typed is run against the new file, so the results list matches it.
  RunSearch();
}

void THelpViewer::ComeForward() {
  show();
  raise();
  activateWindow();
}

void THelpViewer::ShowTopic(const THelpTopic& topic) {
  Current_ = topic.Context;
  Page_->setHtml(TopicHtml(topic));
  // Every row is checked, and the one storing this context is selected, so the contents list
  // follows links taken in the page.
  for (int i = 0; i < ContentsList_->count(); ++i)
    if (ContentsList_->item(i)->data(kContextRole).toInt() == topic.Context) ContentsList_->setCurrentRow(i);
  ComeForward();
}

bool THelpViewer::ShowContext(int32_t context) {
  if (const THelpTopic* topic = File_.Find(context)) {
    ShowTopic(*topic);
    return true;
  }
  // -1 marks that no real topic is on the page; the message has the context number filled in and
  // is escaped.
  Current_ = -1;
  Page_->setHtml("<p>" + AnsiToQString(Format(FormsStr::HelpTopicMissing, context)).toHtmlEscaped() + "</p>");
  ComeForward();
  return false;
}

void THelpViewer::ShowContents() {
  // Index 0 is the contents list and index 1 the search page, in the order the constructor added
  // them.
  Tabs_->setCurrentIndex(0);
  if (const THelpTopic* topic = File_.Contents()) ShowTopic(*topic);
  else ComeForward();
}

void THelpViewer::ShowSearch() {
  Tabs_->setCurrentIndex(1);
  // The contents topic is loaded only when no topic is on the page, so opening the search keeps
  // the topic being read.
  if (Current_ < 0)
    if (const THelpTopic* topic = File_.Contents()) ShowTopic(*topic);
  ComeForward();
  SearchField_->setFocus();
}

void THelpViewer::SetSearchText(const std::string& words) { SearchField_->setText(FromUtf8(words)); }

void THelpViewer::RunSearch() {
  SearchList_->clear();
  // The field's text goes to Search as UTF-8 bytes; the local QByteArray keeps them alive for the
  // call.
  QByteArray words = SearchField_->text().toUtf8();
  std::vector<const THelpTopic*> found = File_.Search(std::string_view(words.constData(), static_cast<size_t>(words.size())));
  for (const THelpTopic* topic : found) {
    auto* item = new QListWidgetItem(FromUtf8(topic->Title), SearchList_);
    item->setData(kContextRole, topic->Context);
  }
  // The note shows only when the field holds more than blanks and nothing was found; an empty
  // field clears it.
  const bool nothing = found.empty() && !SearchField_->text().trimmed().isEmpty();
  // The "%s" in the message becomes the field's raw text; the label shows plain text, so it is
  // never read as markup.
  SearchNote_->setText(nothing ? QString(FormsStr::HelpNothingFound).replace("%s", SearchField_->text()) : QString());
}

std::vector<std::string> THelpViewer::SearchResults() const {
  std::vector<std::string> titles;
  for (int i = 0; i < SearchList_->count(); ++i) titles.push_back(SearchList_->item(i)->text().toStdString());
  return titles;
}

std::string THelpViewer::PageText() const { return Page_->toPlainText().toStdString(); }
