/*
 * Decides from the environment alone whether a window could be shown, and prints one plain line on
 * the standard error when it cannot. GraphicalSessionProblem walks the QT_QPA_PLATFORM list and
 * checks it against DISPLAY and WAYLAND_DISPLAY. RequireGraphicalSession gives it the real
 * environment and records the program name that every message uses. TDisplayFailureGuard swaps in
 * a Qt message handler that turns a fatal message into that same line with exit status 1, and
 * restores the previous handler, kept in one global, when it ends.
 */
#include "platform/forms/display.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include "platform/forms/forms_str.h"
#include "platform/system/format.h"

namespace {

// The program's name for the messages (set by RequireGraphicalSession).
std::string& ProgramName() {
  static std::string name = "This program";
  return name;
}

// True only for the platforms listed here, compared by exact name, which need no DISPLAY or
// WAYLAND_DISPLAY.
bool DrawsWithoutSession(std::string_view platform) {
  for (std::string_view own : {"offscreen", "minimal", "minimalegl", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"})
    if (platform == own) return true;
  return false;
}

void SayNoSession(const std::string& reason) {
  const std::string text = Format(FormsStr::NeedsGraphicalSession, ProgramName().c_str(), reason.c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
  // Flushed so the line is out before a following _exit ends the process.
  std::fflush(stderr);
}

QtMessageHandler PreviousHandler = nullptr;

void FatalToPlainMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    // Messages below fatal go on unchanged: to the handler installed before, or straight to the
    // standard error when there was none.
    if (PreviousHandler) PreviousHandler(type, context, message);
    else std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return;
  }
  SayNoSession(FormsStr::DisplayNotOpened);
  ::_exit(1);  // Qt is half started: nothing of it may run any more
}

}  // namespace

std::string GraphicalSessionProblem(const std::function<std::string(const char* name)>& environment) {
  const bool x11 = !environment("DISPLAY").empty();
  const bool wayland = !environment("WAYLAND_DISPLAY").empty();
  const std::string platforms = environment("QT_QPA_PLATFORM");
  // With no platform list, either display variable is enough.
  if (platforms.empty()) return x11 || wayland ? std::string() : FormsStr::NoDisplayNamed;
  // A list of platforms to try in turn ("wayland;xcb"), each with its arguments after ':'.
  size_t start = 0;
  // Example: "wayland;xcb" with only DISPLAY set fails on "wayland" and then accepts "xcb". The <=
  // also reads a trailing empty entry; empty entries fall through to the next one.
  while (start <= platforms.size()) {
    size_t end = platforms.find(';', start);
    if (end == std::string::npos) end = platforms.size();
    std::string_view platform = std::string_view(platforms).substr(start, end - start);
    // Arguments after ':' are dropped, so "offscreen:size=800x600" counts as "offscreen".
    platform = platform.substr(0, platform.find(':'));
    if (DrawsWithoutSession(platform)) return std::string();
    if (platform == "xcb" ? x11 : platform.rfind("wayland", 0) == 0 ? wayland : !platform.empty())
      return std::string();  // a platform of its own is left to Qt
    start = end + 1;
  }
  return FormsStr::NoDisplayNamed;
}

bool RequireGraphicalSession(const std::string& program) {
  ProgramName() = program;
  const std::string problem = GraphicalSessionProblem([](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  });
  if (problem.empty()) return true;
  SayNoSession(problem);
  return false;
}

TDisplayFailureGuard::TDisplayFailureGuard() { PreviousHandler = qInstallMessageHandler(FatalToPlainMessage); }

TDisplayFailureGuard::~TDisplayFailureGuard() {
  qInstallMessageHandler(PreviousHandler);
  PreviousHandler = nullptr;
}
