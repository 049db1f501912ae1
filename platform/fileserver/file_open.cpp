#include "platform/fileserver/file_open.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "platform/fileserver/file_path.h"

namespace platform::fileserver {

namespace {

OpenFailure Classify(int errnum, const std::string& path) {
  if (errnum == ENOENT) return OpenFailure::NotFound;
  if (errnum == EACCES || errnum == EPERM) return OpenFailure::Forbidden;
  // Walk "a", "a/b", "a/b/c" ...: the first part that cannot be examined
  // leaves the original cause; the first that is no directory makes the
  // whole path not found.
  size_t end = 0;
  while (end < path.size()) {
    end = path.find('/', end + 1);
    if (end == std::string::npos) end = path.size();
    const std::string prefix = path.substr(0, end);
    if (prefix.empty() || prefix.back() == '/') continue;
    struct stat status {};
    if (::stat(prefix.c_str(), &status) != 0) return OpenFailure::Other;
    if (!S_ISDIR(status.st_mode)) return OpenFailure::NotFound;
  }
  return OpenFailure::Other;
}

}  // namespace

std::variant<OpenedFile, int> OpenAndExamine(int directoryFd, const std::string& path) {
  OpenedFile file;
  // O_NONBLOCK changes nothing for regular files and directories, but keeps
  // a FIFO under the root from blocking the request forever in open(2).
  file.fd.reset(::openat(directoryFd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.fd || ::fstat(file.fd.get(), &file.status) != 0) return errno;
  file.name = std::string(BaseName(path));
  return file;
}

std::variant<OpenedFile, OpenFailure> OpenForServing(const std::string& path) {
  auto opened = OpenAndExamine(AT_FDCWD, path);
  if (const int* errnum = std::get_if<int>(&opened)) return Classify(*errnum, path);
  return std::move(std::get<OpenedFile>(opened));
}

}  // namespace platform::fileserver
