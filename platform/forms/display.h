// Whether a program with windows can reach a graphical session, asked before Qt starts.
//
// Qt ends a process whose display cannot be opened with an abort and a core dump. A program
// asks first (RequireGraphicalSession) and says plainly that it needs a graphical session;
// should Qt still fail to open the display it was given (a DISPLAY whose server is gone),
// TDisplayFailureGuard, held while the QApplication is made, turns Qt's fatal message into the
// same plain message and exit status 1.
#pragma once

#include <functional>
#include <string>

// Why no window could be shown with these environment variables (QT_QPA_PLATFORM, DISPLAY,
// WAYLAND_DISPLAY), or "" when a display is named. Platforms that draw without a session
// (offscreen, minimal, vnc, linuxfb, eglfs, ...) need none.
std::string GraphicalSessionProblem(const std::function<std::string(const char* name)>& environment);

// Prints "<program> needs a graphical session..." to the standard error and returns false when
// the process's environment names no display.
bool RequireGraphicalSession(const std::string& program);

// While it lives, a fatal Qt message (Qt found no platform it could start) prints the plain
// message and ends the process with status 1 instead of aborting.
class TDisplayFailureGuard {
 public:
  TDisplayFailureGuard();
  TDisplayFailureGuard(const TDisplayFailureGuard&) = delete;
  TDisplayFailureGuard& operator=(const TDisplayFailureGuard&) = delete;
  ~TDisplayFailureGuard();
};
