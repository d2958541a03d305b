#include "platform/system/large_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace {

// The size of a large page on the systems the program runs on; the block is rounded up to it
// so that its whole length can be backed by them.
constexpr size_t kLargePage = size_t{2} * 1024 * 1024;

}  // namespace

TLargeBuffer::TLargeBuffer(size_t bytes) : Size_(bytes) {
  if (bytes == 0) return;
  if (bytes > SIZE_MAX - kLargePage) throw std::bad_alloc();
  Mapped_ = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* map = mmap(nullptr, Mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  // Only advice: without large pages the block works the same, page by page.
  (void)madvise(map, Mapped_, MADV_HUGEPAGE);
  Data_ = static_cast<uint8_t*>(map);
}

TLargeBuffer::TLargeBuffer(TLargeBuffer&& other) noexcept
    : Data_(std::exchange(other.Data_, nullptr)),
      Size_(std::exchange(other.Size_, 0)),
      Mapped_(std::exchange(other.Mapped_, 0)) {}

TLargeBuffer& TLargeBuffer::operator=(TLargeBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    Data_ = std::exchange(other.Data_, nullptr);
    Size_ = std::exchange(other.Size_, 0);
    Mapped_ = std::exchange(other.Mapped_, 0);
  }
  return *this;
}

TLargeBuffer::~TLargeBuffer() { Release(); }

void TLargeBuffer::Release() {
  if (Data_ != nullptr) munmap(Data_, Mapped_);
  Data_ = nullptr;
  Size_ = 0;
  Mapped_ = 0;
}
