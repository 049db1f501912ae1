// RequestBody over a real socket pair: the bytes received with the head are
// read first, then the socket's; chunked bodies decode whole and a byte at a
// time; "100 Continue" goes out once, and not after the reply has begun.
#include "platform/http/request_body.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/base/unique_fd.h"

namespace platform::http {
namespace {

struct SocketPair {
  SocketPair() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    server = UniqueFd(ends[0]);
    client = UniqueFd(ends[1]);
  }
  UniqueFd server;
  UniqueFd client;
};

void Put(InputBuffer& input, std::string_view bytes) {
  if (bytes.empty()) return;
  const std::span<char> space = input.Space(bytes.size());
  std::memcpy(space.data(), bytes.data(), bytes.size());
  input.Commit(bytes.size());
}

HeadCheck Framed(BodyFraming framing, int64_t length = 0, bool expectContinue = false) {
  HeadCheck check;
  check.framing = framing;
  check.contentLength = length;
  check.expectContinue = expectContinue;
  return check;
}

// Reads the whole body `readSize` bytes at a time; "error: ..." on failure.
std::string ReadAll(RequestBody& body, size_t readSize) {
  std::string out;
  std::string buffer(readSize, '\0');
  while (true) {
    Result<size_t> got = body.Read(buffer);
    if (!got.ok()) return "error: " + got.error().message();
    if (*got == 0) return out;
    out.append(buffer.data(), *got);
  }
}

TEST(RequestBodyTest, ReadsBufferedBytesThenTheSocket) {
  struct Case {
    const char* description;
    BodyFraming framing;
    int64_t length;
    std::string buffered;  // received with the head
    std::string later;     // still on the socket
    std::string body;      // what the handler reads
    std::string leftOver;  // left in the input for the next request
  };
  const Case cases[] = {
      {"length, all buffered", BodyFraming::kLength, 5, "helloGET", "", "hello", "GET"},
      {"length, split", BodyFraming::kLength, 11, "hello", " world", "hello world", ""},
      {"length, none buffered", BodyFraming::kLength, 3, "", "abc", "abc", ""},
      {"chunked, all buffered", BodyFraming::kChunked, 0, "3\r\nabc\r\n0\r\n\r\nnext", "", "abc", "next"},
      {"chunked, split in a size line", BodyFraming::kChunked, 0, "1", "0\r\n" + std::string(16, 'x') + "\r\n0\r\n\r\n",
       std::string(16, 'x'), ""},
      {"length, peer closes early", BodyFraming::kLength, 10, "abc", "", "error: unexpected EOF", ""},
      {"chunked, malformed", BodyFraming::kChunked, 0, "zz\r\n", "", "error: malformed chunked encoding", ""},
  };
  for (const Case& c : cases) {
    for (const size_t readSize : {size_t{1}, size_t{4096}}) {
      SocketPair pair;
      InputBuffer input;
      Put(input, c.buffered);
      const HeadCheck check = Framed(c.framing, c.length);
      const bool replyStarted = false;
      RequestBody body(pair.server.get(), input, check, replyStarted);
      ASSERT_EQ(::write(pair.client.get(), c.later.data(), c.later.size()), static_cast<ssize_t>(c.later.size()));
      ::shutdown(pair.client.get(), SHUT_WR);
      EXPECT_EQ(ReadAll(body, readSize), c.body) << c.description << ", reads of " << readSize;
      if (c.body.rfind("error", 0) != 0) {
        EXPECT_TRUE(body.finished()) << c.description;
        EXPECT_EQ(input.view(), c.leftOver) << c.description;
      } else {
        EXPECT_TRUE(body.failed()) << c.description;
      }
    }
  }
}

TEST(RequestBodyTest, SendsContinueOnceAndOnlyBeforeTheReply) {
  for (const bool replyStarted : {false, true}) {
    SocketPair pair;
    InputBuffer input;
    const HeadCheck check = Framed(BodyFraming::kLength, 4, true);
    RequestBody body(pair.server.get(), input, check, replyStarted);
    EXPECT_TRUE(body.awaitingContinue());
    ASSERT_EQ(::write(pair.client.get(), "abcd", 4), 4);
    ::shutdown(pair.client.get(), SHUT_WR);
    EXPECT_EQ(ReadAll(body, 2), "abcd");
    EXPECT_FALSE(body.awaitingContinue());
    ::shutdown(pair.server.get(), SHUT_WR);
    char sent[64];
    const ssize_t got = ::read(pair.client.get(), sent, sizeof sent);
    EXPECT_EQ(std::string(sent, got > 0 ? got : 0), replyStarted ? "" : "HTTP/1.1 100 Continue\r\n\r\n");
  }
}

TEST(RequestBodyTest, DiscardsOnlyWhatEndsWithinTheLimit) {
  struct Case {
    const char* description;
    BodyFraming framing;
    int64_t length;
    std::string bytes;
    size_t limit;
    bool discarded;
  };
  const std::string chunked100 = "64\r\n" + std::string(100, 'c') + "\r\n0\r\n\r\n";
  const std::string chunked20000 = "4e20\r\n" + std::string(20000, 'c') + "\r\n0\r\n\r\n";
  const Case cases[] = {
      {"length within", BodyFraming::kLength, 100, std::string(100, 'a'), 100, true},
      {"length beyond: refused unread", BodyFraming::kLength, 101, std::string(101, 'a'), 100, false},
      {"chunked within", BodyFraming::kChunked, 0, chunked100, 100, true},
      {"chunked beyond: stops once past the limit", BodyFraming::kChunked, 0, chunked20000, 10000, false},
  };
  for (const Case& c : cases) {
    SocketPair pair;
    InputBuffer input;
    Put(input, c.bytes);
    const HeadCheck check = Framed(c.framing, c.length);
    const bool replyStarted = false;
    RequestBody body(pair.server.get(), input, check, replyStarted);
    EXPECT_EQ(body.Discard(c.limit), c.discarded) << c.description;
    EXPECT_EQ(body.finished(), c.discarded) << c.description;
  }
}

}  // namespace
}  // namespace platform::http
