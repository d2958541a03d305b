// Memory for a bulk job of many megabytes (the keys of a whole table while a tag is built).
//
// Taken from the system in one piece and asked to be backed by large pages where the system
// offers them: touching a fresh block of tens of megabytes then costs a few page faults instead
// of one for every 4 KiB, which is a large share of such a job's time. The bytes start as
// zeros; the block goes back to the system with the object.
#pragma once

#include <cstddef>
#include <cstdint>

class TLargeBuffer {
 public:
  TLargeBuffer() = default;
  // Throws std::bad_alloc when the system has no room for it.
  explicit TLargeBuffer(size_t bytes);
  TLargeBuffer(TLargeBuffer&& other) noexcept;
  TLargeBuffer& operator=(TLargeBuffer&& other) noexcept;
  TLargeBuffer(const TLargeBuffer&) = delete;
  TLargeBuffer& operator=(const TLargeBuffer&) = delete;
  ~TLargeBuffer();

  uint8_t* Data() const { return Data_; }
  size_t Size() const { return Size_; }
  // The block as an array of T (T has no constructor that must run: the bytes are zeros).
  template <typename T>
  T* As() const {
    return reinterpret_cast<T*>(Data_);
  }

 private:
  void Release();

  uint8_t* Data_ = nullptr;
  size_t Size_ = 0;
  size_t Mapped_ = 0;
};
