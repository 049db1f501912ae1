// Clients that never read their replies: a handler's writes wait for the
// socket instead of piling up in memory, so such clients pin no more than
// the kernel's socket buffers, and the server goes on serving others.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/platform/http/serving.h"
#include "tests/support/connect.h"
#include "tests/support/http_client.h"
#include "tests/support/wait.h"

namespace platform::http {
namespace {

constexpr int kClients = 16;
constexpr size_t kPiece = 64 * 1024;
constexpr size_t kPieces = 512;  // 32 MiB per reply

std::atomic<size_t> bytesWritten{0};

void Huge(ResponseWriter& w, Request& r) {
  if (r.path != "/huge") {
    (void)w.Write("small");
    return;
  }
  static const std::string piece(kPiece, 'h');
  for (size_t i = 0; i < kPieces && w.Write(piece).ok(); ++i) bytesWritten += kPiece;
}

// Resident memory of this process in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(BackpressureTest, ClientsThatNeverReadPinOnlySocketBuffers) {
  const int port = testing::Serve(Huge).port;
  ASSERT_NE(port, 0);
  ASSERT_TRUE(test_support::Exchange(port, "GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
  const long before = ResidentKiB();
  std::vector<UniqueFd> clients;
  const std::string request = "GET /huge HTTP/1.1\r\nHost: a\r\n\r\n";
  for (int i = 0; i < kClients; ++i) {
    UniqueFd client = test_support::Connect(port);
    ASSERT_TRUE(client);
    ASSERT_EQ(::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    clients.push_back(std::move(client));
  }
  // The handlers write until the sockets are full, then wait.
  size_t last = 0;
  test_support::WaitUntil(
      [&] {
        const size_t now = bytesWritten.load();
        return now > 0 && std::exchange(last, now) == now;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(100));
  const size_t written = bytesWritten.load();
  EXPECT_LT(written, kClients * kPieces * kPiece / 2) << "the replies went out although nobody read them";
  const long grown = ResidentKiB() - before;
  // Buffering the replies would take 512 MiB; waiting takes a little per
  // connection (a fiber stack's touched pages, the head).
  EXPECT_LT(grown, 24 * 1024) << "resident memory grew by " << grown << " KiB";
  // Meanwhile other clients are served.
  std::optional<test_support::HttpResponse> reply = test_support::Exchange(port, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "small");
}

}  // namespace
}  // namespace platform::http
