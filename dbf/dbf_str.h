// The engine's fixed message texts, exactly as they are shown to users and callers.
#pragma once

namespace DbfStr {
// The %s takes the file's name. Like the other texts with placeholders, this one goes through a
// printf-style Format call, so each placeholder needs an argument of its own type in the same
// order.
inline constexpr const char* FileNotFound = "Open: file not found: \"%s\"";
// TPagedFile::RequireExclusive raises this text outside modes 1 to 3. It has no placeholder, so it
// is used as it stands.
inline constexpr const char* NeedExclusiveAccess = "Exclusive access is required for this operation.";
inline constexpr const char* RecordLocked = "Record locked.";
inline constexpr const char* InvalidDbfFile = "Invalid DBF file.";
// The %d takes the count as an int. The range 1 to 4095 is only part of the wording.
inline constexpr const char* InvalidFieldCount = "Invalid field count: %d (must be between 1 and 4095).";
// The message spans three lines, split by CR LF: the index name (%s), the record number (%d, an
// int) and the key (%s) between single quotes.
inline constexpr const char* KeyViolation =
    "Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d Key='%s'";
inline constexpr const char* InvalidIndexType = "Invalid index type: can only be string or float";
inline constexpr const char* TooManyIndexes = "Can not create index: too many indexes in file.";
// BindUnknownName fills %s with the name that no field of the table matches.
inline constexpr const char* IndexBasedOnUnknownField = "Index based on unknown field \"%s\"";
// BindUnknownName fills %s with the field's name when the field's key type has no field variable.
inline constexpr const char* InvalidFieldTypeForIndex = "Field \"%s\" is an invalid field type to base index on";

// Errors of our own for input the classic engine did not guard against.
inline constexpr const char* InvalidFieldDefinition = "Invalid field definition \"%s\".";
// Both limits are 65535 bytes, the largest value of an unsigned 16-bit length.
inline constexpr const char* StructureTooLarge = "Table structure too large: header or record longer than 65535 bytes.";
inline constexpr const char* InvalidFieldIndex = "Invalid field index %d.";
inline constexpr const char* InvalidRecordNumber = "Invalid record number %d.";
inline constexpr const char* RewriteInMemory = "An in-memory table cannot be rewritten.";
inline constexpr const char* TableMovedWhileOpened =
    "The table %s could not be opened: its files kept being replaced while it was opened.";
// The first %d is the record length of the new file, the second is the table's own.
inline constexpr const char* RewriteLengthMismatch =
    "The table cannot be packed: its new file would have records of %d bytes, not %d.";
// The value comes first, as text, then the field's name.
inline constexpr const char* ValueDoesNotFit = "Value %s does not fit field \"%s\".";
// The order here is the reverse of ValueDoesNotFit: the field's name comes first, then the value.
inline constexpr const char* NotAFiniteNumber = "Field \"%s\" cannot hold %s: it is not a finite number.";
// The byte values in the text are written in hexadecimal, and %s takes the memo file's name.
inline constexpr const char* MemoNotStorable =
    "The memo cannot be stored in the dBase III memo file %s: it holds the bytes 1A 1A, ends in 1A "
    "or begins like a dBase IV memo.";
inline constexpr const char* MemoTooLarge = "Memo too large for file %s";
inline constexpr const char* MemoNotReadable = "Cannot read the memo to store in %s";
inline constexpr const char* MemoFileFull = "Memo file %s is full";
inline constexpr const char* CdxNotMaintained =
    "The table names a structural index %s, which this engine does not keep up to date: writes to the "
    "table leave it out of date.";
inline constexpr const char* CdxWriteRefused =
    "Write refused: the table's structural index %s would not be kept up to date (writes have not been "
    "accepted without it).";
inline constexpr const char* NoProductionIndexInFoxPro =
    "Tag %s cannot be made: a FoxPro table keeps its tags in a structural .cdx, which this engine "
    "does not write; use an .ndx file.";
// The %s takes the name of the file whose lock failed.
inline constexpr const char* LockFailed = "Lock error on file %s.";
// The %s takes the name of the file whose unlock failed.
inline constexpr const char* UnlockFailed = "Unlock error on file %s.";
// The lock (its name, as LockName gives it), the file, and how long it was waited for.
inline constexpr const char* LockWaitTimedOut =
    "Gave up waiting for the %s of %s: another process has held it for more than %s.";
inline constexpr const char* NoIndexEngine = "Index files cannot be opened: the index engine is not installed.";
}  // namespace DbfStr
