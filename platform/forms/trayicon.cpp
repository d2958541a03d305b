/*
 * Shows tray icons for notify-icon records, keeping them in one map keyed by window and id.
 * Shell_NotifyIcon adds, changes or deletes entries there; erasing an entry destroys its
 * QSystemTrayIcon, which takes it off the tray. Activations are translated by TrayMouseMessage and
 * posted to the window as mouse-move messages.
 */
#include "platform/forms/trayicon.h"

#include <map>
#include <memory>
#include <utility>

#include <QPointer>
#include <QSystemTrayIcon>

#include "platform/forms/form.h"
#include "platform/forms/menus.h"
#include "platform/forms/qtext.h"

namespace {

using TIconKey = std::pair<const TForm*, uint32_t>;

// The map owns each icon. Removing an entry, through NIM_DELETE or DeleteNotifyIconsOf, deletes
// the icon.
std::map<TIconKey, std::unique_ptr<QSystemTrayIcon>>& ShownIcons() {
  static std::map<TIconKey, std::unique_ptr<QSystemTrayIcon>> icons;
  return icons;
}

// szTip need not end in '\0': a tip filling all 64 chars is taken whole.
std::string TipText(const TNotifyIconData& data) {
  size_t length = 0;
  while (length < sizeof(data.szTip) && data.szTip[length] != '\0') ++length;
  return std::string(data.szTip, length);
}

bool AddIcon(const TNotifyIconData& data) {
  // Fails for a null window, for a window and id already shown, or when there is no notification
  // area.
  if (!data.Wnd || ShownIcons().count({data.Wnd, data.uID}) || !NotificationAreaAvailable()) return false;
  auto icon = std::make_unique<QSystemTrayIcon>();
  if (data.uFlags & NIF_ICON) icon->setIcon(data.hIcon);
  if (data.uFlags & NIF_TIP) icon->setToolTip(AnsiToQString(TipText(data)));
  const bool hasMenu = data.PopupMenu && data.PopupMenu->Menu();
  if (hasMenu) icon->setContextMenu(data.PopupMenu->Menu());
  // Mouse actions are reported only when the record asks for WM_MOUSEMOVE. The QPointer, and the
  // window as the connection's context, stop delivery once the window is gone.
  if ((data.uFlags & NIF_MESSAGE) && data.uCallbackMessage == WM_MOUSEMOVE) {
    QPointer<TForm> window(data.Wnd);
    QObject::connect(icon.get(), &QSystemTrayIcon::activated, window, [window, hasMenu](QSystemTrayIcon::ActivationReason reason) {
      const uint32_t message = TrayMouseMessage(reason, hasMenu);
      if (message == 0) return;
      // Posted, as the platform posts it: the handler may delete this very icon.
      QMetaObject::invokeMethod(window, [window, message] {
        if (window) window->MouseMoveMessage(0, static_cast<int32_t>(message), 0);
      }, Qt::QueuedConnection);
    });
  }
  icon->show();
  ShownIcons()[{data.Wnd, data.uID}] = std::move(icon);
  return true;
}

}  // namespace

// Reasons other than these three give 0, so nothing is posted for them.
uint32_t TrayMouseMessage(int reason) {
  switch (reason) {
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger: return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context: return WM_RBUTTONUP;
    default: return 0;
  }
}

uint32_t TrayMouseMessage(int reason, bool hasMenu) {
  // With a menu, Context gives 0 because the desktop opens the menu itself; every other reason
  // maps as without a menu.
  return hasMenu && reason == QSystemTrayIcon::Context ? 0 : TrayMouseMessage(reason);
}

namespace {
int NotificationAreaOverride = -1;
}

void SetNotificationAreaForTesting(int available) { NotificationAreaOverride = available; }

bool NotificationAreaAvailable() {
  // 0 or 1 set by the test hook wins; any negative value asks Qt.
  if (NotificationAreaOverride >= 0) return NotificationAreaOverride != 0;
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void DeleteNotifyIconsOf(const TForm* window) {
  auto& icons = ShownIcons();
  // erase returns the next element, so the walk goes on from there.
  for (auto it = icons.begin(); it != icons.end();) it = it->first.first == window ? icons.erase(it) : std::next(it);
}

QSystemTrayIcon* NotifyIconOf(const TForm* window, uint32_t id) {
  auto found = ShownIcons().find({window, id});
  return found == ShownIcons().end() ? nullptr : found->second.get();
}

bool Shell_NotifyIcon(uint32_t message, const TNotifyIconData& data) {
  switch (message) {
    case NIM_ADD: return AddIcon(data);
    // Erasing a missing key removes 0 entries, which gives false.
    case NIM_DELETE: return ShownIcons().erase({data.Wnd, data.uID}) != 0;
    // Only the icon and the tip can change; the menu and the mouse reports stay as they were
    // added.
    case NIM_MODIFY: {
      auto found = ShownIcons().find({data.Wnd, data.uID});
      if (found == ShownIcons().end()) return false;
      if (data.uFlags & NIF_ICON) found->second->setIcon(data.hIcon);
      if (data.uFlags & NIF_TIP) found->second->setToolTip(AnsiToQString(TipText(data)));
      return true;
    }
    default: return false;
  }
}
