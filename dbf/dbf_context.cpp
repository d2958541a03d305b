/*
 * Fills each unset member of a table context with a process default: native file system, global
 * settings and local clock.
 */
#include "dbf/dbf_context.h"

std::shared_ptr<TDbfGlobals> ProcessSettings() {
  // An empty owner makes this pointer non-owning, so releasing it never deletes the globals.
  return std::shared_ptr<TDbfGlobals>(std::shared_ptr<TDbfGlobals>(), &DbfGlobals());
}

TDbfContext CompletedContext(TDbfContext context) {
  if (!context.FileSystem) context.FileSystem = NativeFileSystem();
  if (!context.Settings) context.Settings = ProcessSettings();
  if (!context.Clock) context.Clock = LocalNow;
  return context;
}
