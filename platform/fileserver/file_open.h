// Opening a file below the served root and classifying why that failed, the
// way the frontend file handler answers it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <variant>

#include "platform/base/unique_fd.h"

namespace platform::fileserver {

struct OpenedFile {
  platform::UniqueFd fd;
  struct stat status {};
  std::string name;  // last element of the path that was opened

  bool IsDirectory() const { return S_ISDIR(status.st_mode); }
};

enum class OpenFailure {
  NotFound,   // missing, or a leading component is not a directory
  Forbidden,  // permission denied
  Other,      // anything else: name too long, a loop of symbolic links, ...
};

// Opens `path` for reading, relative to the directory `directoryFd` (or
// AT_FDCWD), and gets the status of the open file; the errno of the first
// call that failed otherwise. A FIFO opens without waiting for a writer.
std::variant<OpenedFile, int> OpenAndExamine(int directoryFd, const std::string& path);

// Opens `path` for reading and gets the status of the open file.
//
// ENOENT is NotFound and EACCES/EPERM Forbidden. For any other error each
// leading part of the path is examined: when one exists and is not a
// directory (so "app.js/x" or a root that is a regular file), the cause
// counts as NotFound; otherwise it is Other.
std::variant<OpenedFile, OpenFailure> OpenForServing(const std::string& path);

}  // namespace platform::fileserver
