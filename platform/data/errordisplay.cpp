/*
 * Keeps one installed error handler and routes ShowError through it, falling back to standard
 * error and silently dropping EAbort.
 */
#include "platform/data/errordisplay.h"

#include <cstdio>

#include "platform/system/exceptions.h"

namespace {
TErrorDisplay& Installed() {
  static TErrorDisplay display;
  return display;
}
}  // namespace

void SetErrorDisplay(TErrorDisplay display) { Installed() = std::move(display); }

void ShowError(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  if (Installed()) Installed()(error);
  else std::fprintf(stderr, "%s\n", error.what());
}
