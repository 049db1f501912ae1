// One connection carrying many pipelined requests of every kind, cut at
// every byte: however the bytes arrive, the server writes exactly what it
// writes when they arrive at once. The socket is non-blocking, as on an
// event loop, so each cut also ends a step of serving where it falls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/connection.h"

namespace platform::http {
namespace {

std::string ReadBody(Request& r) {
  std::string body;
  char buffer[7];  // small reads, so that a body takes several
  while (true) {
    Result<size_t> got = r.body->Read(buffer);
    if (!got.ok()) return "read error: " + got.error().message();
    if (*got == 0) return body;
    body.append(buffer, *got);
  }
}

void Routes(ResponseWriter& w, Request& r) {
  if (r.path == "/echo") {
    (void)w.Write(ReadBody(r));
  } else if (r.path == "/ignore") {
    (void)w.Write("ignored");
  } else if (r.path == "/long") {
    (void)w.Write(std::string(1500, 'a'));
    (void)w.Write(std::string(1500, 'b'));
  } else if (r.path == "/304") {
    w.WriteHeader(304);
  } else if (r.path == "/redirect") {
    w.header().Set("Location", "/");
    w.WriteHeader(301);
  } else {
    (void)w.Write(r.method + "|" + r.path + "|" + r.rawQuery + "|" + r.scheme + "|" + r.authority + "|" +
                  std::to_string(r.versionMinor) + "|" + std::string(r.headers.Get("X").value_or("-")));
  }
}

// Serves one connection whose server end is non-blocking and feeds it
// `pieces` one at a time, each once the server has read all before it.
// Returns everything the server wrote, Date values as "*".
std::string Serve(const std::vector<std::string_view>& pieces) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return "socketpair failed";
  const int server = ends[0];
  const int client = ends[1];
  ::fcntl(server, F_SETFL, O_NONBLOCK);
  const Handler handler = Routes;
  const ErrorLog log;
  std::thread serving([&] { ServeConnection(UniqueFd(server), "peer", handler, log); });
  for (std::string_view piece : pieces) {
    (void)!::send(client, piece.data(), piece.size(), MSG_NOSIGNAL);
    int unread = 1;
    while (unread > 0 && ::ioctl(server, FIONREAD, &unread) == 0) std::this_thread::yield();
  }
  ::shutdown(client, SHUT_WR);
  std::string all;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<size_t>(n));
  serving.join();
  ::close(client);
  return std::regex_replace(all, std::regex("Date: [^\r]*\r\n"), "Date: *\r\n");
}

TEST(ConnectionSplitTest, EveryCutOfAPipelinedConnectionGivesTheSameReplies) {
  const std::string stream =
      "\r\nGET /plain?q=1 HTTP/1.1\r\nHost: a\r\nX: one\r\n\r\n"
      "HEAD /long HTTP/1.1\r\nHost: a\r\n\r\n"
      "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 11\r\n\r\nhello world"
      "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3;ext=1\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\nTrailer: t\r\n\r\n"
      "PUT /echo HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\nbody"
      "POST /ignore HTTP/1.1\r\nHost: a\r\nContent-Length: 6\r\n\r\nunread"
      "GET /long HTTP/1.1\r\nHost: a\r\n\r\n"
      "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n"
      "GET http://example.com:8080/abs%20path HTTP/1.1\r\nHost: example.com\r\n\r\n"
      "GET /304 HTTP/1.1\r\nHost: a\r\n\r\n"
      "GET /redirect HTTP/1.1\r\nHost: a\r\nX:  spaced value \r\n\r\n"
      "GET /old HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
      "DELETE /last HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  const std::string whole = Serve({stream});
  // Every request was answered, the last one closing the connection.
  ASSERT_NE(whole.find("HTTP/1.1 100 Continue\r\n\r\n"), std::string::npos) << whole;
  ASSERT_TRUE(whole.ends_with("DELETE|/last||||1|-")) << whole;
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    const std::string_view view = stream;
    ASSERT_EQ(Serve({view.substr(0, cut), view.substr(cut)}), whole) << "cut after byte " << cut;
  }
}

}  // namespace
}  // namespace platform::http
