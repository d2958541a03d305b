#include <gtest/gtest.h>

#include <QMenu>
#include <QSystemTrayIcon>

#include "forms_test_util.h"
#include "platform/forms/form.h"
#include "platform/forms/menus.h"
#include "platform/forms/trayicon.h"

TEST(TrayIcon, ActivationsBecomeTheWindowsMouseMessages) {
  EXPECT_EQ(TrayMouseMessage(QSystemTrayIcon::DoubleClick), 515u);
  EXPECT_EQ(TrayMouseMessage(QSystemTrayIcon::Trigger), 515u);  // a single click restores too
  EXPECT_EQ(TrayMouseMessage(QSystemTrayIcon::Context), 517u);
  EXPECT_EQ(TrayMouseMessage(QSystemTrayIcon::MiddleClick), 0u);
  // An icon with a menu of its own: the desktop opens the menu, the click still restores.
  EXPECT_EQ(TrayMouseMessage(QSystemTrayIcon::Context, true), 0u);
  EXPECT_EQ(TrayMouseMessage(QSystemTrayIcon::Trigger, true), 515u);
}

namespace {
// The record of a form's icon that reports mouse actions as mouse-move messages.
TNotifyIconData IconOf(TForm* form) {
  TNotifyIconData data;
  data.cbSize = kNotifyIconDataSize;
  data.Wnd = form;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_MOUSEMOVE;
  return data;
}
}  // namespace

TEST(TrayIcon, AddAndDeleteFollowThePlatformsRules) {
  TTestApplication t;
  TForm* form = nullptr;
  t.App.CreateForm(form);
  TNotifyIconData data = IconOf(form);
  std::fill(std::begin(data.szTip), std::end(data.szTip), 'x');  // no terminating zero: read 64 at most

  SetNotificationAreaForTesting(0);
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, data));
  SetNotificationAreaForTesting(1);
  EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, data));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, data));  // already there
  EXPECT_NE(NotifyIconOf(form, 0), nullptr);
  EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, data));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, data));
  EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, data));
  EXPECT_EQ(NotifyIconOf(form, 0)->contextMenu(), nullptr);

  // The icon's menu goes to the desktop with it.
  TPopupMenu menu;
  menu.Items.Add("Restore");
  menu.Items.Add("Close");
  data.PopupMenu = &menu;
  data.uID = 1;
  EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, data));
  ASSERT_NE(NotifyIconOf(form, 1)->contextMenu(), nullptr);
  EXPECT_EQ(NotifyIconOf(form, 1)->contextMenu(), menu.Menu());
  EXPECT_EQ(menu.Menu()->actions().size(), 2);
  EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, data));
  SetNotificationAreaForTesting(-1);
}

TEST(TrayIcon, ClicksArePostedToTheWindowWhichMayDeleteTheIcon) {
  TTestApplication t;
  TForm* form = nullptr;
  t.App.CreateForm(form);
  TNotifyIconData data = IconOf(form);
  SetNotificationAreaForTesting(1);
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, data));
  std::vector<int32_t> xs;
  form->OnMouseMove = [&](TShiftState, int32_t x, int32_t) {
    xs.push_back(x);
    Shell_NotifyIcon(NIM_DELETE, data);  // as restoring from the tray does
  };
  QSystemTrayIcon* icon = NotifyIconOf(form, 0);
  emit icon->activated(QSystemTrayIcon::Context);
  EXPECT_TRUE(xs.empty());  // posted, not sent
  ASSERT_TRUE(WaitFor([&] { return !xs.empty(); }));
  EXPECT_EQ(xs, std::vector<int32_t>{517});
  EXPECT_EQ(NotifyIconOf(form, 0), nullptr);
  SetNotificationAreaForTesting(-1);
}
