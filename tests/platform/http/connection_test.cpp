// A connection's request head is views into its input: the fields must stay
// intact while the handler reads a body that makes the input grow, move or
// wrap around, and the next pipelined head must not overwrite them.
#include "platform/http/connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>

namespace platform::http {
namespace {

std::string Chunked(size_t size) {
  if (size == 0) return "0\r\n\r\n";
  char line[32];
  std::snprintf(line, sizeof line, "%zx\r\n", size);
  return line + std::string(size, 'c') + "\r\n0\r\n\r\n";
}

// Replies with the fields read after the whole body.
void EchoFieldsAfterBody(ResponseWriter& w, Request& r) {
  size_t bodyBytes = 0;
  char buffer[4096];
  while (true) {
    Result<size_t> got = r.body->Read(buffer);
    if (!got.ok() || *got == 0) break;
    bodyBytes += *got;
  }
  std::string reply = r.method + " " + r.target + " " + std::to_string(bodyBytes);
  for (const HeaderField& field : r.headers.fields())
    reply.append(" ").append(field.name).append("=").append(field.value);
  (void)w.Write(reply);
}

TEST(ConnectionTest, HeadFieldsOutliveTheBodyAndTheNextHead) {
  for (const size_t bodyBytes : {size_t{0}, size_t{10}, size_t{5000}, size_t{300000}}) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int client = ends[1];
    const std::string first = "POST /first HTTP/1.1\r\nHost: a\r\nX-Probe: " + std::string(100, 'p') +
                              "\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(bodyBytes);
    const std::string second =
        "GET /second HTTP/1.1\r\nHost: b\r\nX-Other: " + std::string(100, 'o') + "\r\nConnection: close\r\n\r\n";
    std::thread server([socket = ends[0]] {
      const ErrorLog log;
      ServeConnection(UniqueFd(socket), "test", EchoFieldsAfterBody, log);
    });
    // Both requests in one stream, so the second head is in the input while
    // the first is answered.
    std::thread writer([&] {
      const std::string all = first + second;
      size_t sent = 0;
      while (sent < all.size()) {
        const ssize_t n = ::write(client, all.data() + sent, all.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
    });
    std::string replies;
    char buffer[8192];
    ssize_t got = 0;
    while ((got = ::read(client, buffer, sizeof buffer)) > 0) replies.append(buffer, got);
    writer.join();
    server.join();
    ::close(client);
    const std::string firstReply = "POST /first " + std::to_string(bodyBytes) +
                                   " Host=a X-Probe=" + std::string(100, 'p') + " Transfer-Encoding=chunked";
    const std::string secondReply = "GET /second 0 Host=b X-Other=" + std::string(100, 'o') + " Connection=close";
    EXPECT_NE(replies.find("\r\n\r\n" + firstReply + "HTTP/1.1 200 OK"), std::string::npos) << bodyBytes;
    EXPECT_TRUE(replies.ends_with("\r\n\r\n" + secondReply)) << bodyBytes << "\n" << replies.substr(0, 400);
  }
}

}  // namespace
}  // namespace platform::http
