#include "platform/cli/writer.h"

#include <unistd.h>

#include <cerrno>

namespace platform::cli {

Status WriteAll(int fd, std::string_view text, std::string_view path) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return SystemError("write", path, errno);
    if (written == 0) return Error("short write");
    text.remove_prefix(static_cast<size_t>(written));
  }
  return Ok();
}

void FdWriter::Write(std::string_view text) { (void)WriteAll(fd_, text, ""); }

}  // namespace platform::cli
