// Counting the entries of a directory, such as a process's open descriptors
// (/proc/<pid>/fd) or threads (/proc/<pid>/task), to show nothing leaks.
#pragma once

#include <string>

namespace test_support {

// The entries of `directory` other than "." and ".."; 0 when it cannot be
// opened.
int CountEntries(const std::string& directory);

}  // namespace test_support
