// Opening an address with the desktop's handler for it (the shell's "open" verb).
#pragma once

#include <string>

// Asks the desktop to open the address (in the program's text); false when it could not.
bool ShellOpen(const std::string& address);
