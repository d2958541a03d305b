// The encoders and decoders of the table's small on-disk pieces: the level-7 field-properties
// area and the _DBASELOCK field. Bytes written, round trips, short buffers refused.
#include <gtest/gtest.h>

#include <vector>

#include "dbf/dbf_format.h"
#include "platform/system/exceptions.h"

namespace {
using Bytes = std::vector<uint8_t>;
}  // namespace

TEST(DbfPropertyCodec, AreaHeaderAndEntriesHaveTheirBytesAndReadBack) {
  // Filling with 0xEE shows any byte the encoder leaves unwritten, since every gap in the expected
  // bytes is zero.
  Bytes area(16, 0xEE);
  const TPropertyAreaHeader header{2, 16, 46, 0x0130};
  EncodePropertyAreaHeader(header, area.data(), area.data() + area.size());
  // Each value lands little-endian at its own offset: 2 at byte 0, 16 at byte 2, 46 at byte 12,
  // and 0x0130 as 0x30, 0x01 at bytes 14 and 15.
  EXPECT_EQ(area, (Bytes{2, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 46, 0, 0x30, 0x01}));
  EXPECT_EQ(DecodePropertyAreaHeader(area.data(), area.data() + area.size()), header);

  struct Row {
    TPropertyEntry entry;
    Bytes bytes;
  };
  const Row rows[] = {
      {{1, DbfProperties::kRequired, 1, 0, 0}, {0, 0, 1, 0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0x0102, DbfProperties::kDefault, 14, 46, 4}, {0, 0, 2, 1, 4, 14, 2, 0, 0, 0, 0, 46, 0, 4, 0}},
  };
  for (const Row& r : rows) {
    Bytes entry(DbfProperties::kEntrySize, 0xEE);
    EncodePropertyEntry(r.entry, entry.data(), entry.data() + entry.size());
    EXPECT_EQ(entry, r.bytes);
    EXPECT_EQ(DecodePropertyEntry(entry.data(), entry.data() + entry.size()), r.entry);
  }

  // One byte short of the 16-byte header or the 15-byte entry: the decoders return no value, and
  // the encoders throw rather than write.
  EXPECT_FALSE(DecodePropertyAreaHeader(area.data(), area.data() + 15).has_value());
  EXPECT_FALSE(DecodePropertyEntry(area.data(), area.data() + 14).has_value());
  EXPECT_THROW(EncodePropertyEntry({}, area.data(), area.data() + 14), EAssertionFailed);
  EXPECT_THROW(EncodePropertyAreaHeader({}, area.data(), area.data() + 15), EAssertionFailed);
}

TEST(DbfLockStampCodec, StampsHaveTheirBytesAndTheNameFillsTheFieldWithBlanks) {
  struct Row {
    size_t fieldSize;
    TLockStamp stamp;
    Bytes bytes;
    std::string computer;  // as read back
  };
  // The first 16-bit value is little-endian, then six single bytes, then the name. The name is
  // padded with blanks to 14 bytes, cut to 2 in a 10-byte field, and dropped when the field holds
  // only the fixed 8 bytes.
  const Row rows[] = {
      {14, {0x0201, 23, 59, 58, 126, 12, 16, "HOST"}, {1, 2, 23, 59, 58, 126, 12, 16, 'H', 'O', 'S', 'T', ' ', ' '}, "HOST  "},
      {10, {0xFFFF, 0, 0, 0, 0, 1, 1, "LONGNAME"}, {0xFF, 0xFF, 0, 0, 0, 0, 1, 1, 'L', 'O'}, "LO"},
      {8, {5, 1, 2, 3, 4, 5, 6, "X"}, {5, 0, 1, 2, 3, 4, 5, 6}, ""},
  };
  for (const Row& r : rows) {
    Bytes field(r.fieldSize, 0xEE);
    EncodeLockStamp(r.stamp, field.data(), field.data() + field.size());
    EXPECT_EQ(field, r.bytes) << r.fieldSize;
    TLockStamp back = r.stamp;
    // The decoded stamp matches the input except for the name, which comes back as the field
    // stores it.
    back.Computer = r.computer;
    EXPECT_EQ(DecodeLockStamp(field.data(), field.data() + field.size()), back) << r.fieldSize;
  }
  Bytes field(8, 0);
  // Seven bytes are one short of the fixed part, so decoding is refused.
  EXPECT_FALSE(DecodeLockStamp(field.data(), field.data() + 7).has_value());
  EXPECT_THROW(EncodeLockStamp({}, field.data(), field.data() + 7), EAssertionFailed);
}
