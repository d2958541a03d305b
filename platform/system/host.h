// Facts about this computer.
#pragma once

#include <string>

// The computer's network name (at most 260 characters).
std::string GetComputerName();
