/*
 * Decides whether a request is refused for the host it was addressed to. NewHostPolicy turns the
 * listen host and a comma-separated list into a HostPolicy, which IsRefusedHost applies to
 * requests that carry browser headers. IP literals and localhost names pass whatever the list
 * holds; other names must equal an entry, both sides having gone through NormalName.
 */
#include "internal/handlers/host_check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "internal/handlers/host_port.h"
#include "platform/base/ascii.h"
#include "platform/base/trim.h"

namespace inkrove::handlers {
namespace {

// `name` in lower case, without one trailing dot (an absolute DNS name).
std::string NormalName(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), platform::LowerAscii);
  return lower;
}

// The dot in the suffix matters: "app.localhost" matches, "mylocalhost" does not. The comparison
// is exact, so the name must already be normalized.
bool IsLocalhostName(std::string_view normal) { return normal == "localhost" || normal.ends_with(".localhost"); }

// `host` without the brackets of an IPv6 literal.
std::string_view Unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// inet_pton over a view. The text is copied with a terminating NUL; one
// holding a NUL of its own would be read only up to it ("127.0.0.1\0.evil"
// as 127.0.0.1), and one too long for any address is none.
template <typename Address>
bool ParseAddress(int family, std::string_view text, Address& address) {
  char copy[INET6_ADDRSTRLEN];
  // INET6_ADDRSTRLEN is 46, so at most 45 characters pass and the NUL still fits.
  if (text.size() >= sizeof copy || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return inet_pton(family, copy, &address) == 1;
}

bool ParseIpv4(std::string_view text, in_addr& address) { return ParseAddress(AF_INET, text, address); }

bool ParseIpv6(std::string_view text, in6_addr& address) { return ParseAddress(AF_INET6, text, address); }

bool IsIpLiteral(std::string_view host) {
  in_addr v4{};
  in6_addr v6{};
  if (host.starts_with('[')) return host.ends_with(']') && ParseIpv6(Unbracketed(host), v6);
  return ParseIpv4(host, v4);
}

}  // namespace

HostPolicy NewHostPolicy(std::string_view listenHost, std::optional<std::string_view> allowedHosts) {
  HostPolicy policy;
  // Checks start on only for a loopback listen host; a "*" entry anywhere in the list turns them
  // off.
  policy.checks = IsLoopbackHost(listenHost);
  std::string_view rest = allowedHosts.value_or("");
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view entry = platform::Trim(rest.substr(0, comma), " \t");
    // Without the npos test, comma + 1 would wrap to 0 and the last entry would be read forever.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry == "*") {
      policy.checks = false;
      continue;
    }
    const std::optional<HostPort> parsed = ParseHostPort(entry, 0);
    if (!parsed) continue;
    // Only the host is kept, so a port in an entry plays no part in matching.
    policy.allowed.push_back(NormalName(parsed->host));
  }
  return policy;
}

bool IsLoopbackHost(std::string_view host) {
  const std::string_view bare = Unbracketed(host);
  in_addr v4{};
  if (ParseIpv4(bare, v4)) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (ParseIpv6(bare, v6)) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return !bare.empty() && IsLocalhostName(NormalName(bare));
}

bool IsHostAllowed(const HostPolicy& policy, std::string_view authority) {
  const std::optional<HostPort> parsed = ParseHostPort(authority, 80);
  if (!parsed) return false;
  if (IsIpLiteral(parsed->host)) return true;
  const std::string name = NormalName(parsed->host);
  if (IsLocalhostName(name)) return true;
  return std::find(policy.allowed.begin(), policy.allowed.end(), name) != policy.allowed.end();
}

std::optional<std::string_view> RequestAuthority(const platform::http::Request& r) {
  // When a scheme is set, the authority decides and the Host header is not consulted.
  if (!r.scheme.empty()) return std::string_view(r.authority);
  return r.headers.Get("Host");
}

bool HasBrowserMarks(const platform::http::Request& r) {
  const auto& headers = r.headers;
  return headers.Has("Sec-Fetch-Site") || headers.Has("Sec-Fetch-Mode") || headers.Has("Origin") ||
         headers.Has("Accept-Language");
}

bool IsRefusedHost(const HostPolicy& policy, const platform::http::Request& r) {
  // Requests without browser headers pass here, even with no Host at all.
  if (!policy.checks || !HasBrowserMarks(r)) return false;
  const std::optional<std::string_view> authority = RequestAuthority(r);
  // Once checks apply, a missing or unparsable authority is refused.
  return !authority || !IsHostAllowed(policy, *authority);
}

}  // namespace inkrove::handlers
