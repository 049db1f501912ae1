#include "tests/support/loopback.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/base/unique_fd.h"

namespace test_support {

socklen_t LoopbackAddress(int family, int port, sockaddr_storage& address) {
  // Clears the fields not set below, such as the IPv6 scope id; the callers pass the storage
  // uninitialised.
  address = {};
  if (family == AF_INET6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    return sizeof v6;
  }
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  v4.sin_port = htons(static_cast<uint16_t>(port));
  return sizeof v4;
}

bool HasIpv6Loopback() {
  const platform::UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  sockaddr_storage address;
  // Port 0 lets the kernel choose, so a port already in use can't make the answer false.
  const socklen_t length = LoopbackAddress(AF_INET6, 0, address);
  return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

bool ConnectsToLoopback(int family, int port) {
  const platform::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  sockaddr_storage address;
  const socklen_t length = LoopbackAddress(family, port, address);
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

}  // namespace test_support
