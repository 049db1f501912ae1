#include "platform/http/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/http/server.h"
#include "tests/platform/http/serving.h"
#include "tests/support/connect.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

namespace platform::http {
namespace {

TEST(ListenerTest, RefusesAddressesItCannotUse) {
  struct Case {
    const char* address;
    const char* error;
  };
  // The message quotes the port alone when the port is what is wrong, and the address as given
  // when its shape is: 70000 lies above the largest port, 65535, while the 20-digit port does not
  // even fit in 64 bits.
  const Case cases[] = {
      {"::1:8080", "listen tcp: address ::1:8080: too many colons in address"},
      {"127.0.0.1:70000", "listen tcp: address 70000: invalid port"},
      {"127.0.0.1:-1", "listen tcp: address -1: invalid port"},
      {":99999999999999999999", "listen tcp: address 99999999999999999999: invalid port"},
      {"127.0.0.1", "listen tcp: address 127.0.0.1: missing port in address"},
      {"[::1]", "listen tcp: address [::1]: missing port in address"},
      {"[::1:80", "listen tcp: address [::1:80: missing ']' in address"},
      {"[::1]:80:80", "listen tcp: address [::1]:80:80: too many colons in address"},
      {"[::1]x:80", "listen tcp: address [::1]x:80: missing port in address"},
      {"a]:80", "listen tcp: address a]:80: unexpected ']' in address"},
      {"a[b:80", "listen tcp: address a[b:80: unexpected '[' in address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Result<Listener> listener = Listen(c.address);
    ASSERT_FALSE(listener.ok());
    EXPECT_EQ(listener.error().message(), c.error);
  }
}

TEST(ListenerTest, ReportsAnAddressInUse) {
  // Port 0 lets the kernel pick a free port; `first` keeps it taken until the test ends, so the
  // server below cannot bind it and ListenAndServe returns instead of serving.
  Result<Listener> first = Listen("127.0.0.1:0");
  ASSERT_TRUE(first.ok());
  const std::string address = "127.0.0.1:" + std::to_string(first->port);
  Server server({.address = address, .handler = [](ResponseWriter&, Request&) {}, .errorLog = {}});
  const Status status = server.ListenAndServe();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "listen tcp " + address + ": bind: address already in use");
}

TEST(ListenerTest, ListensWhereAsked) {
  struct Case {
    const char* address;
    const char* boundHost;  // the bound address without its port
    bool v4;
    bool v6;
  };
  const Case cases[] = {
      {"127.0.0.1:0", "127.0.0.1", true, false},
      {"localhost:0", "127.0.0.1", true, false},
      {"[::1]:0", "[::1]", false, true},
      {":0", "[::]", true, true},  // every address, IPv4 through the IPv6 socket
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Result<Listener> listener = Listen(c.address);
    ASSERT_TRUE(listener.ok()) << listener.error().message();
    // The kernel chose the port, so the expected address is put together from the one the listener
    // reports.
    EXPECT_EQ(listener->address, std::string(c.boundHost) + ":" + std::to_string(listener->port));
    EXPECT_EQ(test_support::ConnectsToLoopback(AF_INET, listener->port), c.v4);
    EXPECT_EQ(test_support::ConnectsToLoopback(AF_INET6, listener->port), c.v6);
  }
}

TEST(ListenerTest, WritesRetryDelays) {
  // The pause doubles from 5ms with each failure in a row up to a ceiling of 1s: the eighth gives
  // 640ms, and the ninth 1s where doubling would give 1280ms.
  const char* expected[] = {"5ms", "10ms", "20ms", "40ms", "80ms", "160ms", "320ms", "640ms", "1s", "1s"};
  for (int failures = 1; failures <= 10; ++failures) {
    EXPECT_EQ(FormatDelay(AcceptRetryDelay(failures)), expected[failures - 1]) << failures;
  }
}

// With no descriptor left, accepting fails; the server logs, waits, retries
// with a growing pause, and takes the connection once descriptors are back.
TEST(ListenerTest, RetriesAcceptWhenOutOfDescriptors) {
  const testing::Serving serving = testing::Serve([](ResponseWriter& w, Request&) { (void)w.Write("ok"); });
  ASSERT_NE(serving.port, 0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // made while descriptors remain
  ASSERT_GE(client, 0);

  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit lowered = saved;
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  lowered.rlim_cur = static_cast<rlim_t>(probe) + 64;
  ::close(probe);
  ::setrlimit(RLIMIT_NOFILE, &lowered);
  std::vector<int> fillers;
  for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    fillers.push_back(fd);
  }
  const bool connected = test_support::ConnectSocket(client, serving.port);
  test_support::WaitUntil([&] { return serving.errors->Lines().size() >= 3; }, std::chrono::seconds(5),
                          std::chrono::milliseconds(5));
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(connected);

  const std::string request = "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
  ::close(client);
  EXPECT_TRUE(reply.ends_with("\r\n\r\nok")) << reply;
  const std::vector<std::string> lines = serving.errors->Lines();
  ASSERT_GE(lines.size(), 3u);
  const std::string prefix = "http: Accept error: accept tcp 127.0.0.1:" + std::to_string(serving.port) +
                             ": accept4: too many open files; retrying in ";
  EXPECT_EQ(lines[0], prefix + "5ms");
  EXPECT_EQ(lines[1], prefix + "10ms");
  EXPECT_EQ(lines[2], prefix + "20ms");
}

}  // namespace
}  // namespace platform::http
