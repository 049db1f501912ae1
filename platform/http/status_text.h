// Status codes and the server's own replies to requests it cannot read.
#pragma once

#include <string>
#include <string_view>

namespace platform::http {

// The reason phrase of RFC 9110 section 15 for a status code, e.g. "Not
// Found" for 404; "status code 599" for a code without a registered phrase.
std::string StatusText(int status);

// Whether a reply with this status may carry a body: 1xx, 204 and 304 may
// not (RFC 9110 sections 15.2, 15.3.5, 15.4.5).
bool StatusAllowsBody(int status);

// The whole reply, ready for the wire, to a request that cannot be read:
//
//   HTTP/1.1 400 Bad Request\r\n
//   Content-Type: text/plain; charset=utf-8\r\n
//   Connection: close\r\n
//   \r\n
//   400 Bad Request: missing required Host header
//
// The body names the status and, when `reason` is not empty, the reason. The
// connection is closed after it, so there is neither Content-Length nor Date.
std::string UnreadableRequestReply(int status, std::string_view reason);

}  // namespace platform::http
