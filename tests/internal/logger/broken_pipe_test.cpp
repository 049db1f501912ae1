// The real binary with its standard output on a pipe whose reader has gone:
// the first log line written after that ends the process by SIGPIPE, also
// when a connection's thread writes it, unless the process was started with
// SIGPIPE ignored; then the line is reported on standard error and the
// server goes on. Sockets never raise the signal either way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads `fd` until `text` has come or the wait is over.
bool ReadUntil(int fd, const std::string& text, std::string& got) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd poll{fd, POLLIN, 0};
    if (::poll(&poll, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// The child's wait status once it has ended, or nothing while it runs.
std::optional<int> EndedWithin(pid_t pid, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

TEST(BrokenPipeTest, ALogLineToAGonePipeEndsTheProcessUnlessItIgnoresSigpipe) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default");
    test_support::TempDir dir;
    const int port = test_support::FreePort();
    int out[2];
    int err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const std::string binary = test_support::BinaryPath();
    const std::string portText = std::to_string(port);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);  // an ignored signal stays ignored across exec
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
      ::execl(binary.c_str(), binary.c_str(), "--data-dir", "./data", "--port", portText.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    std::string log;
    ASSERT_TRUE(ReadUntil(out[0], "Server starting on", log)) << log;
    for (int i = 0; i < 500 && !test_support::HttpConnection(port).connected(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // until it listens
    }
    ::close(out[0]);  // the reader goes

    // A failed read is logged, by the thread that serves the connection.
    const std::string missing = "GET /api/files/missing.md HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const auto reply = test_support::Exchange(port, missing);
    if (!ignored) {
      const std::optional<int> status = EndedWithin(pid, std::chrono::seconds(10));
      ASSERT_TRUE(status.has_value()) << "the process goes on";
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGPIPE) << *status;
      ::close(err[0]);
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 404);
    std::string errors;
    EXPECT_TRUE(ReadUntil(err[0], "Failed to write to log, ", errors)) << errors;
    EXPECT_NE(errors.find("broken pipe"), std::string::npos) << errors;
    const auto next = test_support::Exchange(port, missing);
    ASSERT_TRUE(next.has_value()) << "the server goes on";
    EXPECT_EQ(next->status, 404);
    EXPECT_FALSE(EndedWithin(pid, std::chrono::milliseconds(0)).has_value());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(err[0]);
  }
}

}  // namespace
