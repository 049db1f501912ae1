// The hidden files that a save writes before it renames them over a
// document, and the start-up sweep that removes those a killed process left.
//
//   NewTempFileName()  -> ".inkrove-5d1f03a2-9c4e77b0-4711-128893-3f09c2a17b5e8d41.tmp"
//   IsTempFileName(name)                            -> true ("notes.md": false)
//   RemoveStaleTempFiles("./data", time(nullptr))   -> the names removed
//
// A name says which process made it: its host (the host name and the
// process-id namespace), the host's boot, the process id and the process's
// start time, then 16 random hex digits. So the sweep at start-up can tell a
// file whose process is gone, at any age, from one that a live instance on
// the same data directory is saving right now. Where the process cannot be
// named (no /proc), the name is ".inkrove-<16 hex digits>.tmp", which the
// sweep removes only once it is an hour old.
//
// The name is never a ".md" name, so the file list never shows one, and it is
// short whatever the document's name.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkrove::storage {

// A fresh name for a file of this process.
std::string NewTempFileName();

// Whether `name` has exactly one of the forms NewTempFileName gives.
bool IsTempFileName(std::string_view name);

// The process a temporary file's name names.
struct TempFileOwner {
  uint32_t host = 0;  // a hash of the host name and the process-id namespace
  uint32_t boot = 0;  // a hash of the boot's id
  uint64_t pid = 0;
  uint64_t start = 0;  // clock ticks after boot, as /proc/<pid>/stat gives it

  bool operator==(const TempFileOwner&) const = default;
};

// The owner a name names, or nothing for a name without one (the form
// without /proc, or no temporary file's name).
std::optional<TempFileOwner> OwnerOf(std::string_view name);

// This process, or nothing when it cannot be named.
std::optional<TempFileOwner> ThisProcess();

// A temporary file of no known process whose last change is older than this
// belongs to no save in progress: a save writes its file within moments of
// creating it.
inline constexpr std::time_t kStaleTempFileSeconds = 3600;

// Removes from `dir` the regular files named like temporary files whose
// process is gone: of this host, one from an earlier boot or whose process
// id now names no process of that start time, whatever their age; of
// another host, or of no known process, one last modified more than
// kStaleTempFileSeconds before `now`. The files of live processes (another
// instance saving into the same directory) are left alone. Best effort:
// entries that cannot be examined or removed are skipped. Returns the names
// removed.
std::vector<std::string> RemoveStaleTempFiles(const std::string& dir, std::time_t now);

}  // namespace inkrove::storage
