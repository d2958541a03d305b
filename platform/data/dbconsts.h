// The data-access framework's fixed message texts, exactly as callers and users see them.
#pragma once

namespace DbConsts {
// The texts containing %s or %d are format strings whose arguments are supplied in the order they
// appear.
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* CircularDataLink = "Circular datalinks are not allowed";
// FieldByName fills %s with the name as it was asked for, not with a stored field's spelling.
inline constexpr const char* FieldNotFound = "Field '%s' not found";
inline constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* FieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* FieldSizeMismatch = "Size mismatch for field '%s', expecting: %d actual: %d";
// AccessError fills in the display name (the label, or else the field name) and the type name that
// was requested.
inline constexpr const char* FieldAccessError = "Cannot access field '%s' as type %s";
// Raised by TFields::Add for a field with an empty name, before the field is taken.
inline constexpr const char* FieldNameMissing = "Field name missing";
// Raised by TFields::Add when FindField already finds the name; names are compared without regard
// to case, so "ID" clashes with "id".
inline constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
// Takes four %s arguments: the rejected value, the field, then the lowest and highest allowed
// values, all as text.
inline constexpr const char* FieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* InvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* InvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* InvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* InvalidDateValue = "'%s' is not a valid date for field '%s'";
inline constexpr const char* InvalidTimeValue = "'%s' is not a valid time for field '%s'";
inline constexpr const char* InvalidDateTimeValue = "'%s' is not a valid date and time for field '%s'";
// Owner fills in the display name when a field belongs to no dataset.
inline constexpr const char* NoDataSet = "Field '%s' has no dataset";
inline constexpr const char* NotBlobField = "Field '%s' is not a blob field";
inline constexpr const char* BlobStreamUnsupported = "The dataset gives no access to blob field '%s'";
inline constexpr const char* InvalidBookmark = "Invalid bookmark";
inline constexpr const char* Operation = "Operation aborted";
}  // namespace DbConsts
