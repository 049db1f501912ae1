// The server over raw sockets: framing, persistence, pipelining, the replies
// it gives by itself, and what bad or vanishing clients cost.
#include "platform/http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/blocking.h"
#include "platform/http/connection.h"
#include "platform/http/loop_server.h"
#include "tests/platform/http/serving.h"
#include "tests/support/connect.h"
#include "tests/support/dir_entries.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace platform::http {
namespace {

using test_support::Exchange;
using test_support::HttpConnection;
using test_support::HttpResponse;

// Reads until a result of 0, which marks the end of the body. A read error comes back as text that
// the handler then sends as its reply, so a malformed body shows up in the reply and not as a
// broken connection.
std::string ReadBody(Request& r) {
  std::string body;
  char buffer[1000];
  while (true) {
    Result<size_t> got = r.body->Read(buffer);
    if (!got.ok()) return "read error: " + got.error().message();
    if (*got == 0) return body;
    body.append(buffer, *got);
  }
}

// A file of 5000 bytes for the SendFile routes.
const std::string& FilePath() {
  static const std::string path = [] {
    static test_support::TempDir dir;
    std::string p = dir.path() + "/file.txt";
    FILE* f = std::fopen(p.c_str(), "w");
    // Byte i is the letter i % 26, the same rule FileText uses to work out a slice without reading
    // the file.
    for (int i = 0; i < 5000; ++i) std::fputc('a' + i % 26, f);
    std::fclose(f);
    return p;
  }();
  return path;
}

// A sparse file of 64 MiB, more than socket buffers hold.
const std::string& BigFilePath() {
  static const std::string path = [] {
    static test_support::TempDir dir;
    std::string p = dir.path() + "/big.bin";
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!::ftruncate(fd, 64 << 20);
    ::close(fd);
    return p;
  }();
  return path;
}

// The slice the file holds from `offset` on: offset 1000 starts with 'm', as 1000 % 26 is 12.
std::string FileText(int64_t offset, int64_t count) {
  std::string text;
  for (int64_t i = offset; i < offset + count; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

// Lets the /paced handler go on once the client has what it wrote first.
struct Pacing {
  // Guards `released`, which the test thread sets and the handler's thread waits for.
  std::mutex mutex;
  std::condition_variable changed;
  // Set once and not cleared, so a later /paced request in the same process goes through without
  // waiting.
  bool released = false;
};
Pacing& PacedRelease() {
  static Pacing pacing;
  return pacing;
}

void Routes(ResponseWriter& w, Request& r) {
  const std::string& p = r.path;
  if (p == "/small") {
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    (void)w.Write("hello\n");
  } else if (p == "/exact") {
    (void)w.Write(std::string(2048, 'e'));
  } else if (p == "/big") {
    (void)w.Write(std::string(1500, 'b'));
    (void)w.Write(std::string(1500, 'c'));
  } else if (p == "/empty") {
  } else if (p == "/redirect") {
    w.header().Set("Location", "/small");
    w.WriteHeader(301);
  } else if (p == "/304") {
    w.header().Set("Content-Length", "10");
    w.WriteHeader(304);
    (void)w.Write("not sent");
  } else if (p == "/204") {
    w.WriteHeader(204);
  } else if (p == "/declared") {
    w.header().Set("Content-Length", "3000");
    (void)w.Write(std::string(3000, 'd'));
  } else if (p == "/short-declared") {
    w.header().Set("Content-Length", "10");
    (void)w.Write("12345");
  } else if (p == "/file") {
    const int fd = ::open(FilePath().c_str(), O_RDONLY);
    w.header().Set("Content-Length", "4000");
    (void)w.SendFile(fd, 1000, 4000);
    ::close(fd);
  } else if (p == "/file-unsized") {
    const int fd = ::open(FilePath().c_str(), O_RDONLY);
    (void)w.SendFile(fd, 10, 4990);
    ::close(fd);
  } else if (p == "/bigfile") {
    const int fd = ::open(BigFilePath().c_str(), O_RDONLY);
    w.header().Set("Content-Length", std::to_string(64 << 20));
    (void)w.SendFile(fd, 0, 64 << 20);
    ::close(fd);
  } else if (p == "/bigfile-chunked") {
    const int fd = ::open(BigFilePath().c_str(), O_RDONLY);
    (void)w.SendFile(fd, 0, 64 << 20);
    ::close(fd);
  } else if (p == "/huge") {
    const std::string piece(64 * 1024, 'h');
    for (int i = 0; i < 1024 && w.Write(piece).ok(); ++i) {
    }
  } else if (p == "/paced") {
    (void)w.Write(std::string(3000, 'p'));
    Pacing& pacing = PacedRelease();
    std::unique_lock lock(pacing.mutex);
    const bool released = pacing.changed.wait_for(lock, std::chrono::seconds(30), [&] { return pacing.released; });
    (void)w.Write(released ? "done" : "first piece held back");
  } else if (p == "/remote") {
    (void)w.Write(r.remoteAddress);
  } else if (p == "/echo") {
    const std::string body = ReadBody(r);
    (void)w.Write(body);
  } else if (p == "/ignore") {
    (void)w.Write("ignored");
  } else if (p == "/keep-alive-field") {
    w.header().Set("Connection", "keep-alive");
    (void)w.Write(std::string(3000, 'k'));
  } else if (p == "/close") {
    w.header().Set("Connection", "close");
    (void)w.Write("bye");
  } else if (p == "/throw") {
    throw std::runtime_error("boom");
  } else {
    // Describes what the handler was given.
    std::string text = r.method + "|" + r.path + "|" + r.rawQuery + "|" + (r.hasQuery ? "q" : "-") + "|" + r.scheme +
                       "|" + r.authority + "|" + std::to_string(r.versionMajor) + "." + std::to_string(r.versionMinor);
    (void)w.Write(text);
  }
}

// Starts the server on the first call and shares it between tests. Only the port is kept, so the
// server has to go on running without the object that Serve returned.
int Port() {
  static const int port = testing::Serve(Routes).port;
  return port;
}

// The current time differs between runs, so each Date value becomes "*". The pattern stops at the
// CR and replaces every match, which also serves output holding several replies.
std::string WithoutDate(std::string raw) {
  return std::regex_replace(raw, std::regex("Date: [^\r]*\r\n"), "Date: *\r\n");
}

// --- framing ------------------------------------------------------------

TEST(ServerTest, FramesRepliesByWhatTheHandlerWrote) {
  struct Case {
    const char* description;
    std::string request;
    // True where no body follows the head, so for 304 and 204 too and not just for HEAD: reading
    // must not wait for one.
    bool head;
    std::string expectedRaw;  // with the Date value written as "*"
  };
  // A body of 2048 bytes is still held back, counted and given a Content-Length. The 3000 bytes of
  // /big are not: HTTP/1.1 gets them in chunks, one for each write here (5dc hex is 1500), and
  // HTTP/1.0 gets a body that ends when the connection closes, with no keep-alive field even
  // though the client asked for it.
  const Case cases[] = {
      {"short body gets a Content-Length", "GET /small HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 6\r\nDate: *\r\n\r\nhello\n"},
      {"2048 bytes still fit", "GET /exact HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Length: 2048\r\nDate: *\r\n\r\n" + std::string(2048, 'e')},
      {"longer body is chunked", "GET /big HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nDate: *\r\n\r\n5dc\r\n" + std::string(1500, 'b') +
           "\r\n5dc\r\n" + std::string(1500, 'c') + "\r\n0\r\n\r\n"},
      {"empty reply gets Content-Length 0", "GET /empty HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: *\r\n\r\n"},
      {"redirect without body", "GET /redirect HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 301 Moved Permanently\r\nLocation: /small\r\nContent-Length: 0\r\nDate: *\r\n\r\n"},
      {"HEAD: length of what was written, no body", "HEAD /small HTTP/1.1\r\nHost: a\r\n\r\n", true,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 6\r\nDate: *\r\n\r\n"},
      {"HEAD of an empty reply has no Content-Length", "HEAD /empty HTTP/1.1\r\nHost: a\r\n\r\n", true,
       "HTTP/1.1 200 OK\r\nDate: *\r\n\r\n"},
      {"HEAD of a long reply: neither length nor chunking", "HEAD /big HTTP/1.1\r\nHost: a\r\n\r\n", true,
       "HTTP/1.1 200 OK\r\nDate: *\r\n\r\n"},
      {"304: no body, no Content-Length", "GET /304 HTTP/1.1\r\nHost: a\r\n\r\n", true,
       "HTTP/1.1 304 Not Modified\r\nDate: *\r\n\r\n"},
      {"204: no body", "GET /204 HTTP/1.1\r\nHost: a\r\n\r\n", true, "HTTP/1.1 204 No Content\r\nDate: *\r\n\r\n"},
      {"handler's Content-Length is kept", "GET /declared HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\nDate: *\r\n\r\n" + std::string(3000, 'd')},
      {"file with a length", "GET /file HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nDate: *\r\n\r\n" + FileText(1000, 4000)},
      {"file without a length is chunked", "GET /file-unsized HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nDate: *\r\n\r\n137e\r\n" + FileText(10, 4990) +
           "\r\n0\r\n\r\n"},
      {"HTTP/1.0 short body", "GET /small HTTP/1.0\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 6\r\nDate: *\r\n\r\nhello\n"},
      {"HTTP/1.0 keep-alive is confirmed", "GET /small HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 6\r\nConnection: "
       "keep-alive\r\nDate: *\r\n\r\nhello\n"},
      {"HTTP/1.0 long body ends with the connection", "GET /big HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nDate: *\r\n\r\n" + std::string(1500, 'b') + std::string(1500, 'c')},
      {"OPTIONS * is answered by the server", "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: *\r\n\r\n"},
      {"request details", "GET /a%20b/%2F?x=%20&y HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Length: 26\r\nDate: *\r\n\r\nGET|/a b//|x=%20&y|q|||1.1"},
      {"absolute-form", "GET HTTP://example.com:80/p? HTTP/1.1\r\nHost: a\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Length: 33\r\nDate: *\r\n\r\nGET|/p||q|http|example.com:80|1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    HttpConnection connection(Port());
    ASSERT_TRUE(connection.Send(c.request));
    std::optional<HttpResponse> reply = connection.ReadResponse(c.head);
    ASSERT_TRUE(reply);
    // Compared byte for byte, so the order of the header fields is part of what is tested: the
    // handler's own come first and Date comes last.
    EXPECT_EQ(WithoutDate(reply->raw), c.expectedRaw);
    EXPECT_TRUE(std::regex_match(*reply->Header("Date"),
                                 std::regex("[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT")));
  }
}

// A write beyond the Content-Length the handler declared is refused at once,
// whether the server still holds the body back or has sent the head; the
// bytes before it go out and the connection ends short of the length.
TEST(ServerTest, RefusesWritesBeyondTheDeclaredLength) {
  struct Case {
    const char* description;
    std::string method;
    int declared;
    std::vector<int> writes;  // sizes of the handler's writes, in order
    std::string results;      // what each write returned: '+' ok, '-' error
    size_t bodyBytes;         // body bytes the client receives
  };
  const Case cases[] = {
      {"held back: the write that passes the length", "GET", 5, {3, 3, 2}, "+-+", 5},
      {"held back: one write too long", "GET", 5, {6}, "-", 0},
      {"head sent: the write that passes the length", "GET", 3000, {2500, 600, 500}, "+-+", 3000},
      {"HEAD counts the bytes it does not send", "HEAD", 5, {3, 3}, "+-", 0},
  };
  static std::mutex mutex;
  static std::string results;
  const int port = testing::Serve([](ResponseWriter& w, Request& r) {
                     std::istringstream sizes(r.path.substr(1));
                     std::string declared;
                     std::getline(sizes, declared, '/');
                     w.header().Set("Content-Length", declared);
                     std::string outcome;
                     for (std::string size; std::getline(sizes, size, '/');) {
                       outcome.push_back(w.Write(std::string(std::stoul(size), 'x')).ok() ? '+' : '-');
                     }
                     std::lock_guard lock(mutex);
                     results = outcome;
                   }).port;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::string path = "/" + std::to_string(c.declared);
    for (int size : c.writes) path += "/" + std::to_string(size);
    HttpConnection connection(port);
    ASSERT_TRUE(connection.Send(c.method + " " + path + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    const std::string raw = connection.ReadUntilClose();
    const size_t headEnd = raw.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\nContent-Length: " + std::to_string(c.declared) + "\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.size() - headEnd - 4, c.bodyBytes);
    std::lock_guard lock(mutex);
    EXPECT_EQ(results, c.results);
  }
}

TEST(ServerTest, KeepsConnectionsByTheirRules) {
  struct Case {
    const char* description;
    std::string request;
    bool staysOpen;
    // Empty means the reply must carry no Connection field, which is different from one with an
    // empty value.
    std::optional<std::string> connectionField;
    bool replyEnds = true;  // false: the connection ends before the reply does
  };
  // HTTP/1.1 stays open by default, and HTTP/1.0 closes unless the client asks to keep it. Even
  // then the reply must have an end the client can find: /big to a HEAD has no body and may stay
  // open, while 3000 bytes without a length force a close. A request framed both ways is answered
  // and then closed as well.
  const Case cases[] = {
      {"HTTP/1.1 by default", "GET /small HTTP/1.1\r\nHost: a\r\n\r\n", true, std::nullopt},
      {"HTTP/1.1 asking to close", "GET /small HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", false, "close"},
      {"handler closing", "GET /close HTTP/1.1\r\nHost: a\r\n\r\n", false, "close"},
      {"HTTP/1.0 by default", "GET /small HTTP/1.0\r\n\r\n", false, std::nullopt},
      {"HTTP/1.0 keep-alive", "GET /small HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true, "keep-alive"},
      {"HTTP/1.0 keep-alive, HEAD of long reply", "HEAD /big HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true,
       "keep-alive"},
      {"HTTP/1.0 long reply: the handler's keep-alive is dropped",
       "GET /keep-alive-field HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false, std::nullopt},
      {"handler wrote less than it declared", "GET /short-declared HTTP/1.1\r\nHost: a\r\n\r\n", false, std::nullopt,
       false},
      {"Transfer-Encoding with Content-Length",
       "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       false, "close"},
      {"handler threw", "GET /throw HTTP/1.1\r\nHost: a\r\n\r\n", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    HttpConnection connection(Port());
    ASSERT_TRUE(connection.Send(c.request));
    std::optional<HttpResponse> reply = connection.ReadResponse(c.request.starts_with("HEAD"));
    if (!c.replyEnds) {
      EXPECT_FALSE(reply);
      continue;
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Header("Connection"), c.connectionField);
    if (c.staysOpen) {
      // Only a second exchange shows that the connection is usable and that the first reply left
      // no stray bytes behind.
      ASSERT_TRUE(connection.Send("GET /small HTTP/1.1\r\nHost: a\r\n\r\n"));
      std::optional<HttpResponse> next = connection.ReadResponse();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->body, "hello\n");
    } else {
      EXPECT_TRUE(connection.PeerClosed());
    }
  }
}

TEST(ServerTest, AnswersPipelinedRequestsInOrder) {
  HttpConnection connection(Port());
  ASSERT_TRUE(
      connection.Send("GET /one HTTP/1.1\r\nHost: a\r\n\r\n"
                      "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nfirst"
                      "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: "
                      "chunked\r\n\r\n3\r\nsec\r\n3;x=y\r\nond\r\n0\r\nT: v\r\n\r\n"
                      "\r\nGET /big HTTP/1.1\r\nHost: a\r\n\r\n"
                      "POST /ignore HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nskip"
                      "GET /last HTTP/1.1\r\nHost: a\r\n\r\n"));
  const std::vector<std::string> bodies = {
      "GET|/one||-|||1.1", "first", "second", std::string(1500, 'b') + std::string(1500, 'c'), "ignored",
      "GET|/last||-|||1.1"};
  for (const std::string& body : bodies) {
    std::optional<HttpResponse> reply = connection.ReadResponse();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, body);
  }
}

// Serves one connection over a socket pair and feeds it `pieces` one at a
// time, each only once the server has read everything before it, so that
// every split reaches the server as a read of its own. Returns all it wrote.
std::string ServePieces(const std::vector<std::string>& pieces) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return "socketpair failed";
  // This end stays blocking. The number is used for FIONREAD below, while ownership goes to the
  // serving thread, so this function must not close it.
  const int server = ends[0];
  const int client = ends[1];
  const Handler handler = Routes;
  const ErrorLog log;
  std::thread serving([&] { ServeConnection(UniqueFd(server), "peer", handler, log); });
  for (const std::string& piece : pieces) {
    (void)!::send(client, piece.data(), piece.size(), MSG_NOSIGNAL);
    // Starts at 1 so that the kernel is asked at least once. If the server has already closed its
    // end, ioctl fails and the loop ends instead of spinning.
    int unread = 1;
    while (unread > 0 && ::ioctl(server, FIONREAD, &unread) == 0) std::this_thread::yield();
  }
  ::shutdown(client, SHUT_WR);
  // The shutdown above tells the server that no more requests come; it then finishes and closes,
  // and recv returns 0.
  std::string all;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(client, buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<size_t>(n));
  // The thread uses `handler` and `log` by reference, so it has to end before they go out of
  // scope.
  serving.join();
  ::close(client);
  return all;
}

TEST(ServerTest, ReadsRequestsArrivingInPieces) {
  struct Case {
    const char* description;
    std::vector<std::string> pieces;
    std::string expectedRaw;  // everything the server wrote, Date values as "*"
  };
  const std::string one = "HTTP/1.1 200 OK\r\nContent-Length: 17\r\nDate: *\r\n\r\nGET|/one||-|||1.1";
  const Case cases[] = {
      {"CR and LF of an empty line before the request", {"\r", "\n\r", "\nGET /one HTTP/1.1\r\nHost: a\r\n\r\n"}, one},
      {"head ending between CR and LF", {"GET /one HTTP/1.1\r\nHost: a\r\n\r", "\n"}, one},
      {"request line in three", {"GE", "T /o", "ne HTTP/1.1\r", "\nHost: a\r\n\r\n"}, one},
      {"chunked body split in size, extension, data and trailer",
       {"POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", "1", "0;e", "=1\r", "\nabcdefgh",
        "ijklmnop\r", "\n0\r\nT", ": v\r\n\r", "\nGET /one HTTP/1.1\r\nHost: a\r\n\r\n"},
       "HTTP/1.1 200 OK\r\nContent-Length: 16\r\nDate: *\r\n\r\nabcdefghijklmnop" + one},
      {"length body in pieces, then a pipelined request",
       {"POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nf", "ir", "stGET /one HTTP/1.1\r\nHost: a\r\n\r\n"},
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nDate: *\r\n\r\nfirst" + one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(WithoutDate(ServePieces(c.pieces)), c.expectedRaw);
  }
}

// --- requests that cannot be read -----------------------------------------

TEST(ServerTest, RefusesUnreadableRequestsAndCloses) {
  struct Case {
    const char* description;
    std::string request;
    std::string status;  // status line and body: "400 Bad Request: reason"
    std::string body;
  };
  const Case cases[] = {
      {"garbage request line", "HELLO\r\n\r\n", "400 Bad Request", "400 Bad Request"},
      {"request line alone is judged at once", "GET / HTTP/1.1 extra\r\n", "400 Bad Request", "400 Bad Request"},
      {"missing Host", "GET / HTTP/1.1\r\n\r\n", "400 Bad Request", "400 Bad Request: missing required Host header"},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "400 Bad Request", "400 Bad Request"},
      {"malformed Host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", "400 Bad Request",
       "400 Bad Request: malformed Host header"},
      {"bad field name", "GET / HTTP/1.1\r\nHost: a\r\nBad Name: x\r\n\r\n", "400 Bad Request",
       "400 Bad Request: invalid header name"},
      {"bad field value", std::string("GET / HTTP/1.1\r\nHost: a\r\nX: a\x01z\r\n\r\n"), "400 Bad Request",
       "400 Bad Request: invalid header value"},
      {"bad percent escape", "GET /a%zz HTTP/1.1\r\nHost: a\r\n\r\n", "400 Bad Request", "400 Bad Request"},
      {"invalid Content-Length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", "400 Bad Request",
       "400 Bad Request"},
      {"unknown transfer coding", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n",
       "501 Not Implemented", "501 Not Implemented: Unsupported transfer encoding"},
      {"two Transfer-Encoding fields",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       "501 Not Implemented", "501 Not Implemented: Unsupported transfer encoding"},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", "505 HTTP Version Not Supported",
       "505 HTTP Version Not Supported: unsupported protocol version"},
      {"head over the limit", "GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(1048576 + 4096, 'x') + "\r\n\r\n",
       "431 Request Header Fields Too Large", "431 Request Header Fields Too Large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    HttpConnection connection(Port());
    ASSERT_TRUE(connection.Send(c.request));
    const std::string all = connection.ReadUntilClose();
    EXPECT_EQ(all, "HTTP/1.1 " + c.status + "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
                       c.body);
  }
}

TEST(ServerTest, ReadsAHeadJustUnderTheLimit) {
  const std::string prefix = "GET /under HTTP/1.1\r\nHost: a\r\nX: ";
  // The 4 makes room for the closing "\r\n\r\n", so the whole request comes to 1052672 bytes, a
  // size that is still accepted.
  const std::string request = prefix + std::string(1048576 + 4096 - prefix.size() - 4, 'x') + "\r\n\r\n";
  ASSERT_EQ(request.size(), 1048576u + 4096u);
  std::optional<HttpResponse> reply = Exchange(Port(), request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "GET|/under||-|||1.1");
}

// --- Expect and request bodies ------------------------------------------

TEST(ServerTest, SendsContinueWhenTheHandlerReads) {
  HttpConnection connection(Port());
  // The body is held back: it goes out only after the interim reply, which the server sends once
  // the handler starts to read.
  ASSERT_TRUE(connection.Send("POST /echo HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  std::optional<HttpResponse> interim = connection.ReadResponse();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->raw, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(connection.Send("data"));
  std::optional<HttpResponse> reply = connection.ReadResponse();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "data");
}

TEST(ServerTest, SendsNoContinueWhenTheHandlerIgnoresTheBody) {
  HttpConnection connection(Port());
  ASSERT_TRUE(connection.Send("POST /ignore HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  std::optional<HttpResponse> reply = connection.ReadResponse();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "ignored");
  // The client may or may not send the body now, so the connection ends.
  EXPECT_EQ(reply->Header("Connection"), "close");
  EXPECT_TRUE(connection.PeerClosed());
}

TEST(ServerTest, RefusesOtherExpectations) {
  HttpConnection connection(Port());
  ASSERT_TRUE(connection.Send("POST /echo HTTP/1.1\r\nHost: a\r\nExpect: something\r\nContent-Length: 4\r\n\r\ndata"));
  std::optional<HttpResponse> reply = connection.ReadResponse();
  ASSERT_TRUE(reply);
  // The handler would have echoed "data"; the empty body shows that it did not answer. The close
  // keeps those four bytes from being taken for the next request.
  EXPECT_EQ(WithoutDate(reply->raw),
            "HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nContent-Length: 0\r\nDate: *\r\n\r\n");
  EXPECT_TRUE(connection.PeerClosed());
}

TEST(ServerTest, DropsAShortUnreadBodyAndClosesOnALongOne) {
  struct Case {
    const char* description;
    std::string request;
    bool staysOpen;
  };
  const std::string small(1000, 's');
  const std::string chunkedSmall = "3e8\r\n" + small + "\r\n0\r\n\r\n";
  const Case cases[] = {
      {"short body", "POST /ignore HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\n" + small, true},
      {"short chunked body", "POST /ignore HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedSmall,
       true},
      {"long body", "POST /ignore HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n" + small, false},
      {"malformed chunked body", "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    HttpConnection connection(Port());
    ASSERT_TRUE(connection.Send(c.request));
    std::optional<HttpResponse> reply = connection.ReadResponse();
    ASSERT_TRUE(reply);
    if (c.staysOpen) {
      EXPECT_FALSE(reply->Header("Connection"));
      ASSERT_TRUE(connection.Send("GET /small HTTP/1.1\r\nHost: a\r\n\r\n"));
      std::optional<HttpResponse> next = connection.ReadResponse();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->body, "hello\n");
    } else {
      EXPECT_EQ(reply->Header("Connection"), "close");
      EXPECT_TRUE(connection.PeerClosed());
    }
  }
}

// --- sockets ----------------------------------------------------------------

// A raw connection to the test server, or -1.
int ConnectToServer() { return test_support::Connect(Port()).release(); }

// The server's end of the connection `client` (the test server lives in
// this process), or -1.
int ServedEnd(int client) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    if (fd == client || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
    if (peer.sin_family == AF_INET && peer.sin_port == local.sin_port) return fd;
  }
  return -1;
}

// Reads one integer socket option; the result stays -1 if getsockopt fails.
int Option(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  ::getsockopt(fd, level, name, &value, &length);
  return value;
}

// Closing on a long unread body first reads away what the client already
// sent: a close with unread bytes would reset the connection, and a reset
// discards whatever of the reply the kernel has not yet delivered.
TEST(ServerTest, ReadsAwayAnUnreadBodyAlreadySentBeforeClosing) {
  const int client = ConnectToServer();
  ASSERT_GE(client, 0);
  // All of what is sent arrives at once, beyond the first read of the head.
  const std::string request =
      "POST /ignore HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n" + std::string(100 * 1024, 'u');
  ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_TRUE(reply.ends_with("\r\n\r\nignored")) << reply;
  // Once the server has closed its end, after lingering for more, its close
  // must not have been a reset (which a half-closed socket records as EPIPE).
  const int served = ServedEnd(client);
  ASSERT_GE(served, 0);
  ASSERT_TRUE(test_support::WaitUntil([&] { return ServedEnd(client) != served; }, std::chrono::seconds(5)));
  EXPECT_EQ(Option(client, SOL_SOCKET, SO_ERROR), 0);
  ::close(client);
}

TEST(ServerTest, ConnectionsGetNoDelayAndKeepAliveProbes) {
  const int client = ConnectToServer();
  ASSERT_GE(client, 0);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
  const std::string request = "GET /remote HTTP/1.1\r\nHost: a\r\n\r\n";
  ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[4096];
  while (!reply.ends_with(std::to_string(ntohs(local.sin_port)))) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    reply.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_TRUE(reply.ends_with("\r\n\r\n127.0.0.1:" + std::to_string(ntohs(local.sin_port)))) << reply;

  const int served = ServedEnd(client);
  ASSERT_GE(served, 0);
  EXPECT_EQ(Option(served, IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(Option(served, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(Option(served, IPPROTO_TCP, TCP_KEEPIDLE), 15);
  EXPECT_EQ(Option(served, IPPROTO_TCP, TCP_KEEPINTVL), 15);
  EXPECT_EQ(Option(served, IPPROTO_TCP, TCP_KEEPCNT), 9);
  ::close(client);
}

// --- resources ------------------------------------------------------------

// A client that leaves in the middle of a long reply ends only its own
// connection: the write fails (without SIGPIPE ending the process).
TEST(ServerTest, SurvivesClientsLeavingMidReply) {
  // The three paths reach the failing write by different routes: a file with a length, a file in
  // chunks, and plain writes of memory.
  for (const char* path : {"/bigfile", "/bigfile-chunked", "/huge"}) {
    SCOPED_TRACE(path);
    for (int i = 0; i < 5; ++i) {
      const int fd = ConnectToServer();
      ASSERT_GE(fd, 0);
      const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: a\r\n\r\n";
      ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
      char buffer[1000];
      // Waits for the first bytes, so that the server has begun the reply when the client goes.
      ASSERT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
      ::close(fd);  // unread bytes make this a reset
    }
  }
  std::optional<HttpResponse> reply = Exchange(Port(), "GET /small HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "hello\n");
}

// What a handler wrote reaches the client while the handler still waits.
TEST(ServerTest, SendsEachWriteBeforeTheHandlerReturns) {
  const int fd = ConnectToServer();
  ASSERT_GE(fd, 0);
  const std::string request = "GET /paced HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // bb8 hex is 3000, so this is the first write complete with its chunk framing.
  const std::string firstChunk = "bb8\r\n" + std::string(3000, 'p') + "\r\n";
  std::string received;
  char buffer[4096];
  // This loop must end before the release below: the handler is still waiting, so the bytes can
  // only have come from its first write.
  while (received.find(firstChunk) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<size_t>(n));
  }
  {
    // The flag changes under the lock, so the handler cannot test it and then miss the
    // notification that follows.
    Pacing& pacing = PacedRelease();
    std::lock_guard lock(pacing.mutex);
    pacing.released = true;
  }
  PacedRelease().changed.notify_all();
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(WithoutDate(received),
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\nDate: *\r\n\r\n" + firstChunk +
                "4\r\ndone\r\n0\r\n\r\n");
}

TEST(ServerTest, HoldsNoMoreThreadsOrDescriptorsAfterManyBadClients) {
  const int threadsBefore = test_support::CountEntries("/proc/self/task");
  const int descriptorsBefore = test_support::CountEntries("/proc/self/fd");
  const int port = testing::Serve(Routes).port;
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([port, t] {
      for (int i = 0; i < 1250; ++i) {
        HttpConnection connection(port);
        switch ((i + t) % 5) {
          case 0: (void)connection.Send("BAD\r\n\r\n"); break;
          case 1: (void)connection.Send("GET / HTTP/1.1\r\nHo"); break;  // abandoned mid-head
          case 2: (void)connection.Send("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 9\r\n\r\nab"); break;
          case 3: (void)connection.Send("GET /big HTTP/1.1\r\nHost: a\r\n\r\n"); break;  // reply not read
          case 4: break;                                                                 // connects and leaves
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  // Connections end once the server has seen the clients go; then only the
  // listener, the event loops (two descriptors and a thread each) and the
  // blocking pool remain.
  const auto settled = [](int limit, const char* directory) {
    test_support::WaitUntil([&] { return test_support::CountEntries(directory) <= limit; }, std::chrono::seconds(3));
    return test_support::CountEntries(directory);
  };
  const int loops = static_cast<int>(EventLoopCount());
  const int descriptorLimit = descriptorsBefore + 1 + 2 * loops;
  EXPECT_LE(settled(descriptorLimit, "/proc/self/fd"), descriptorLimit);
  const int threadLimit = threadsBefore + 1 + loops + static_cast<int>(kBlockingThreads);
  EXPECT_LE(settled(threadLimit, "/proc/self/task"), threadLimit);
  std::optional<HttpResponse> reply = Exchange(port, "GET /small HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "hello\n");
}

}  // namespace
}  // namespace platform::http
