// Probing the loopback addresses, for tests of what a server listens on.
#pragma once

#include <sys/socket.h>

namespace test_support {

// Fills `address` with 127.0.0.1 (AF_INET) or ::1 (AF_INET6) and `port`;
// returns the size of the address used.
socklen_t LoopbackAddress(int family, int port, sockaddr_storage& address);

// Whether this host can bind a socket to ::1 (IPv6 may be switched off).
bool HasIpv6Loopback();

// Whether a TCP connection to `port` on 127.0.0.1 (AF_INET) or ::1
// (AF_INET6) is accepted.
bool ConnectsToLoopback(int family, int port);

}  // namespace test_support
