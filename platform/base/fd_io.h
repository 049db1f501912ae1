// Reading and writing whole texts through file descriptors.
//
//   Result<std::string> text = ReadAll(fd.get(), "notes.md", size);
//   if (Status s = WriteAll(fd.get(), *text, "copy.md"); !s.ok()) return s;
#pragma once

#include <cstddef>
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

}  // namespace platform
