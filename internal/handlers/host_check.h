// Refusing requests that a browser sends to this server under a name that is
// not this machine's own: DNS rebinding.
//
// A page on evil.example whose name is rebound to 127.0.0.1 reaches a
// server on loopback as its own origin, so the browser's cross-origin rules
// and our own cross-origin check (cross_origin.h) do not stop it; only the
// name it used, in "Host", gives it away. A name that no DNS answer can
// rebind is safe: an IP literal, "localhost" and names under ".localhost"
// (RFC 6761 section 6.3: resolved to loopback without asking DNS).
//
//   Host: 127.0.0.1:8080, [::1]:8080, localhost:8080, app.localhost -> allowed
//   Host: evil.example:8080 with a browser's marks                  -> refused
//   Host: evil.example:8080 without them (curl, scripts)            -> allowed
//
// A browser's marks are "Sec-Fetch-Site", "Sec-Fetch-Mode", "Origin" or
// "Accept-Language". The last is needed: a page on a plain-HTTP origin such
// as http://evil.example gets no Fetch Metadata headers (browsers send them
// to secure origins only), and a same-origin GET carries no Origin, so
// without it a rebound page could read every document with fetch(). Every
// browser adds Accept-Language to every request, and a page can change its
// value (even to nothing) but not leave the field out; curl and common
// script libraries do not send it. Requests without a browser's marks are
// never refused: what is not a browser cannot be steered by a web page. A server that does not listen on
// loopback is reached by other names on purpose and checks nothing here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/handler.h"

namespace inkrove::handlers {

struct HostPolicy {
  bool checks = false;               // listening on loopback, and not every host allowed
  std::vector<std::string> allowed;  // further names: lower case, without a trailing dot or port
};

// The policy of a server listening on `listenHost` (the --host value), with
// `allowedHosts` the INKROVE_ALLOWED_HOSTS value when set: host names
// separated by commas (spaces around them, an empty entry and a port after a
// name are ignored; names compare without regard to ASCII case), or "*" as
// one of them to allow every host.
HostPolicy NewHostPolicy(std::string_view listenHost, std::optional<std::string_view> allowedHosts);

// Whether `host` (a --host value) is a loopback address: 127.0.0.0/8, ::1
// (bracketed or not, or as ::ffff:127.x.x.x), "localhost" or a name under
// ".localhost". The empty host (every address) is not.
bool IsLoopbackHost(std::string_view host);

// Whether the host of `authority` ("host[:port]") may be used: an IP
// literal, "localhost", a name under ".localhost" or one of policy.allowed,
// with any port; a trailing dot of a name is ignored.
bool IsHostAllowed(const HostPolicy& policy, std::string_view authority);

// The authority that `r` names: that of an absolute-form target (RFC 9112
// section 3.2.2), else the first Host field; nullopt without either.
std::optional<std::string_view> RequestAuthority(const platform::http::Request& r);

// Whether `r` carries a browser's marks (above).
bool HasBrowserMarks(const platform::http::Request& r);

// Whether `r` is refused: the policy checks, the request carries a
// browser's marks, and its authority is missing or not allowed.
bool IsRefusedHost(const HostPolicy& policy, const platform::http::Request& r);

}  // namespace inkrove::handlers
