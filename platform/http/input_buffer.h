// The bytes a connection has received and not yet used.
//
//   std::span<char> space = input.Space(4096);   // room to receive into
//   input.Commit(received);                       // the bytes that arrived
//   Parse(input.view()); input.Consume(used);     // what was used
//
// The buffer grows as far as a long head or a chunked body needs and gives a
// large block back once its bytes are used (ShrinkIfIdle), so an idle
// connection holds little memory.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace platform::http {

// Storage of at least `size` bytes. A large block is mapped straight from the
// system and unmapped when freed: the allocator would keep it in a pool of
// the thread that freed it, so a few long heads or chunked bodies would leave
// megabytes resident in an idle server.
class BufferBytes {
 public:
  static constexpr size_t kMappedBytes = 64 * 1024;

  BufferBytes() = default;
  // Throws std::bad_alloc when no memory can be had, as new does.
  explicit BufferBytes(size_t size);
  BufferBytes(BufferBytes&& other) noexcept;
  BufferBytes& operator=(BufferBytes&& other) noexcept;
  ~BufferBytes() { Free(); }

  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Free();

  char* data_ = nullptr;
  size_t size_ = 0;
};

// The received bytes not yet used: a window [begin, end) of one block.
class InputBuffer {
 public:
  static constexpr size_t kInitialBytes = 4096;

  std::string_view view() const { return {data_.data() + begin_, end_ - begin_}; }
  bool empty() const { return begin_ == end_; }

  void Consume(size_t count) {
    begin_ += count;
    if (begin_ == end_ && !pinned_) begin_ = end_ = 0;
  }

  // Keeps every byte received so far where it is, used or not, until Unpin:
  // views into them (a request head's fields) stay valid while more bytes
  // are received. Should the block need to grow or move meanwhile, the bytes
  // not yet used go to a new block and the old one is held until Unpin.
  void Pin() { pinned_ = true; }
  void Unpin() {
    pinned_ = false;
    held_ = BufferBytes();
    if (begin_ == end_) begin_ = end_ = 0;
  }

  // Space for at least `want` more bytes after the window.
  std::span<char> Space(size_t want);

  void Commit(size_t count) { end_ += count; }

  // Gives back a large block once its bytes are used, so an idle connection
  // holds little memory.
  void ShrinkIfIdle();

  // Frees the block when no bytes wait in it: an idle connection then holds
  // no buffer at all until bytes arrive.
  void ReleaseIfEmpty() {
    if (empty()) data_ = BufferBytes();
  }

  size_t capacity() const { return data_.size(); }

 private:
  BufferBytes data_;
  BufferBytes held_;  // a block given up while pinned
  size_t begin_ = 0;
  size_t end_ = 0;
  bool pinned_ = false;
};

}  // namespace platform::http
