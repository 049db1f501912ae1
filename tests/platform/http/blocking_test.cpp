// Work handed to RunBlocking: off the event loop while a request is served
// there, in place anywhere else; either way done when it returns.
#include "platform/http/blocking.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/http/serving.h"
#include "tests/support/http_client.h"

namespace platform::http {
namespace {

std::string ThreadName(std::thread::id id) {
  std::ostringstream text;
  text << id;
  return text.str();
}

TEST(BlockingTest, RunsOffTheLoopDuringARequestAndInPlaceElsewhere) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran;
  RunBlocking([&] { ran = std::this_thread::get_id(); });
  EXPECT_EQ(ran, caller);
  EXPECT_EQ(Blocking([] { return 42; }), 42);

  const int port = testing::Serve([](ResponseWriter& w, Request&) {
                     const std::thread::id loop = std::this_thread::get_id();
                     const std::string worker = Blocking([] { return ThreadName(std::this_thread::get_id()); });
                     // Back on the loop's thread once the work is done.
                     (void)w.Write(worker != ThreadName(loop) && std::this_thread::get_id() == loop ? "off the loop"
                                                                                                    : "on the loop");
                   }).port;
  for (int i = 0; i < 20; ++i) {
    std::optional<test_support::HttpResponse> reply = test_support::Exchange(port, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "off the loop");
  }
}

// Work that throws fails its request as a handler that throws does, and the
// server goes on serving.
TEST(BlockingTest, WorkThatThrowsEndsOnlyItsRequest) {
  const testing::Serving serving = testing::Serve([](ResponseWriter& w, Request& r) {
    if (r.path == "/throw") RunBlocking([] { throw std::runtime_error("disk gone"); });
    (void)w.Write("served");
  });
  EXPECT_FALSE(test_support::Exchange(serving.port, "GET /throw HTTP/1.1\r\nHost: a\r\n\r\n"));
  std::optional<test_support::HttpResponse> reply =
      test_support::Exchange(serving.port, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "served");
  const std::vector<std::string> lines = serving.errors->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("disk gone"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace platform::http
