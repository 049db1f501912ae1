/*
 * Splits an authority into host and port without copying. The host is cut off first, and what
 * follows must be empty, a lone colon or a colon and a port.
 */
#include "internal/handlers/host_port.h"

#include <charconv>

namespace inkrove::handlers {

std::optional<HostPort> ParseHostPort(std::string_view text, int defaultPort) {
  HostPort result{.host = text, .port = defaultPort};
  std::string_view rest;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    result.host = text.substr(0, close + 1);
    rest = text.substr(close + 1);
  } else {
    // An unbracketed "::1" splits at its first colon, leaving an empty host, so it gives nullopt.
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      result.host = text.substr(0, colon);
      rest = text.substr(colon);
    }
  }
  if (result.host.empty()) return std::nullopt;
  if (rest.empty() || rest == ":") return result;
  if (rest[0] != ':') return std::nullopt;
  const std::string_view digits = rest.substr(1);
  int port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // "80x" fails on `end`, an int overflow on `error`, and 70000 on the range.
  if (error != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535) return std::nullopt;
  result.port = port;
  return result;
}

}  // namespace inkrove::handlers
