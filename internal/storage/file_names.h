// Document names and the paths they map to, as pure functions.
//
//   IsEntryName("notes.md")          -> true   ("", ".", ".." and "a/b" are not)
//   WithMarkdownExtension("a.MD")    -> "a.MD.md"
//   JoinPath("./data", "notes.md")   -> "data/notes.md"
#pragma once

#include <string>
#include <string_view>

namespace inkrove::storage {

// True for a name that is one entry inside a directory: not empty, not "."
// or "..", and without "/".
bool IsEntryName(std::string_view name);

// The part of `name` from its last "." to its end; empty without a ".".
std::string_view Extension(std::string_view name);

// `name` itself when its extension is exactly ".md" (byte for byte), else
// `name` + ".md": "notes" -> "notes.md", "notes." -> "notes..md".
std::string WithMarkdownExtension(std::string_view name);

// False for a path with a NUL byte, which the system would cut short there
// ("a\0b.md" must not reach "a"); such a path fails with EINVAL.
bool IsSystemPath(std::string_view path);

// platform::CleanPath(dir + "/" + name); an empty `dir` contributes nothing.
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace inkrove::storage
