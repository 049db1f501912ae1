// Reading and writing whole texts through file descriptors.
//
//   Result<std::string> text = ReadAll(fd.get(), "notes.md", size);
//   if (Status s = WriteAll(fd.get(), *text, "copy.md"); !s.ok()) return s;
//   Result<size_t> got = ReadFully(buffer, "notes.md", [&](char* into, size_t size, size_t filled) {
//     return ::pread(fd, into, size, static_cast<off_t>(filled));
//   });
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform {

// Writes all of `data` to `fd`, resuming after partial writes and after
// interruptions (EINTR). Errors read "write <path>: <reason>", with `path`
// the name the caller shows for the descriptor, or "short write" when the
// system stores nothing without saying why.
Status WriteAll(int fd, std::string_view data, std::string_view path);

// Reads `fd` to its end, resuming after interruptions. The bytes go straight
// into the result, sized `expected` (such as the size fstat gave) plus a
// byte, so that the end shows without growing; content that grows meanwhile
// is read whole all the same. Errors read "read <path>: <reason>".
Result<std::string> ReadAll(int fd, std::string_view path, size_t expected = 0);

// Fills `buffer` through `read`, a call shaped like read(2) (`into`, `size`,
// and `filled`: the bytes filled so far, for an offset), until it is full or
// `read` returns 0 (the end); short reads and interruptions (EINTR) resume.
// The bytes filled; an error reads "read <path>: <reason>".
template <typename Read>
Result<size_t> ReadFully(std::span<char> buffer, std::string_view path, Read read) {
  size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = read(buffer.data() + filled, buffer.size() - filled, filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("read", path, errno);
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return filled;
}

}  // namespace platform
