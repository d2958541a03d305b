// The notification-area (tray) icon, in the form of the platform's notify-icon calls.
//
// A program fills a TNotifyIconData record and adds or deletes its icon with
// Shell_NotifyIcon. Mouse actions on the icon come back as the window's mouse-move message
// (uCallbackMessage = WM_MOUSEMOVE) with the mouse message as X, posted to the window's
// queue: a double click as WM_LBUTTONDBLCLK (515), the context request (right button) as
// WM_RBUTTONUP (517). Where the desktop reports only "activated" for a single click (as
// status-notifier hosts do), that counts as the double click too, since it is the icon's
// primary action there.
//
// The icon's menu (PopupMenu, beyond the platform's record) is handed to the desktop with the
// icon: trays that show only a menu the program exports (status-notifier items with a D-Bus
// menu) show it, and the others open it on the context request themselves, so that request
// is then not reported as WM_RBUTTONUP.
//
// Adding an icon that is already there, or adding one where the desktop has no notification
// area, fails (returns false); so does deleting one that is not there.
#pragma once

#include <cstdint>

#include <QIcon>

class QSystemTrayIcon;
class TForm;
class TPopupMenu;

inline constexpr uint32_t NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
inline constexpr uint32_t NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4;
inline constexpr uint32_t WM_MOUSEMOVE = 512, WM_LBUTTONDBLCLK = 515, WM_RBUTTONUP = 517;

// The platform's notify-icon record (88 bytes there; its size field says which layout).
struct TNotifyIconData {
  uint32_t cbSize = 0;
  TForm* Wnd = nullptr;  // not owned
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  QIcon hIcon;
  char szTip[64] = {};
  TPopupMenu* PopupMenu = nullptr;  // not owned; the icon's menu, or none
};
inline constexpr uint32_t kNotifyIconDataSize = 88;

bool Shell_NotifyIcon(uint32_t message, const TNotifyIconData& data);
// Whether the desktop shows a notification area now.
bool NotificationAreaAvailable();
// Tests: pretend there is (1) or is not (0) a notification area; -1 asks the desktop again.
void SetNotificationAreaForTesting(int available);
// Deletes every icon of a window (a window that goes away takes its icons along).
void DeleteNotifyIconsOf(const TForm* window);
// The icon of this window and id while it is shown (null otherwise).
QSystemTrayIcon* NotifyIconOf(const TForm* window, uint32_t id);
// The mouse message a tray activation reason is reported as (0: none); reason is a
// QSystemTrayIcon::ActivationReason.
uint32_t TrayMouseMessage(int reason);
// The same for an icon that has a menu of its own: the context request is the desktop's.
uint32_t TrayMouseMessage(int reason, bool hasMenu);
