// Lexical path cleaning: the shortest path equivalent to a given one by
// processing its text alone (symbolic links are not consulted).
//
//   CleanPath("data/../notes/a.md") == "notes/a.md"
//   CleanPath("/a/../../b/")        == "/b"
//   CleanPath("./data/")            == "data"
//   CleanPath("")                   == "."
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Runs of "/" become one, "." elements go, ".." removes the element before
// it (it stays at the start of a relative path and is dropped right after a
// leading "/"), and a trailing "/" goes. The empty path becomes ".".
std::string CleanPath(std::string_view path);

}  // namespace platform
