// TCP connections to a server on the IPv4 loopback address, for tests and
// benchmark probes that speak raw bytes.
//
//   platform::UniqueFd client = test_support::Connect(port);
//   ASSERT_TRUE(client);
#pragma once

#include "platform/base/unique_fd.h"

namespace test_support {

// A new connection to 127.0.0.1:`port`; invalid when it is refused.
platform::UniqueFd Connect(int port);

// Connects the stream socket `socket` (AF_INET) to 127.0.0.1:`port`; false
// when refused. For a socket made before the test changes what the process
// may open.
bool ConnectSocket(int socket, int port);

}  // namespace test_support
