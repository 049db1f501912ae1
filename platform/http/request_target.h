// The request-target of a request line (RFC 9112 section 3.2), split into
// the parts a handler sees.
//
//   "/a%20b?x=1"            path "/a b", rawQuery "x=1", hasQuery
//   "http://h:80/p?"        scheme "http", authority "h:80", path "/p", hasQuery
//   "*"                     path "*" (asterisk-form, only meaningful for OPTIONS)
//   "h:443" with CONNECT    authority "h:443", path ""
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

struct RequestTarget {
  std::string scheme;     // absolute-form only, in lower case
  std::string authority;  // absolute-form and authority-form only, as sent
  std::string path;       // percent-decoded
  std::string rawQuery;   // after the first '?', as sent
  bool hasQuery = false;
  bool asterisk = false;  // the target was exactly "*"
};

// Splits `target`; nothing when it fits none of the forms or holds a bad
// percent escape (a '%' not followed by two hexadecimal digits).
std::optional<RequestTarget> ParseRequestTarget(std::string_view method, std::string_view target);

// Whether `c` may appear in an authority: unreserved, sub-delims, ':', '@',
// '[', ']' and the '%' of an escape (RFC 3986 section 3.2).
bool IsAuthorityChar(char c);

// Decodes every "%XX"; nothing when an escape is malformed.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace platform::http
