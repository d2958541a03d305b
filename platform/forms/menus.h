// TMenuItem, TMainMenu and TPopupMenu: menus of captions with access keys, check marks and
// help contexts.
//
// A TMenuItem owns its children and the Qt objects that show it: a QAction for a plain item,
// a QMenu (whose menu action stands for the item) once it has children; a caption of "-" is a
// separator line. "&" marks the access key in a caption ("&&" is a literal "&"). Choosing an
// item runs OnClick; an item with a submenu runs OnClick when the submenu opens. Choosing a
// checked item does not uncheck it: only SetChecked changes the mark. F1 while an item is
// highlighted opens help at the item's HelpContext, or at its nearest parent's that is not 0.
// Every handler runs through TApplication::Guard.
//
// TMainMenu's top-level items are the entries of a form's menu bar (attach them once, after
// the items were added); TPopupMenu's items form one popup menu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QObject;

class TMenuItem {
 public:
  explicit TMenuItem(std::string caption = std::string(), int32_t helpContext = 0,
                     std::function<void()> onClick = {});
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;
  ~TMenuItem();

  const std::string& Caption() const { return Caption_; }
  void SetCaption(const std::string& caption);
  bool Checked() const { return Checked_; }
  void SetChecked(bool checked);
  int32_t HelpContext = 0;
  std::function<void()> OnClick;

  // Adds a child item and returns it (the item owns it).
  TMenuItem& Add(std::string caption, int32_t helpContext = 0, std::function<void()> onClick = {});
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  TMenuItem& operator[](int32_t index) const { return *Items_.at(static_cast<size_t>(index)); }
  TMenuItem* Parent() const { return Parent_; }
  bool IsLine() const { return Caption_ == "-"; }
  // The help context F1 opens for this item: its own, else its nearest parent's that is not 0.
  int32_t EffectiveHelpContext() const;
  // As if the user chose the item.
  void Click();

  // The Qt objects showing the item; the submenu exists once the item has children.
  QAction* Action() const;
  QMenu* SubMenu() const { return SubMenu_.get(); }

 private:
  void MakeSubMenu();
  void ApplyCaption();

  std::string Caption_;
  bool Checked_ = false;
  TMenuItem* Parent_ = nullptr;  // not owned
  std::unique_ptr<QAction> Action_;
  std::unique_ptr<QMenu> SubMenu_;
  std::unique_ptr<QObject> HelpKeyFilter_;
  std::vector<std::unique_ptr<TMenuItem>> Items_;
};

class TMainMenu {
 public:
  TMenuItem Items;
  // Puts the top-level items into the menu bar (the form does this in SetMenu).
  void AttachTo(QMenuBar* bar);
};

class TPopupMenu {
 public:
  TMenuItem Items;
  // Shows the menu at a point of the screen (returns at once).
  void Popup(int32_t x, int32_t y);
  QMenu* Menu();
};
