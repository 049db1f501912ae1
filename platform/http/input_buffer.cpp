#include "platform/http/input_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace platform::http {

BufferBytes::BufferBytes(size_t size) : size_(size) {
  if (size <= kMappedBytes) {
    data_ = new char[size];
    return;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(mapped);
}

BufferBytes::BufferBytes(BufferBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

BufferBytes& BufferBytes::operator=(BufferBytes&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void BufferBytes::Free() {
  if (data_ == nullptr) return;
  // The size alone tells which way the block was obtained, so this test must match the
  // constructor's.
  if (size_ <= kMappedBytes) {
    delete[] data_;
  } else {
    ::munmap(data_, size_);
  }
  data_ = nullptr;
}

std::span<char> InputBuffer::Space(size_t want) {
  if (data_.size() - end_ < want && pinned_) {
    // The pinned bytes stay in the old block; only the unused ones move.
    const size_t unused = end_ - begin_;
    BufferBytes fresh(std::max({kInitialBytes, data_.size(), unused + want}));
    if (unused > 0) std::memcpy(fresh.data(), data_.data() + begin_, unused);
    held_ = std::move(data_);
    data_ = std::move(fresh);
    begin_ = 0;
    end_ = unused;
    pinned_ = false;  // the new block holds nothing that is pinned
  }
  if (data_.size() - end_ < want && begin_ > 0) {
    std::memmove(data_.data(), data_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (data_.size() - end_ < want) {
    BufferBytes grown(std::max({kInitialBytes, data_.size() * 2, end_ + want}));
    if (end_ > 0) std::memcpy(grown.data(), data_.data(), end_);
    data_ = std::move(grown);
  }
  return {data_.data() + end_, data_.size() - end_};
}

void InputBuffer::ShrinkIfIdle() {
  if (data_.size() <= kInitialBytes || !empty()) return;
  data_ = BufferBytes(kInitialBytes);
}

}  // namespace platform::http
