// Socket writes over a socket pair: every piece arrives, in order, however
// many there are.
#include "platform/http/socket_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace platform::http {
namespace {

// Reads until recv returns 0, once the peer has closed its end, or a negative error; either way
// the bytes gathered so far are returned.
std::string ReadAll(int fd) {
  std::string all;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<size_t>(n));
  return all;
}

TEST(SocketIoTest, SendAllWritesEveryPieceInOrder) {
  const std::string big(300 * 1024, 'B');  // more than the socket buffer takes at once
  struct Case {
    const char* description;
    std::initializer_list<std::string_view> pieces;
    std::string expected;
  };
  const Case cases[] = {
      {"no pieces", {}, ""},
      {"empty pieces only", {"", ""}, ""},
      {"a few, some empty", {"a", "", "bc", "d"}, "abcd"},
      {"more pieces than one call takes",
       {"0", "1", "2", "3", "", "4", "5", "6", "7", "8", "9", "a", "b", "", "c"},
       "0123456789abc"},
      {"large pieces among small ones",
       {"<", big, ">", big, "1", "2", "3", "4", "5", "6", "7", "8", "9", "!"},
       "<" + big + ">" + big + "123456789!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::string received;
    std::thread reader([&] { received = ReadAll(ends[1]); });
    EXPECT_TRUE(SendAll(ends[0], c.pieces).ok());
    ::close(ends[0]);
    reader.join();
    ::close(ends[1]);
    EXPECT_EQ(received, c.expected);
  }
}

TEST(SocketIoTest, SendAllToAClosedPeerIsAnError) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ::close(ends[1]);
  // Writing to a closed peer raises SIGPIPE by default, which would kill the test process, so
  // getting a Status back also shows that the signal was kept from doing so.
  const Status sent = SendAll(ends[0], {"a", "b"});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().message(), "write: broken pipe");
  ::close(ends[0]);
}

}  // namespace
}  // namespace platform::http
