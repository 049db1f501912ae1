// Writing to file descriptors.
//
//   if (Status s = WriteAll(fd.get(), text, "notes.md"); !s.ok()) return s;
#pragma once

#include <string_view>

#include "platform/base/error.h"

namespace platform {

// Writes all of `data` to `fd`, resuming after partial writes and after
// interruptions (EINTR). Errors read "write <path>: <reason>", with `path`
// the name the caller shows for the descriptor, or "short write" when the
// system stores nothing without saying why.
Status WriteAll(int fd, std::string_view data, std::string_view path);

}  // namespace platform
