// The input format of the table fuzz target: one flag byte, the table's length (16 bits,
// little-endian), the table's bytes, then the memo file's bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TFuzzInput {
  uint8_t Flags = 0;
  std::string Table;
  std::string Memo;

  static TFuzzInput Decode(const uint8_t* data, size_t size) {
    TFuzzInput in;
    if (size < 3) return in;
    in.Flags = data[0];
    size_t length = std::min<size_t>(static_cast<size_t>(data[1] | (data[2] << 8)), size - 3);
    in.Table.assign(reinterpret_cast<const char*>(data + 3), length);
    in.Memo.assign(reinterpret_cast<const char*>(data + 3 + length), size - 3 - length);
    return in;
  }

  std::vector<uint8_t> Encode() const {
    std::vector<uint8_t> out = {Flags, static_cast<uint8_t>(Table.size()), static_cast<uint8_t>(Table.size() >> 8)};
    out.insert(out.end(), Table.begin(), Table.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(Table.size(), 0xFFFF)));
    out.insert(out.end(), Memo.begin(), Memo.end());
    return out;
  }
};
