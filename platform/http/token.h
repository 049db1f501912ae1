// Tokens and comma-separated token lists in HTTP fields (RFC 9110 sections
// 5.6.1 and 5.6.2): methods and field names are tokens, and fields such as
// Connection and Expect hold lists of them.
//
//   IsToken("Content-Length") == true     IsToken("a b") == false
//   HasToken("keep-alive, Close", "close") == true
#pragma once

#include <string_view>

namespace platform::http {

// Whether `text` is one or more tchar: letters, digits and
// !#$%&'*+-.^_`|~.
bool IsToken(std::string_view text);

// Whether the comma-separated list `value` holds `token` (case-insensitive),
// ignoring space and tabs around each element.
bool HasToken(std::string_view value, std::string_view token);

}  // namespace platform::http
