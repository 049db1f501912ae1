// Writing a log message so that it stays on one line and no byte of it can
// act on the terminal that shows the log.
//
// Control characters are written as visible escapes; every other byte is
// copied unchanged, so a message without control characters is written byte
// for byte as it is:
//
//   "a\nb"            -> "a\\nb"        (also "\\r", "\\t")
//   "\x1b[2J"         -> "\\x1b[2J"     (other C0 characters and DEL)
//   "x\xc2\x85y"      -> "x\\u0085y"    (C1 code points U+0080 to U+009F)
//   "\xe2\x80\xae"     -> "\\u202e"      (U+2028, U+2029, the marks U+200E and
//                                        U+200F, the bidirectional controls
//                                        U+202A to U+202E and U+2066 to U+2069)
//   "x\x9by"          -> "x\\x9by"      (a lone byte 0x80 to 0x9F, which an
//                                        8-bit terminal reads as a C1 control)
//   "\xc3\xa9", "\\n" -> unchanged      (text, and a backslash, stay as they are)
//
// Without this, a client could end a log line early and forge one of its own
// through a file name that an error text quotes, send escape sequences
// that clear the operator's screen or set its title, or reorder what a
// line shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace inkrove::logger {

// Appends `text` to `out` with its control characters escaped and returns
// how many characters were appended (code points, each invalid UTF-8 byte
// counted as one).
size_t AppendEscaped(std::string& out, std::string_view text);

}  // namespace inkrove::logger
