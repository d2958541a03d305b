/*
 * Joins each field as NAME=value and passes them all to sd_journal_sendv in one call; without
 * systemd support it sends nothing and returns false.
 */
#include "platform/system/journal.h"

#ifdef UPTALLY_HAVE_SYSTEMD
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#endif

bool SendJournalEntry(const std::vector<std::pair<std::string, std::string>>& fields) {
#ifdef UPTALLY_HAVE_SYSTEMD
  std::vector<std::string> items;
  items.reserve(fields.size());
  for (const auto& [name, value] : fields) items.push_back(name + "=" + value);
  std::vector<iovec> vectors;
  vectors.reserve(items.size());
  // The iovecs point into the strings in items, so items must stay alive and unchanged until the
  // send.
  for (std::string& item : items) vectors.push_back(iovec{item.data(), item.size()});
  return sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size())) >= 0;
#else
  (void)fields;
  return false;
#endif
}
