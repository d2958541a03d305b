// The application's error display: where errors go that no caller can receive (an error
// raised while a blob stream is released, a dataset's reported exceptions). The window
// framework installs a display that shows a message box; by default the message goes to
// standard error. EAbort, the silent exception, is never shown.
#pragma once

#include <exception>
#include <functional>

using TErrorDisplay = std::function<void(const std::exception& error)>;

// Installs a display; an empty function restores the default.
void SetErrorDisplay(TErrorDisplay display);
void ShowError(const std::exception& error);
