// Trimming a text to what lies between the characters of a given set.
//
//   Trim("  bytes=0-1\t", " \t") == "bytes=0-1"
//   Trim(" \t ", " \t")           == ""
#pragma once

#include <string_view>

namespace platform {

// `text` without the characters of `set` at its start and at its end; a text
// made only of them becomes empty. The result views `text`.
std::string_view Trim(std::string_view text, std::string_view set);

}  // namespace platform
