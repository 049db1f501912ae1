// The real binary under a low limit on open descriptors: it raises its soft
// limit to the hard one, and running out of descriptors only pauses
// accepting, with the back-off lines, until descriptors come back.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::HttpConnection;
using test_support::HttpResponse;
using test_support::ServerProcess;
using test_support::TempDir;

test_support::RunOptions WithDescriptorLimits(const TempDir& cwd, rlim_t soft, rlim_t hard) {
  test_support::RunOptions options = test_support::InDir(cwd.path());
  options.descriptorSoftLimit = soft;
  options.descriptorHardLimit = hard;
  return options;
}

// The "Max open files" line of /proc/<pid>/limits, e.g. "128 128".
std::string DescriptorLimits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::string soft, hard;
    std::istringstream(line.substr(14)) >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

std::string Request(std::string_view target, int port) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

TEST(DescriptorLimitTest, RaisesTheSoftLimitToTheHardOne) {
  TempDir cwd;
  ServerProcess server({}, WithDescriptorLimits(cwd, 64, 128));
  ASSERT_TRUE(server.ready());
  EXPECT_EQ(DescriptorLimits(server.pid()), "128 128");
}

// With a limit of 32, 60 clients connect and each sends a request: those the
// server could take are answered, the others wait in the listen queue while
// accepting fails. As the first clients leave, the rest are taken and
// answered, and a new client is served after that.
TEST(DescriptorLimitTest, ServingResumesAfterDescriptorsRunOut) {
  TempDir cwd;
  ServerProcess server({}, WithDescriptorLimits(cwd, 32, 32));
  ASSERT_TRUE(server.ready());
  // The redirect of an unclean path needs no descriptor of its own.
  const std::string request = Request("//files", server.port());
  std::vector<std::unique_ptr<HttpConnection>> clients;
  for (int i = 0; i < 60; ++i) {
    clients.push_back(std::make_unique<HttpConnection>(server.port()));
    ASSERT_TRUE(clients.back()->connected());
    ASSERT_TRUE(clients.back()->Send(request));
  }
  const std::string firstPause = "http: Accept error: accept tcp 127.0.0.1:" + std::to_string(server.port()) +
                                 ": accept4: too many open files; retrying in 5ms\n";
  for (int i = 0; i < 200 && server.Stderr(false).find(firstPause) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(server.Stderr(false).find(firstPause), std::string::npos) << server.Stderr(false);
  for (size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    std::optional<HttpResponse> reply = clients[i]->ReadResponse();
    ASSERT_TRUE(reply) << server.Stderr(false);
    EXPECT_EQ(reply->status, 301);
    clients[i].reset();
  }
  std::optional<HttpResponse> reply = test_support::Exchange(server.port(), Request("/api/files", server.port()));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "{\"files\":null}\n");
  // Every line the episode wrote is a back-off line.
  std::istringstream lines(server.Stderr());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.find(" http: Accept error: accept tcp 127.0.0.1:" + std::to_string(server.port()) +
                        ": accept4: too many open files; retrying in "),
              std::string::npos)
        << line;
  }
}

}  // namespace
