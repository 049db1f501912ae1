#include "platform/base/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

Status WriteAll(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return SystemError("write", path, errno);
    if (written == 0) return Error("short write");
    data.remove_prefix(static_cast<size_t>(written));
  }
  return Ok();
}

}  // namespace platform
