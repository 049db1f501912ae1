#include "tests/support/connect.h"

#include <sys/socket.h>

#include "tests/support/loopback.h"

namespace test_support {

bool ConnectSocket(int socket, int port) {
  sockaddr_storage address;
  const socklen_t length = LoopbackAddress(AF_INET, port, address);
  return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

platform::UniqueFd Connect(int port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || !ConnectSocket(fd.get(), port)) return platform::UniqueFd();
  return fd;
}

}  // namespace test_support
