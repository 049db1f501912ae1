#include "internal/handlers/cross_origin.h"

#include <optional>
#include <string_view>

#include "internal/handlers/host_check.h"
#include "internal/handlers/host_port.h"

namespace inkrove::handlers {
namespace {

using platform::http::EqualFold;

// Bytes that may not appear in the host-and-port part of a serialised origin.
bool HasNonAuthorityByte(std::string_view text) { return text.find_first_of("/?#@\\ \t") != std::string_view::npos; }

// The host and port of "scheme://host[:port]" with scheme http or https.
std::optional<HostPort> ParseOrigin(std::string_view text) {
  const size_t separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, separator);
  int defaultPort = 0;
  if (EqualFold(scheme, "http")) {
    defaultPort = 80;
  } else if (EqualFold(scheme, "https")) {
    defaultPort = 443;
  } else {
    return std::nullopt;
  }
  const std::string_view authority = text.substr(separator + 3);
  if (HasNonAuthorityByte(authority)) return std::nullopt;
  return ParseHostPort(authority, defaultPort);
}

}  // namespace

bool IsCrossOrigin(const platform::http::Request& r) {
  const auto sites = r.headers.Values("Sec-Fetch-Site");
  if (!sites.empty()) {
    for (const std::string_view site : sites) {
      if (site != "same-origin" && site != "none") return true;
    }
    return false;
  }
  const auto originText = r.headers.Get("Origin");
  if (!originText) return false;
  const auto origin = ParseOrigin(*originText);
  if (!origin) return true;
  const std::optional<std::string_view> authority = RequestAuthority(r);
  if (!authority || HasNonAuthorityByte(*authority)) return true;
  // The request itself came over plain HTTP unless its target says otherwise.
  const int targetDefaultPort = EqualFold(r.scheme, "https") ? 443 : 80;
  const auto target = ParseHostPort(*authority, targetDefaultPort);
  if (!target) return true;
  return !EqualFold(origin->host, target->host) || origin->port != target->port;
}

}  // namespace inkrove::handlers
