/*
 * Walks a directory with readdir and counts its names; for the caller's own /proc/self/fd that
 * includes the descriptor opened here.
 */
#include "tests/support/dir_entries.h"

#include <dirent.h>

#include "platform/base/unique_dir.h"

namespace test_support {

int CountEntries(const std::string& directory) {
  const platform::UniqueDir dir(::opendir(directory.c_str()));
  if (!dir) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  return count;
}

}  // namespace test_support
