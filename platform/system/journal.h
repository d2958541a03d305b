// The systemd journal: one entry of fields sent with sd_journal_send's protocol.
//
// Where the program was built without libsystemd, or no journal listens, nothing is sent and
// nothing fails: the journal is a feed beside the log, never a condition of it.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Fields as NAME, value (names upper case, as the journal wants them). True when the journal
// took the entry.
bool SendJournalEntry(const std::vector<std::pair<std::string, std::string>>& fields);
