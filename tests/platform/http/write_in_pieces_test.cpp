// WriteInPieces over raw sockets: a write handed over in pieces goes on the
// wire byte for byte as the same write made whole would, whatever the
// framing; a producer that stops short or runs over breaks the reply off.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/http/handler.h"
#include "tests/platform/http/serving.h"
#include "tests/support/http_client.h"

namespace platform::http {
namespace {

using test_support::HttpConnection;

// Body bytes that show where they belong.
std::string Pattern(size_t from, size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>('a' + (from + i) % 26);
  return bytes;
}

// GET /<whole|pieces>/<Content-Length or ->/<size>:<piece>/...: the writes
// of `size` bytes each, made whole or handed over `piece` bytes at a time.
void Writes(ResponseWriter& w, Request& r) {
  std::istringstream parts(r.path.substr(1));
  std::string mode, declared;
  std::getline(parts, mode, '/');
  std::getline(parts, declared, '/');
  if (declared != "-") w.header().Set("Content-Length", declared);
  size_t offset = 0;
  for (std::string write; std::getline(parts, write, '/');) {
    const size_t size = std::stoul(write);
    const size_t piece = std::stoul(write.substr(write.find(':') + 1));
    if (mode == "whole") {
      (void)w.Write(Pattern(offset, size));
    } else {
      (void)w.WriteInPieces(size, [&](const PieceSink& sink) -> Status {
        for (size_t at = 0; at < size; at += piece) {
          if (Status sent = sink(Pattern(offset + at, std::min(piece, size - at))); !sent.ok()) return sent;
        }
        return Ok();
      });
    }
    offset += size;
  }
}

std::string Raw(int port, const std::string& method, const std::string& path, const std::string& version) {
  HttpConnection connection(port);
  EXPECT_TRUE(connection.Send(method + " " + path + " " + version + "\r\nHost: a\r\nConnection: close\r\n\r\n"));
  return std::regex_replace(connection.ReadUntilClose(), std::regex("Date: [^\r]*\r\n"), "Date: *\r\n");
}

TEST(WriteInPiecesTest, FramedAsTheWholeWrite) {
  const int port = testing::Serve(Writes).port;
  struct Case {
    const char* what;
    std::string method = "GET";
    std::string version = "HTTP/1.1";
    std::string declared = "-";
    std::string writes;  // "/<size>:<piece>/..."
  };
  const Case cases[] = {
      {"held back, so Content-Length", "GET", "HTTP/1.1", "-", "/2048:100"},
      {"one chunk, sent with the head", "GET", "HTTP/1.1", "-", "/70000:4096"},
      {"one chunk in one piece", "GET", "HTTP/1.1", "-", "/5000:5000"},
      {"held-back bytes first, then the chunk", "GET", "HTTP/1.1", "-", "/100:7/5000:333"},
      {"a chunk after the head went out", "GET", "HTTP/1.1", "-", "/3000:3000/7000:1000/10:3"},
      {"the declared Content-Length", "GET", "HTTP/1.1", "9000", "/1000:1000/8000:999"},
      {"HTTP/1.0: to the close", "GET", "HTTP/1.0", "-", "/3000:1/5000:4096"},
      {"HEAD: counted, not sent", "HEAD", "HTTP/1.1", "-", "/1000:10"},
      {"HEAD of a long body", "HEAD", "HTTP/1.1", "-", "/5000:10"},
  };
  for (const Case& c : cases) {
    const std::string whole = Raw(port, c.method, "/whole/" + c.declared + c.writes, c.version);
    const std::string pieces = Raw(port, c.method, "/pieces/" + c.declared + c.writes, c.version);
    EXPECT_EQ(pieces, whole) << c.what;
    EXPECT_NE(whole.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << c.what;
  }
}

// GET /short/<n> announces 10000 bytes and hands over n; GET /long hands
// over one byte more than it announces.
TEST(WriteInPiecesTest, AProducerThatStopsShortOrRunsOverBreaksTheReplyOff) {
  static std::mutex mutex;
  static std::string sinkSaid;
  const int port = testing::Serve([](ResponseWriter& w, Request& r) {
                     const bool runsOver = r.path == "/long";
                     const size_t given = runsOver ? 10001 : std::stoul(r.path.substr(7));
                     const Status written = w.WriteInPieces(10000, [&](const PieceSink& sink) -> Status {
                       for (size_t at = 0; at < given; at += 4000) {
                         if (Status sent = sink(Pattern(at, std::min<size_t>(4000, given - at))); !sent.ok())
                           return sent;
                       }
                       return Ok();
                     });
                     std::lock_guard lock(mutex);
                     sinkSaid = written.ok() ? "ok" : written.error().message();
                   }).port;
  struct Case {
    const char* path;
    std::string error;
    size_t bodyBytes;  // that reach the client
  };
  const Case cases[] = {
      {"/short/6000", "http: wrote less than the announced size", 6000},
      {"/long", "http: wrote more than the announced size", 8000},
  };
  for (const Case& c : cases) {
    HttpConnection connection(port);
    // Kept open: the server must end the connection, the chunk being unfinished.
    ASSERT_TRUE(connection.Send(std::string("GET ") + c.path + " HTTP/1.1\r\nHost: a\r\n\r\n"));
    const std::string raw = connection.ReadUntilClose();
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(sinkSaid, c.error) << c.path;
    }
    const size_t body = raw.find("\r\n\r\n2710\r\n");
    ASSERT_NE(body, std::string::npos) << c.path << ": one chunk of 10000 bytes begun";
    EXPECT_EQ(raw.substr(body + 10), Pattern(0, c.bodyBytes)) << c.path << ": no end of chunk, no last chunk";
  }
}

}  // namespace
}  // namespace platform::http
