// The "Basic" HTTP authentication scheme (RFC 7617): parsing the credentials
// of an Authorization field value, and the challenge that asks for them.
//
//   ParseBasicCredentials("Basic YWxhZGRpbjpvcGVuc2VzYW1l")
//       -> {.user = "aladdin", .password = "opensesame"}
//   ParseBasicCredentials("basic   YTo=")  -> {"a", ""}   (scheme in any case)
//   ParseBasicCredentials("Bearer abc")    -> nullopt
//   ParseBasicCredentials("Basic YWJj")    -> nullopt     ("abc": no colon)
//
// A pure function: no socket, clock or file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

struct BasicCredentials {
  std::string user;      // before the first colon; may be empty
  std::string password;  // everything after it, colons included
};

// The credentials of an Authorization field value: the scheme name "Basic"
// in any case (RFC 9110 section 11.1), one or more spaces, and the base64
// (RFC 4648, padding optional) of user-id ":" password. Spaces or tabs
// around the whole value are allowed; anything else is refused, and so is a
// decoded text without a colon. User and password are bytes as sent: with
// the challenge's charset="UTF-8" browsers send UTF-8.
std::optional<BasicCredentials> ParseBasicCredentials(std::string_view fieldValue);

// The WWW-Authenticate value of a 401 reply: "Basic realm="<realm>",
// charset="UTF-8"". `realm` must not hold a quotation mark or backslash.
std::string BasicChallenge(std::string_view realm);

}  // namespace platform::http
