// The host and port of an authority such as a Host field value.
//
//   ParseHostPort("example.com:8080", 80) -> {"example.com", 8080}
//   ParseHostPort("[::1]", 80)            -> {"[::1]", 80}
//   ParseHostPort("example.com:", 443)    -> {"example.com", 443}
//   ParseHostPort(":80", 80), ParseHostPort("a:x", 80) -> nullopt
#pragma once

#include <optional>
#include <string_view>

namespace inkrove::handlers {

struct HostPort {
  std::string_view host;  // an IPv6 literal keeps its brackets
  int port = 0;
};

// "host", "host:port" or "[v6]:port" (RFC 3986 sections 3.2.2 and 3.2.3); an
// empty or missing port is `defaultPort`. The result views `text`.
std::optional<HostPort> ParseHostPort(std::string_view text, int defaultPort);

}  // namespace inkrove::handlers
