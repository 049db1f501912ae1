// Replacing a file's whole content atomically and durably.
//
//   Status status = ReplaceFileContent("data/notes.md", "# Notes\n");
//
// The content goes to a new hidden file beside the target (".inkrove-"
// followed by 16 random hex digits and ".tmp": never a ".md" name, never
// colliding, short whatever the target's name), is flushed to disk and
// renamed over the target, and then the directory is flushed. Readers see the
// old content or the new one, never a mix; a failed or interrupted save
// leaves the old content whole; of concurrent saves one complete content
// remains. A new file gets mode 0644 reduced by the umask; an existing file
// keeps its mode bits and owner. When `path` is a symbolic link the link
// stays and the file it leads to is replaced.
//
// Errors read as those of a plain open-and-write of `path` would:
// "open data/x.md: is a directory", "open data/x.md: no such file or
// directory" (the directory is gone), "write data/x.md: no space left on
// device", "short write"; the hidden file's name never appears, and the
// hidden file is removed again on every failure.
//
// Where a replacement cannot take the old file's place faithfully (the
// target is not a regular file, it has other hard links, the directory
// admits no new entry while the file itself is writable, or the owner cannot
// be carried over), the file is rewritten in place instead, as a plain
// open-and-write would.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace inkrove::storage {

platform::Status ReplaceFileContent(const std::string& path, std::string_view content);

}  // namespace inkrove::storage
