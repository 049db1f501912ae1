/*
 * Repeats read and write calls until the whole text is through, since one call may move only part
 * of it.
 */
#include "platform/base/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

Status WriteAll(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return SystemError("write", path, errno);
    // Without this, a write that stores nothing would be retried forever.
    if (written == 0) return Error("short write");
    data.remove_prefix(static_cast<size_t>(written));
  }
  return Ok();
}

Result<std::string> ReadAll(int fd, std::string_view path, size_t expected) {
  std::string content(expected + 1, '\0');
  size_t used = 0;
  while (true) {
    // The buffer must have room before each read: a read of zero bytes returns 0, which would pass
    // for the end.
    if (used == content.size()) content.resize(content.size() * 2 + 4096);
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("read", path, errno);
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  content.resize(used);
  return content;
}

}  // namespace platform
