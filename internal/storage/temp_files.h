// The hidden files that a save writes before it renames them over a
// document, and the start-up sweep that removes those a killed process left.
//
//   NewTempFileName()                          -> ".inkrove-3f09c2a17b5e8d41.tmp"
//   IsTempFileName(".inkrove-3f09c2a17b5e8d41.tmp") -> true ("notes.md": false)
//   RemoveStaleTempFiles("./data", time(nullptr))  -> the names removed
//
// The name is never a ".md" name, so the file list never shows one, and it is
// short whatever the document's name.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace inkrove::storage {

// A fresh name: ".inkrove-", 16 random lower-case hex digits, ".tmp".
std::string NewTempFileName();

// Whether `name` has exactly the form NewTempFileName gives.
bool IsTempFileName(std::string_view name);

// A temporary file whose last change is older than this belongs to no save
// in progress: a save writes its file within moments of creating it.
inline constexpr std::time_t kStaleTempFileSeconds = 3600;

// Removes from `dir` the regular files that are named like temporary files
// and were last modified more than kStaleTempFileSeconds before `now`;
// younger ones may belong to a save of another process on the same
// directory and are left alone. Best effort: entries that cannot be examined
// or removed are skipped. Returns the names removed.
std::vector<std::string> RemoveStaleTempFiles(const std::string& dir, std::time_t now);

}  // namespace inkrove::storage
