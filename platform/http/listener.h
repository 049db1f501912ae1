// Opening the listening TCP socket for a "host:port" address, and the
// textual forms of socket addresses.
//
//   "127.0.0.1:8080"  IPv4 loopback        "[::1]:8080"  IPv6 loopback
//   ":8080"           every local address (IPv6 and IPv4 where the host has IPv6)
//   "localhost:8080"  the host name's first IPv4 address, else its first IPv6 one
//
// Errors read like "listen tcp: address ::1:8080: too many colons in address",
// "listen tcp: address 70000: invalid port" or
// "listen tcp 127.0.0.1:8080: bind: address already in use".
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/unique_fd.h"

namespace platform::http {

struct HostPort {
  std::string host;  // without brackets
  std::string port;
};

// Splits at the last colon; an IPv6 host must be in brackets. Errors read
// "address <address>: <why>", e.g. "address ::1:8080: too many colons in address".
Result<HostPort> SplitHostPort(std::string_view address);

// A decimal port with an optional sign, "" meaning 0. Errors read
// "address <port>: invalid port" for a number outside 0 to 65535.
Result<int> ParsePort(std::string_view port);

struct Listener {
  UniqueFd fd;
  std::string address;  // the bound address, e.g. "127.0.0.1:8080" or "[::]:8080"
  int port = 0;         // the bound port (the one chosen when 0 was asked for)
};

// Resolves `address` and opens a listening socket on it, whose connections
// come with TCP_NODELAY and keep-alive probes (see SetConnectionOptions).
Result<Listener> Listen(std::string_view address);

// "1.2.3.4:80", "[::1]:80"; an IPv4-mapped IPv6 address is written as IPv4.
std::string FormatSocketAddress(const sockaddr_storage& address);

// The pause after `failures` temporary accept failures in a row: 5 ms after
// the first, doubling each time, at most 1 s.
std::chrono::milliseconds AcceptRetryDelay(int failures);

// A pause written as "5ms", "640ms", "1s".
std::string FormatDelay(std::chrono::milliseconds delay);

}  // namespace platform::http
