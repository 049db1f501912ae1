#include "platform/cli/writer.h"

#include "platform/base/fd_io.h"

namespace platform::cli {

// The (void) marks the discarded result of WriteAll as intended.
void FdWriter::Write(std::string_view text) { (void)WriteAll(fd_, text, ""); }

}  // namespace platform::cli
