// Thousands of idle keep-alive connections to the real binary: they cost no
// thread, and a new client is served meanwhile.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::HttpConnection;
using test_support::ServerProcess;

constexpr int kIdle = 5000;

// Raises this process's soft descriptor limit to `want`; false when the
// hard limit does not allow it.
bool AllowDescriptors(rlim_t want) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= want) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < want) return false;
  limit.rlim_cur = want;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST(IdleConnectionsTest, FiveThousandIdleConnectionsAddNoThread) {
  if (!AllowDescriptors(kIdle + 200)) GTEST_SKIP() << "the hard descriptor limit is below " << kIdle + 200;
  test_support::TempDir cwd;
  ServerProcess server({}, test_support::InDir(cwd.path()));
  ASSERT_TRUE(server.ready());
  const std::string request = "GET //x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
  // One request first, so that whatever serving starts lazily has started.
  ASSERT_TRUE(test_support::Exchange(server.port(), request));
  const int threads = server.Threads();
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(server.port()));
    ASSERT_TRUE(idle.back()->connected()) << "connection " << i;
    ASSERT_TRUE(idle.back()->Send(request));
  }
  // Each has been answered and stays open.
  for (int i = 0; i < kIdle; ++i) {
    std::optional<test_support::HttpResponse> reply = idle[i]->ReadResponse();
    ASSERT_TRUE(reply) << "connection " << i;
    ASSERT_EQ(reply->status, 301);
  }
  EXPECT_EQ(server.Threads(), threads);
  EXPECT_GE(server.OpenDescriptors(), kIdle);
  std::optional<test_support::HttpResponse> reply = test_support::Exchange(server.port(), request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 301);
  // The idle ones are still usable.
  ASSERT_TRUE(idle.front()->Send(request));
  ASSERT_TRUE(idle.front()->ReadResponse());
}

}  // namespace
