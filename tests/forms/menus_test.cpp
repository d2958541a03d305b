/*
 * Tests TMainMenu and TMenuItem as they map onto Qt: captions, separators, handlers, check marks,
 * opening a submenu and F1 help. TMenuForm builds a File menu whose own handler logs, holding one
 * item with help context 0 and a separator made from "-", plus a Setup menu with a checked item,
 * then attaches the menu with SetMenu. The help test relies on an item with context 0 taking the
 * context of its parent.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "forms_test_util.h"
#include "platform/forms/form.h"
#include "platform/forms/helpviewer.h"
#include "platform/forms/menus.h"
#include "test_util.h"

namespace {

struct TMenuForm : TForm {
  explicit TMenuForm(TApplication& app) : TForm(app) {
    // Captions keep their trailing blanks on the menu bar; 1100 is the help context, and Add
    // returns a reference used to add children.
    auto& file = Menu.Items.Add("&File      ", 1100, [this] { Log.push_back("file opened"); });
    Pack = &file.Add("&Pack table", 0, [this] { Log.push_back("pack"); });
    // "-" becomes a separator action with empty text.
    file.Add("-");
    auto& setup = Menu.Items.Add("&Setup    ", 1200);
    Normal = &setup.Add("Run &normal", 1200, [this] { Log.push_back("normal"); });
    Normal->SetChecked(true);
    SetClientSize(280, 137);
    SetMenu(Menu);
  }
  TMainMenu Menu;
  TMenuItem* Pack = nullptr;
  TMenuItem* Normal = nullptr;
  std::vector<std::string> Log;
};

}  // namespace

TEST(Menus, CaptionsSeparatorsAndMenuBarEntries) {
  TTestApplication t;
  TMenuForm* form = nullptr;
  t.App.CreateForm(form);
  QList<QAction*> bar = form->menuBar()->actions();
  ASSERT_EQ(bar.size(), 2);
  EXPECT_EQ(bar[0]->text().toStdString(), "&File      ");
  EXPECT_EQ(bar[1]->text().toStdString(), "&Setup    ");
  QList<QAction*> file = bar[0]->menu()->actions();
  ASSERT_EQ(file.size(), 2);
  EXPECT_EQ(file[0]->text().toStdString(), "&Pack table");
  EXPECT_TRUE(file[1]->isSeparator());
  EXPECT_TRUE(file[1]->text().isEmpty());  // no stray "-" beside the line
  // Count is 2 because the separator counts as an item.
  EXPECT_EQ(form->Menu.Items[0].Count(), 2);
  EXPECT_EQ(form->Pack->Parent(), &form->Menu.Items[0]);
}

TEST(Menus, ChoosingRunsTheHandlerAndNeverTogglesTheCheckMark) {
  TTestApplication t;
  TMenuForm* form = nullptr;
  t.App.CreateForm(form);
  // Triggering runs the handler but leaves the checked state as set; only SetChecked changes it,
  // and the Qt action follows.
  form->Normal->Action()->trigger();
  EXPECT_TRUE(form->Normal->Checked());
  EXPECT_TRUE(form->Normal->Action()->isChecked());
  form->Normal->SetChecked(false);
  form->Pack->Action()->trigger();
  EXPECT_FALSE(form->Normal->Action()->isChecked());
  EXPECT_EQ(form->Log, (std::vector<std::string>{"normal", "pack"}));
}

TEST(Menus, OpeningASubmenuRunsItsItemsHandler) {
  TTestApplication t;
  TMenuForm* form = nullptr;
  t.App.CreateForm(form);
  form->Show();
  QMenu* file = form->Menu.Items[0].SubMenu();
  file->popup(QPoint(0, 0));
  ASSERT_TRUE(WaitFor([&] { return file->isVisible(); }));
  // Popping up the File submenu runs the File item's handler once.
  EXPECT_EQ(form->Log, std::vector<std::string>{"file opened"});
  file->hide();
}

TEST(Menus, F1OnAHighlightedItemOpensHelpAtTheNearestContext) {
  TTestApplication t;
  TTempDir dir;
  WriteFileBytes(dir / "T.HLP", [] {
    std::string text = "UPTALLY-HELP 1\n@topic 1100 File\nx\n@topic 1200 Setup\ny\n";
    return std::vector<uint8_t>(text.begin(), text.end());
  }());
  t.App.HelpFile = dir / "T.HLP";
  TMenuForm* form = nullptr;
  t.App.CreateForm(form);
  // Pack's own context is 0, so it takes 1100 from File; F1 on the highlighted Pack then opens the
  // viewer at 1100 and closes the menu without an error.
  EXPECT_EQ(form->Pack->EffectiveHelpContext(), 1100);  // its own is 0
  EXPECT_EQ(form->Normal->EffectiveHelpContext(), 1200);
  form->Show();
  QMenu* file = form->Menu.Items[0].SubMenu();
  file->popup(QPoint(0, 0));
  ASSERT_TRUE(WaitFor([&] { return file->isVisible(); }));
  file->setActiveAction(form->Pack->Action());
  QTest::keyClick(file, Qt::Key_F1);
  ASSERT_NE(t.App.HelpViewer(), nullptr);
  EXPECT_EQ(t.App.HelpViewer()->CurrentContext(), 1100);
  EXPECT_FALSE(file->isVisible());
  EXPECT_TRUE(t.Errors.empty());
}
