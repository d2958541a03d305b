/*
 * Builds menus as a tree of TMenuItem objects over Qt actions. Each item owns a plain QAction;
 * when it gets its first child it also gets a QMenu, whose menu action takes the plain action's
 * place in the parent. Every action stores its item's address in its data, so ItemOf can map a
 * highlighted action back to its item. An F1 filter on each submenu uses that to find a help
 * context, inherited up the Parent_ chain. Choices and submenu openings go through Click, which
 * runs OnClick under Application->Guard when there is an Application.
 */
#include "platform/forms/menus.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "platform/forms/application.h"
#include "platform/forms/qtext.h"

namespace {

// The address was stored by the TMenuItem constructor or MakeSubMenu; a null action gives null.
TMenuItem* ItemOf(const QAction* action) {
  return action ? reinterpret_cast<TMenuItem*>(action->data().value<quintptr>()) : nullptr;
}

// F1 on an open menu: help for the highlighted item (or for the menu's own item).
class THelpKeyFilter : public QObject {
 public:
  explicit THelpKeyFilter(TMenuItem* owner) : Owner_(owner) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    TMenuItem* item = menu ? ItemOf(menu->activeAction()) : nullptr;
    // With nothing highlighted, or an action that stores no item, help falls back to the item that
    // owns this menu.
    if (!item) item = Owner_;
    const int32_t context = item->EffectiveHelpContext();
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    // A context of 0 means none was found up the chain; F1 is still consumed.
    if (context != 0 && Application) Application->HelpContext(context);
    return true;
  }

 private:
  TMenuItem* Owner_;  // not owned
};

}  // namespace

TMenuItem::TMenuItem(std::string caption, int32_t helpContext, std::function<void()> onClick)
    : HelpContext(helpContext), OnClick(std::move(onClick)), Caption_(std::move(caption)),
      Action_(std::make_unique<QAction>()) {
  // The item's own address is stored, so an item must stay at one address while its action exists;
  // Add keeps children in unique_ptrs.
  Action_->setData(QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  QObject::connect(Action_.get(), &QAction::triggered, [this] {
    // Qt flips a checkable action's state before triggered is emitted; this restores Checked_, so
    // only SetChecked changes the mark.
    Action_->setChecked(Checked_);  // a choice never toggles the mark by itself
    Click();
  });
  ApplyCaption();
}

TMenuItem::~TMenuItem() = default;

// Once a submenu exists, its menu action stands for the item.
QAction* TMenuItem::Action() const { return SubMenu_ ? SubMenu_->menuAction() : Action_.get(); }

void TMenuItem::ApplyCaption() {
  Action_->setSeparator(IsLine());
  // A separator shows only its line: some styles draw an action's text beside it.
  Action_->setText(IsLine() ? QString() : AnsiToQString(Caption_));
  if (SubMenu_) SubMenu_->setTitle(AnsiToQString(Caption_));
}

void TMenuItem::SetCaption(const std::string& caption) {
  Caption_ = caption;
  ApplyCaption();
}

void TMenuItem::SetChecked(bool checked) {
  Checked_ = checked;
  // An action becomes checkable the first time it is checked; unchecking leaves it checkable.
  if (checked) Action()->setCheckable(true);
  Action()->setChecked(checked);
}

int32_t TMenuItem::EffectiveHelpContext() const {
  // The first non-zero context up the parent chain wins: an item with 0 under a menu with 40 gives
  // 40.
  for (const TMenuItem* item = this; item; item = item->Parent_)
    if (item->HelpContext != 0) return item->HelpContext;
  return 0;
}

void TMenuItem::Click() {
  if (!OnClick) return;
  if (Application) Application->Guard(OnClick);
  else OnClick();
}

void TMenuItem::MakeSubMenu() {
  SubMenu_ = std::make_unique<QMenu>();
  SubMenu_->setTitle(AnsiToQString(Caption_));
  SubMenu_->menuAction()->setData(QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  // Opening a submenu runs its item's OnClick, so a handler can update the children before they
  // appear.
  QObject::connect(SubMenu_.get(), &QMenu::aboutToShow, [this] { Click(); });
  HelpKeyFilter_ = std::make_unique<THelpKeyFilter>(this);
  SubMenu_->installEventFilter(HelpKeyFilter_.get());
  // Where the plain action was shown already, the submenu takes its place.
  if (Parent_ && Parent_->SubMenu_) {
    Parent_->SubMenu_->insertAction(Action_.get(), SubMenu_->menuAction());
    Parent_->SubMenu_->removeAction(Action_.get());
  }
}

TMenuItem& TMenuItem::Add(std::string caption, int32_t helpContext, std::function<void()> onClick) {
  if (!SubMenu_) MakeSubMenu();
  Items_.push_back(std::make_unique<TMenuItem>(std::move(caption), helpContext, std::move(onClick)));
  TMenuItem& item = *Items_.back();
  item.Parent_ = this;
  // A new child has no submenu yet, so its plain action is added; MakeSubMenu swaps it later.
  SubMenu_->addAction(item.Action());
  return item;
}

void TMainMenu::AttachTo(QMenuBar* bar) {
  for (int32_t i = 0; i < Items.Count(); ++i) bar->addAction(Items[i].Action());
}

QMenu* TPopupMenu::Menu() { return Items.SubMenu(); }

void TPopupMenu::Popup(int32_t x, int32_t y) {
  // x and y are screen coordinates, as QMenu::popup takes them.
  if (QMenu* menu = Menu()) menu->popup(QPoint(x, y));
}
