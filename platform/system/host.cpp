/*
 * Reads the host name into a zeroed buffer, or returns an empty string when gethostname fails.
 */
#include "platform/system/host.h"

#include <unistd.h>

std::string GetComputerName() {
  char name[261] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
  return std::string(name);
}
