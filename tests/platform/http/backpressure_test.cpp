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
#include <vector>

#include "tests/platform/http/serving.h"
#include "tests/support/http_client.h"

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

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(BackpressureTest, ClientsThatNeverReadPinOnlySocketBuffers) {
  const int port = testing::Serve(Huge).port;
  ASSERT_NE(port, 0);
  ASSERT_TRUE(test_support::Exchange(port, "GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
  const long before = ResidentKiB();
  std::vector<int> clients;
  const std::string request = "GET /huge HTTP/1.1\r\nHost: a\r\n\r\n";
  for (int i = 0; i < kClients; ++i) {
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    clients.push_back(fd);
  }
  // The handlers write until the sockets are full, then wait.
  size_t last = 0;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = bytesWritten.load();
    if (now > 0 && now == last) break;
    last = now;
  }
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
  for (int fd : clients) ::close(fd);
}

}  // namespace
}  // namespace platform::http
