/*
 * Tests the form layer through a TTestApplication whose error display records each message,
 * creating every form with App.CreateForm so that the first one made becomes the main form.
 * TEventsForm sets a fixed client size and an OnCreate that logs and throws, so each test starts
 * from a form whose creation has already reported one error. Later tests attach more handlers
 * before showing, closing, minimising or sending keys. Activation, focus and key delivery arrive
 * as queued events, so the checks wait through WaitFor or QTest::qWait.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include "forms_test_util.h"
#include "platform/forms/form.h"

namespace {

// A form whose events the test sets before the application makes it.
struct TEventsForm : TForm {
  explicit TEventsForm(TApplication& app) : TForm(app) {
    // The 280 client width is what the height test later expects the central widget to keep after
    // only the outer height changes.
    SetClientSize(280, 137);
    OnCreate = [this] {
      Log.push_back("create");
      // The throw checks that CreateForm catches a handler's exception, reports it and still hands
      // back the form, as the first test asserts.
      throw std::runtime_error("broken in create");
    };
  }
  std::vector<std::string> Log;
};

}  // namespace

TEST(Form, ErrorsInHandlersAreShownWithTheTitleAndAPeriod) {
  TTestApplication t;
  // The pid keeps the title distinct per process, and the expected error starts with this title.
  t.App.SetTitle("FormTest-" + std::to_string(getpid()));
  TEventsForm* form = nullptr;
  t.App.CreateForm(form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(t.App.MainForm(), form);
  EXPECT_EQ(form->Log, std::vector<std::string>{"create"});
  // The message gains a colon after the title and a final period: "broken in create" is reported
  // as "FormTest-<pid>: broken in create.".
  EXPECT_EQ(t.Errors, std::vector<std::string>{t.App.Title() + ": broken in create."});
}

TEST(Form, OuterHeightIncludesTheDesignsNonClientPart) {
  TTestApplication t;
  TEventsForm* form = nullptr;
  t.App.CreateForm(form);
  form->SetHeight(282);
  EXPECT_EQ(form->Height(), 282);
  // Height counts the non-client part, so setting 282 gives a client height of 282 -
  // kNonClientHeight while the width stays at 280.
  EXPECT_EQ(form->ClientHeight(), 282 - TForm::kNonClientHeight);
  EXPECT_EQ(form->centralWidget()->height(), 244);
  EXPECT_EQ(form->centralWidget()->width(), 280);
}

TEST(Form, ActivatesOnceAndCentresAtItsFirstShowing) {
  TTestApplication t;
  TEventsForm* form = nullptr;
  t.App.CreateForm(form);
  int activations = 0;
  form->OnActivate = [&] { ++activations; };
  form->Position = poDesktopCenter;
  // Starting at -500,-500 puts the form off the desktop, so a non-negative Left and Top after Show
  // prove that poDesktopCenter moved it.
  form->move(-500, -500);
  form->Show();
  ASSERT_TRUE(WaitFor([&] { return activations > 0; }));
  EXPECT_GE(form->Left(), 0);
  EXPECT_GE(form->Top(), 0);
  // Hiding, showing and activating again must not fire OnActivate a second time; the fixed 50 ms
  // wait lets any queued activation arrive first.
  form->Hide();
  form->Show();
  form->activateWindow();
  QTest::qWait(50);
  EXPECT_EQ(activations, 1);
}

TEST(Form, CloseRunsQueryThenCloseAndEndsTheProgram) {
  struct Case {
    bool allow;
    bool closeThrows;
    TCloseAction action;
    std::vector<std::string> log;
    bool terminated;
  } cases[] = {
      {false, false, caHide, {"query"}, false},
      {true, false, caHide, {"query", "close"}, true},
      {true, true, caHide, {"query", "close"}, true},  // shown, and the program still ends
      {true, false, caNone, {"query", "close", "cancelled"}, false},
  };
  // Each case gets a fresh application: a refused query stops before OnClose, an allowed one with
  // caHide ends the program even when OnClose throws, and caNone keeps the form and runs
  // OnCloseCancelled.
  for (const Case& c : cases) {
    TTestApplication t;
    TEventsForm* form = nullptr;
    t.App.CreateForm(form);
    form->Log.clear();
    form->OnCloseQuery = [&](bool& canClose) {
      form->Log.push_back("query");
      canClose = c.allow;
    };
    form->OnClose = [&](TCloseAction& action) {
      form->Log.push_back("close");
      action = c.action;
      if (c.closeThrows) throw std::runtime_error("cannot save");
    };
    form->OnCloseCancelled = [&] { form->Log.push_back("cancelled"); };
    form->Show();
    form->Close();
    EXPECT_EQ(form->Log, c.log);
    EXPECT_EQ(t.App.Terminated(), c.terminated);
    // The form stays visible exactly when the program did not end, so caHide on the main form ends
    // the program instead of only hiding it.
    EXPECT_EQ(form->isVisible(), !c.terminated);
  }
}

TEST(Form, KeyPreviewSeesKeysBeforeTheFocusedWidgetOnce) {
  TTestApplication t;
  TEventsForm* form = nullptr;
  t.App.CreateForm(form);
  auto* edit = new QLineEdit(form->centralWidget());
  std::vector<std::pair<uint16_t, TShiftState>> keys;
  form->KeyPreview = true;
  form->Show();
  edit->setFocus();
  ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
  QWindow* window = form->windowHandle();
  int seen = 0;
  // Setting key to 0 swallows it, so 'Q' never reaches the edit while 'W' does; keys arrive as
  // virtual key codes with a shift state.
  form->OnKeyDown = [&](uint16_t& key, TShiftState shift) {
    keys.emplace_back(key, shift);
    if (key == 'Q') key = 0;  // swallowed
    if (key == VK_F1 && ++seen == 1) {
      // A handler that takes the focus away (as a message box does) while the key is on its
      // way up from the focus widget does not see it twice.
      edit->clearFocus();
    }
  };
  QTest::keyClick(window, Qt::Key_F1);
  edit->setFocus();
  QTest::keyClick(window, Qt::Key_Delete, Qt::ControlModifier);
  QTest::keyClick(window, Qt::Key_Q);
  QTest::keyClick(window, Qt::Key_W);
  // Ctrl+Delete yields two entries, 17 and then VK_DELETE, both with ssCtrl; F1 is recorded once
  // although its handler cleared the focus.
  EXPECT_EQ(keys, (std::vector<std::pair<uint16_t, TShiftState>>{
                      {VK_F1, 0}, {17, ssCtrl}, {VK_DELETE, ssCtrl}, {'Q', 0}, {'W', 0}}));
  EXPECT_EQ(seen, 1);
  // Only 'W' reached the edit, so its text is "w"; F1, Ctrl+Delete and the swallowed Q added
  // nothing.
  EXPECT_EQ(edit->text().toStdString(), "w");
}

TEST(Form, MinimisingCallsTheApplicationsHandlerOnceAndRestoreShowsItAgain) {
  TTestApplication t;
  TEventsForm* form = nullptr;
  t.App.CreateForm(form);
  int minimised = 0;
  t.App.OnMinimize = [&] {
    ++minimised;
    form->Hide();
  };
  form->Show();
  t.App.Minimize();
  // The second Minimize must not call OnMinimize again; the handler hides the form, yet
  // WindowState reports wsMinimized until Restore shows it.
  t.App.Minimize();
  EXPECT_EQ(minimised, 1);
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(form->WindowState(), wsMinimized);
  t.App.Restore();
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(form->WindowState(), wsNormal);
}

TEST(Form, VirtualKeyCodes) {
  // Letters and digits map to their own character, other keys to a numeric code, and a key without
  // a mapping, such as Key_Launch0, gives 0.
  EXPECT_EQ(VirtualKeyOf(Qt::Key_F1), 112);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_F12), 123);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_Delete), 46);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_X), 'X');
  EXPECT_EQ(VirtualKeyOf(Qt::Key_7), '7');
  EXPECT_EQ(VirtualKeyOf(Qt::Key_Escape), 27);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_Launch0), 0);
}
