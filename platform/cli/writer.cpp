#include "platform/cli/writer.h"

#include <unistd.h>

#include <cerrno>

namespace platform::cli {

void FdWriter::Write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace platform::cli
