#include "tests/support/connect.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace test_support {

bool ConnectSocket(int socket, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

platform::UniqueFd Connect(int port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || !ConnectSocket(fd.get(), port)) return platform::UniqueFd();
  return fd;
}

}  // namespace test_support
