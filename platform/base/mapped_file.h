// A read-only mapping of an open file, and reads of it that survive the file
// being cut short meanwhile.
//
// Reading a page of a mapping that lies past the file's end (someone
// truncated the file after it was mapped) raises SIGBUS, which would end the
// process. ReadMapped runs a read of a mapping so that such a fault abandons
// the read instead, and reports it:
//
//   std::optional<MappedFile> mapped = MappedFile::Map(fd, size);
//   size_t sum = 0;
//   if (!ReadMapped(mapped->view(), [&] { sum = Add(mapped->view()); })) ...;  // cut short
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

class MappedFile {
 public:
  // The first `size` bytes of the open file `fd` mapped privately for
  // reading, or nothing when they cannot be mapped (or `size` is 0).
  static std::optional<MappedFile> Map(int fd, size_t size);

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();

  std::string_view view() const { return {data_, size_}; }

 private:
  MappedFile(const char* data, size_t size) : data_(data), size_(size) {}

  const char* data_ = nullptr;
  size_t size_ = 0;
};

// Calls `read(context)`, which reads nothing but bytes of `region` (a part of
// a mapping) and holds nothing that needs cleaning up: it may be abandoned
// part way. Returns false when it was, because a byte it read is no longer
// backed by the file. Must not be nested.
bool ReadMapped(std::string_view region, void (*read)(void* context), void* context);

template <typename Read>
bool ReadMapped(std::string_view region, Read&& read) {
  return ReadMapped(
      region, [](void* context) { (*static_cast<std::remove_reference_t<Read>*>(context))(); }, &read);
}

}  // namespace platform
