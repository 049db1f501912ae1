// Recognising state-changing requests that a browser sent on behalf of a
// page of another origin.
//
// A browser sends a cross-site POST with a "text/plain" body without asking
// the server first (no CORS preflight), so without this check any web page
// could create, overwrite or delete documents through a server on loopback.
// Browsers mark such requests: "Sec-Fetch-Site" (Fetch Metadata) tells the
// relation of the initiating page to the target, and "Origin" (RFC 6454
// section 7) names the page's origin.
//
//   Sec-Fetch-Site: same-origin                   -> not cross-origin
//   Sec-Fetch-Site: cross-site                    -> cross-origin
//   Origin: http://evil.example (Host: 127.0.0.1:8080) -> cross-origin
//   Origin: http://127.0.0.1:8080 (Host: 127.0.0.1:8080) -> not cross-origin
//   neither header (curl, scripts)                -> not cross-origin
#pragma once

#include <string_view>

#include "platform/http/handler.h"

namespace inkrove::handlers {

// The message of the 403 reply to a request refused as cross-origin.
inline constexpr std::string_view kCrossOriginRefused = "cross-origin request refused";

// True when the request is marked as cross-origin:
// - "Sec-Fetch-Site" is present and any value of it is other than
//   "same-origin" or "none"; or, without it,
// - "Origin" is present and its host and port differ from those of the
//   request's authority ("Host", or the absolute-form target's authority),
//   ports compared with the scheme's default filled in (http 80, https 443;
//   the request's own scheme is http unless an absolute-form target says
//   otherwise).
//   An "Origin" of "null", one that is not "http(s)://host[:port]", and a
//   request without an authority count as cross-origin.
bool IsCrossOrigin(const platform::http::Request& r);

}  // namespace inkrove::handlers
