// Memory for clients that send most of a large request head and never end
// it, through the real binary: the heads in progress share one budget, so
// three hundred such connections cost a bounded amount, the connections
// holding the most are closed, the log says so, and a new client is served.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::HttpConnection;
using test_support::ServerProcess;

// A size from /proc/<pid>/status ("VmRSS:"), in bytes.
size_t StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoul(line.substr(field.size())) * 1024;
  }
  return 0;
}

TEST(PartialHeadsTest, ThreeHundredUnfinishedMebibyteHeadsStayWithinTheBudget) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < 400) {
    limit.rlim_cur = std::min<rlim_t>(400, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  test_support::TempDir cwd;
  ServerProcess server({}, test_support::InDir(cwd.path()));
  ASSERT_TRUE(server.ready());
  const std::string request = "GET //x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(test_support::Exchange(server.port(), request));
  const size_t before = StatusBytes(server.pid(), "VmRSS:");
  ASSERT_GT(before, 0u);

  // About a mebibyte of fields each, without the blank line that ends a head.
  std::string partial = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  while (partial.size() < (1u << 20) - 2000) partial += "X-Filler: " + std::string(990, 'f') + "\r\n";
  std::vector<std::unique_ptr<HttpConnection>> clients;
  for (int i = 0; i < 300; ++i) {
    clients.push_back(std::make_unique<HttpConnection>(server.port()));
    ASSERT_TRUE(clients.back()->connected()) << i;
    clients.back()->Send(partial);  // may fail once the server has closed it
  }
  // Until the server has read what each sent.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const size_t during = StatusBytes(server.pid(), "VmRSS:");
  EXPECT_LT(during - std::min(during, before), size_t{96} << 20)
      << "resident memory grew by " << (during - std::min(during, before)) / (1 << 20) << " MiB";
  int closed = 0;
  for (const auto& client : clients) closed += client->PeerClosed(0) ? 1 : 0;
  EXPECT_GT(closed, 150) << "the connections holding the most are closed";
  EXPECT_LT(closed, 300) << "as many as the budget holds go on";

  const auto reply = test_support::Exchange(server.port(), request);
  ASSERT_TRUE(reply.has_value()) << "a new client is served";
  EXPECT_EQ(reply->status, 301);
  const std::string log = server.Stderr(true);
  EXPECT_NE(log.find("http: request heads in progress passed their memory budget of 33554432 bytes; closed "),
            std::string::npos)
      << log;
  size_t lines = 0;
  for (size_t at = log.find("memory budget"); at != std::string::npos; at = log.find("memory budget", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << "once a minute\n" << log;
}

}  // namespace
