// Fixed message texts of the index engine, exactly as they are raised. The texts the table
// engine shares with it (the key violation, the invalid index type, too many indexes) live in
// dbf/dbf_str.h.
#pragma once

namespace IdxStr {
// Errors of our own for input the classic engine did not guard against.
inline constexpr const char* KeyTooLong = "Index key too long: %d bytes (at most 100).";
inline constexpr const char* KeyEmpty = "Index key of expression \"%s\" is empty.";
// The expression's text is the only argument; RECNO() and DATE() are fixed in the text.
inline constexpr const char* KeyNotOfRecord =
    "Index key of expression \"%s\" does not depend on the record alone (RECNO() and DATE() cannot be "
    "part of a key).";
// The only argument is the index name; neither of the two key types is reported.
inline constexpr const char* KeyKindMismatch = "Index %s: its expression does not give keys of the index's type.";
inline constexpr const char* IndexFileFull = "Index file %s is full.";
inline constexpr const char* TagNameInvalid = "Invalid index tag name \"%s\".";
inline constexpr const char* TagExists = "Index tag \"%s\" already exists.";
inline constexpr const char* IndexDamaged = "Index file %s is damaged; rebuild it.";
inline constexpr const char* UpdateLockFailed = "Cannot lock index file %s for an update.";

// Findings of the index check (dbftool check).
inline constexpr const char* CheckPageOutside = "%s: page %d is outside the file";
inline constexpr const char* CheckPageTwice = "%s: page %d is reached twice (pages form a loop or share a subtree)";
// Arguments: tag, page, the stored count, and the capacity that TIndexNode::CountFits bounds a
// count by.
inline constexpr const char* CheckBadCount = "%s: page %d has an entry count of %d (a page holds at most %d)";
// The %d is a level count, the depth limit of the tree.
inline constexpr const char* CheckTooDeep = "%s: the tree is deeper than %d levels";
// Arguments: tag, the leaf page, its depth, then the depth the other leaves share.
inline constexpr const char* CheckUnevenDepth = "%s: leaf page %d is at depth %d, others at depth %d";
inline constexpr const char* CheckOutOfOrder = "%s: entries out of order at position %d (record %d)";
// Reports a break of the tree's rule that an inner entry's key is the greatest key below it.
inline constexpr const char* CheckParentKey = "%s: the key leading to page %d is not its last key";
inline constexpr const char* CheckRecordOutside = "%s: an entry names record %d, but the table has %d records";
inline constexpr const char* CheckWrongKey = "%s: the entry of record %d holds key '%s', the record's key is '%s'";
inline constexpr const char* CheckMissing = "%s: record %d has no entry (key '%s')";
// The %d is how many entries name the record, always more than one.
inline constexpr const char* CheckDuplicate = "%s: record %d has %d entries";
inline constexpr const char* CheckEntryOfUnwritten = "%s: an entry names record %d, which no append completed";
inline constexpr const char* CheckDeletedHoldsDistinct = "%s: record %d is deleted but holds key '%s' in a distinct index";
// The fixed "table:" prefix replaces the tag name that the tag findings take as their first
// argument.
inline constexpr const char* CheckUnwrittenRecord = "table: record %d was never written (no append completed it)";
inline constexpr const char* CheckTableTooManyErrors = "table: further findings not listed";
inline constexpr const char* CheckDuplicateKey = "%s: key '%s' is held by more than one entry in a unique index";
inline constexpr const char* CheckBadHeader = "%s: the tag header is damaged (%s)";
inline constexpr const char* CheckBadFileHeader = "%s: the file header counts more tags than its tag table holds";
// The %d counts blocks; the text also says new pages go to the file's end.
inline constexpr const char* CheckFreeBlockPastEnd =
    "%s: the next free block lies far past the end of the file (%d blocks); new pages go to the end";
inline constexpr const char* CheckBadExpression = "%s: the key expression cannot be used: %s";
// Ends a tag's list once its findings stop being listed, as CheckTableTooManyErrors does for the
// table.
inline constexpr const char* CheckTooManyErrors = "%s: further findings not listed";
}  // namespace IdxStr
