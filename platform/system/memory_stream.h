// A stream over a growable byte vector in memory; used for in-memory tables and indexes and
// as the scratch stream of memo copies.
#pragma once

#include <vector>

#include "platform/system/stream.h"

class TMemoryStream : public TStream {
 public:
  explicit TMemoryStream(std::string name = "(memory)") : Name_(std::move(name)) {}

  const std::string& Name() const override { return Name_; }
  int64_t Size() override { return static_cast<int64_t>(Bytes_.size()); }
  void SetSize(int64_t size) override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override;

  const std::vector<uint8_t>& Bytes() const { return Bytes_; }
  // Empties the stream and rewinds it.
  void Clear() {
    Bytes_.clear();
    Seek(0);
  }

 private:
  std::string Name_;
  std::vector<uint8_t> Bytes_;
};
