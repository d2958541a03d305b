// The field value codec: converts between a field's bytes inside a record image and a value
// buffer in the form the data-access framework uses for the field's type.
//
// Value buffers by type: ftString text + NUL (Size + 1 bytes); ftSmallint int16; ftInteger
// int32; ftLargeint int64; ftBoolean int16 (1/0); ftFloat, ftCurrency double; ftDate int32 day
// number (day 1 = 0001-01-01); ftDateTime double (day number * 86400000 + milliseconds).
// The binary letters ignore the type: '+' and 'I' use int32, 'O' double, '@' the date-time.
// No character translation happens here: text is copied byte for byte. Fields of FoxPro-layout
// tables are read and written as dbf_foxpro_codec.h describes.
//
// The record image must hold the field (RecordOffset + Size bytes); the table file guarantees
// that for every definition of its Structure.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/data/db.h"

class TDbfFieldDef;

// True when the field holds a value (is not null). With no value buffer only the null test is
// made; with no record the answer is false. Besides blank fields and the binary null patterns,
// the marks other tools write for a null read as null: '?' in a logical, a number of asterisks
// only (also their overflow mark), a date of zeros only.
bool DecodeField(const TDbfFieldDef& field, TFieldType type, void* value, const uint8_t* record);
// Writes the field into the record; no value buffer gives the field no value. A value the field
// cannot hold (more digits than its width, a year past 9999, NaN or infinity) raises EDbfError
// naming the field, and the record is left as it was.
void EncodeField(const TDbfFieldDef& field, TFieldType type, uint8_t* record, const void* value);

// Copying a value into and out of a caller's value buffer, which may be unaligned; no buffer
// (nullptr) takes nothing.
namespace CodecValue {
template <typename T>
void Store(void* value, T v) {
  if (value) std::memcpy(value, &v, sizeof v);
}
template <typename T>
T Load(const void* value) {
  T v{};
  std::memcpy(&v, value, sizeof v);
  return v;
}
}  // namespace CodecValue

// The codec's errors for a value a field cannot hold (`value` as text for the message).
[[noreturn]] void RaiseValueDoesNotFit(const TDbfFieldDef& field, const std::string& value);
[[noreturn]] void RaiseNotFiniteValue(const TDbfFieldDef& field, double value);
