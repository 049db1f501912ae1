// Memory for large request heads, through the real binary. Clients that send
// most of a large head and never end it: the heads in progress share one
// budget, so three hundred such connections cost a bounded amount, the
// connections holding the most are closed, the log says so, and a new client
// is served. Complete heads of hundreds of thousands of fields: what they
// cost goes back to the system once their connections have closed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/unique_fd.h"
#include "tests/support/connect.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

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

TEST(HeadMemoryTest, ThreeHundredUnfinishedMebibyteHeadsStayWithinTheBudget) {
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

// A head of 340,000 empty fields (about a megabyte, within the limit).
std::string HeadOfManyFields() {
  std::string head = "GET /api/files/big.md HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < 340000; ++i) head += "a:\n";
  head += "\r\n";
  return head;
}

// A hundred clients that send `head` each, for a reply they never read, so
// that the server holds every request at once; returned once each reply has
// begun.
std::vector<platform::UniqueFd> HoldRequests(const ServerProcess& server, const std::string& head) {
  std::vector<platform::UniqueFd> clients;
  for (int i = 0; i < 100; ++i) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_TRUE(fd);
    const int small = 4096;  // a reply that stalls at once
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    EXPECT_TRUE(test_support::ConnectSocket(fd.get(), server.port()));
    EXPECT_EQ(::send(fd.get(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    clients.push_back(std::move(fd));
  }
  for (const platform::UniqueFd& fd : clients) {
    pollfd readable{fd.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&readable, 1, 20000), 1);
  }
  return clients;
}

// A server, run in `cwd`, with a document of 8 MiB to send.
std::unique_ptr<ServerProcess> ServeBigDocument(const test_support::TempDir& cwd) {
  cwd.WriteFile("data/big.md", std::string(8u << 20, 'a'));
  test_support::RunOptions options = test_support::InDir(cwd.path());
  options.env = {{"ASAN_OPTIONS", "quarantine_size_mb=0"}};
  return std::make_unique<ServerProcess>(std::vector<std::string>{"--data-dir", "./data"}, options);
}

// Heads of many fields, each for a reply that its client never reads; once
// the clients have gone, the memory is back. (Under AddressSanitizer, freed
// blocks wait in its quarantine before they go back: the server runs without
// one here.)
TEST(HeadMemoryTest, HeadsOfManyFieldsGiveTheirMemoryBack) {
  test_support::TempDir cwd;
  const std::unique_ptr<ServerProcess> started = ServeBigDocument(cwd);
  ServerProcess& server = *started;
  ASSERT_TRUE(server.ready()) << server.Stderr();
  const std::string list = "GET /api/files HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(test_support::Exchange(server.port(), list));
  const size_t before = StatusBytes(server.pid(), "VmRSS:");
  ASSERT_GT(before, 0u);

  const int descriptors = server.OpenDescriptors();
  std::vector<platform::UniqueFd> clients = HoldRequests(server, HeadOfManyFields());
  ASSERT_FALSE(::testing::Test::HasFailure());
  const size_t during = StatusBytes(server.pid(), "VmRSS:");
  clients.clear();
  ASSERT_TRUE(test_support::WaitUntil([&] { return server.OpenDescriptors() <= descriptors; }))
      << "the server ends the connections";
  const size_t after = StatusBytes(server.pid(), "VmRSS:");
  EXPECT_LT(after - std::min(after, before), size_t{48} << 20)
      << "resident memory stayed " << (after - std::min(after, before)) / (1 << 20) << " MiB above its start, after "
      << (during - std::min(during, before)) / (1 << 20) << " MiB while the requests were held";
}

// While they are held, the parsed form of those heads costs no more than
// their bytes: what the server holds for each request stays within twice
// the bytes of its head (the received bytes themselves, with room to spare
// for the rest of a connection), not the index of a field per three bytes.
TEST(HeadMemoryTest, HeldHeadsOfManyFieldsCostAboutTheirBytes) {
  test_support::TempDir cwd;
  const std::unique_ptr<ServerProcess> started = ServeBigDocument(cwd);
  ServerProcess& server = *started;
  ASSERT_TRUE(server.ready()) << server.Stderr();
  const std::string list = "GET /api/files HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(test_support::Exchange(server.port(), list));
  const size_t before = StatusBytes(server.pid(), "VmRSS:");
  ASSERT_GT(before, 0u);

  const std::string head = HeadOfManyFields();
  const std::vector<platform::UniqueFd> clients = HoldRequests(server, head);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const size_t during = StatusBytes(server.pid(), "VmRSS:");
  const size_t held = 100 * head.size();
  EXPECT_LT(during - std::min(during, before), 2 * held)
      << "resident memory grew by " << (during - std::min(during, before)) / (1 << 20) << " MiB for "
      << held / (1 << 20) << " MiB of heads";
}

}  // namespace
