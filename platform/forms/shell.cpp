/*
 * Converts the address from ANSI to a strictly parsed URL and asks the desktop to open it.
 */
#include "platform/forms/shell.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/forms/qtext.h"

bool ShellOpen(const std::string& address) {
  QUrl url(AnsiToQString(address), QUrl::StrictMode);
  return url.isValid() && QDesktopServices::openUrl(url);
}
