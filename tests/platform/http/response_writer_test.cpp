// ReplyWriter over a real socket pair: what a handler's calls put on the
// wire, byte for byte (Date values as "*").
#include "platform/http/response_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>

#include "platform/base/unique_fd.h"
#include "tests/platform/http/serving.h"
#include "tests/support/connect.h"
#include "tests/support/temp_dir.h"

namespace platform::http {
namespace {

struct Written {
  std::string bytes;
  bool closeAfter = false;
  std::string firstError;  // of the handler's calls
};

// Runs `handle` against a writer for a `method` request of HTTP/1.`minor`
// and returns what reached the client.
Written Reply(std::string_view method, int minor, const std::function<Status(ReplyWriter&)>& handle) {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd server(ends[0]);
  UniqueFd client(ends[1]);
  Request request;
  request.method = method;
  request.versionMinor = minor;
  InputBuffer input;
  const HeadCheck check;
  bool started = false;
  RequestBody body(server.get(), input, check, started);
  std::string head;
  const ErrorLog log;
  ReplyWriter writer(ReplyChannel{server.get(), head, started, log}, request, check, body);
  Written written;
  const Status status = handle(writer);
  if (!status.ok()) written.firstError = status.error().message();
  writer.Finish();
  written.closeAfter = writer.closeAfterReply();
  ::shutdown(server.get(), SHUT_WR);
  char buffer[8192];
  ssize_t got = 0;
  while ((got = ::read(client.get(), buffer, sizeof buffer)) > 0) written.bytes.append(buffer, got);
  written.bytes = std::regex_replace(written.bytes, std::regex("Date: [^\r]*"), "Date: *");
  return written;
}

TEST(ReplyWriterTest, FramesWhatTheHandlerWrites) {
  const std::string a1500(1500, 'a');
  const std::string b1500(1500, 'b');
  struct Case {
    const char* description;
    std::string_view method;
    int minor;
    std::function<Status(ReplyWriter&)> handle;
    std::string bytes;
    bool closeAfter = false;
    std::string error = "";
  };
  const Case cases[] = {
      {"a short body gets its length", "GET", 1, [](ReplyWriter& w) { return w.Write("hello"); },
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nDate: *\r\n\r\nhello"},
      {"no write: an empty body", "GET", 1, [](ReplyWriter&) { return Ok(); },
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: *\r\n\r\n"},
      {"a long body is chunked, each write its chunk", "GET", 1,
       [&](ReplyWriter& w) {
         Status first = w.Write(a1500);
         return first.ok() ? w.Write(b1500) : first;
       },
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nDate: *\r\n\r\n5dc\r\n" + a1500 + "\r\n5dc\r\n" + b1500 +
           "\r\n0\r\n\r\n"},
      {"HTTP/1.0: a long body ends with the connection", "GET", 0,
       [&](ReplyWriter& w) {
         Status first = w.Write(a1500);
         return first.ok() ? w.Write(b1500) : first;
       },
       "HTTP/1.1 200 OK\r\nDate: *\r\n\r\n" + a1500 + b1500, true},
      {"HEAD: the length the body would have, no body", "HEAD", 1, [](ReplyWriter& w) { return w.Write("hello"); },
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nDate: *\r\n\r\n"},
      {"304: no body, no length", "GET", 1,
       [](ReplyWriter& w) {
         w.WriteHeader(304);
         return w.Write("ignored");
       },
       "HTTP/1.1 304 Not Modified\r\nDate: *\r\n\r\n"},
      {"a write beyond the declared length is refused", "GET", 1,
       [](ReplyWriter& w) {
         w.header().Set("Content-Length", "3");
         return w.Write("four");
       },
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nDate: *\r\n\r\n", true,
       "http: wrote more than the declared Content-Length"},
      {"an unreadable declared length is dropped", "GET", 1,
       [](ReplyWriter& w) {
         w.header().Set("Content-Length", "3x");
         return w.Write("four");
       },
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nDate: *\r\n\r\nfour"},
      {"line breaks in a value cannot split the head", "GET", 1,
       [](ReplyWriter& w) {
         w.header().Set("X", "a\r\nInjected: 1");
         return w.Write("");
       },
       "HTTP/1.1 200 OK\r\nX: a  Injected: 1\r\nContent-Length: 0\r\nDate: *\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const Written written = Reply(c.method, c.minor, c.handle);
    EXPECT_EQ(written.bytes, c.bytes) << c.description;
    EXPECT_EQ(written.closeAfter, c.closeAfter) << c.description;
    EXPECT_EQ(written.firstError, c.error) << c.description;
  }
}

// A file's reply leaves in one TCP segment where it fits in one: its head
// and its first bytes are not sent apart, which would cost the client a
// segment more to receive and, with TCP_NODELAY, the server a write more.
// Through the real server on loopback; the client counts the segments with
// data that it received (TCP_INFO).
TEST(ReplyWriterTest, AFileReplyLeavesWithItsHeadInOneSegment) {
  static test_support::TempDir files;
  struct Case {
    const char* description;
    size_t size;
  };
  const Case cases[] = {
      {"a small file, read into the head's buffer", 2048},
      // Below half the window a new connection offers, the most TCP puts in
      // one segment then.
      {"a larger file, sent corked with the head", 24 * 1024},
  };
  for (const Case& c : cases) files.WriteFile(std::to_string(c.size), std::string(c.size, 'f'));
  static const int port = testing::Serve([](ResponseWriter& w, Request& r) {
                            UniqueFd file(::open(files.Join(r.path.substr(1)).c_str(), O_RDONLY | O_CLOEXEC));
                            const off_t size = ::lseek(file.get(), 0, SEEK_END);
                            w.header().Set("Content-Length", std::to_string(size));
                            (void)w.SendFile(file.get(), 0, size);
                          }).port;
  ASSERT_NE(port, 0);
  for (const Case& c : cases) {
    UniqueFd client = test_support::Connect(port);
    ASSERT_TRUE(client);
    const std::string request = "GET /" + std::to_string(c.size) + " HTTP/1.1\r\nHost: a\r\n\r\n";
    ASSERT_EQ(::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string reply;
    char buffer[65536];
    while (reply.find("\r\n\r\n") == std::string::npos || reply.size() < reply.find("\r\n\r\n") + 4 + c.size) {
      const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      ASSERT_GT(n, 0) << c.description;
      reply.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_TRUE(reply.ends_with(std::string(c.size, 'f'))) << c.description;
    tcp_info info{};
    socklen_t length = sizeof info;
    ASSERT_EQ(::getsockopt(client.get(), IPPROTO_TCP, TCP_INFO, &info, &length), 0);
    EXPECT_EQ(info.tcpi_data_segs_in, 1u) << c.description;
  }
}

}  // namespace
}  // namespace platform::http
