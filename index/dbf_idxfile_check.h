// The check of an index file against its table: what a user runs after a crash.
//
// Every tag's tree is read page by page straight from the file, each page at most once, so a
// damaged file (pages outside the file, counts past a page, loops, a root pointing at itself)
// is reported and never followed for ever. Then every record of the table is compared with the
// entries: each live record has exactly one entry holding its current key, no entry names a
// record the table does not hold or one that was never written, entries are in order and a
// unique tag holds each key once. Records marked deleted may keep their entry or have none,
// but in a distinct tag they have none (a deleted record holds no distinct key).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TDbfFile;
class TIndexFile;

// The findings, one line each; empty when the file is in line with the table. At most
// `maxFindings` are listed (and a last line says that more were found).
std::vector<std::string> CheckIndexFile(TIndexFile& index, int32_t maxFindings = 200);

// The records of the table that were never written (a number an append took and no append
// completed), one line each; empty when there are none.
std::vector<std::string> CheckTableRecords(TDbfFile& table, int32_t maxFindings = 200);

// The tree of the current tag from `root`, walked as the check walks it (pages inside the file,
// each reached once, counts a page can hold, leaves at one depth) without comparing keys: the
// findings, and in `entries` the number of leaf entries.
std::vector<std::string> CheckTagTree(TIndexFile& index, int32_t root, int64_t& entries);
