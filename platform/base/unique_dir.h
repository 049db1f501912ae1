// A directory stream (DIR*) that is closed exactly once, the way UniqueFd
// owns a file descriptor:
//
//   UniqueDir dir(::opendir(path.c_str()));
//   if (!dir) return SystemError("open", path, errno);
//   while (const dirent* entry = ::readdir(dir.get())) ...
#pragma once

#include <dirent.h>

#include <memory>

namespace platform {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

using UniqueDir = std::unique_ptr<DIR, DirCloser>;

}  // namespace platform
