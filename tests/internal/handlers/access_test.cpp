// The request guard through the real binary: the host check against DNS
// rebinding and the optional password, with their replies byte for byte and
// their log lines.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/base64.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::HttpResponse;
using test_support::ServerProcess;
using test_support::TempDir;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Env = std::map<std::string, std::string>;

// Runs a server in its own temporary directory and sends it hand-written requests. The environment
// given to the constructor is what sets the two guards up, so a test that needs other settings
// needs another instance.
class Served {
 public:
  // Options reads dir_ while the members are still being initialised. That works because dir_ is
  // declared, and so constructed, before server_.
  explicit Served(const Env& env = {}) : server_({"--data-dir", "./data"}, Options(env)) {}

  bool ready() const { return server_.ready(); }
  int port() const { return server_.port(); }
  ServerProcess& process() { return server_; }
  TempDir& dir() { return dir_; }

  // Nothing is added on the caller's behalf except Content-Length and Connection, so a test that
  // leaves out Host really sends none. An empty body gets no Content-Length. When no reply comes,
  // the test is marked as failed and a default HttpResponse is returned, so callers can go on
  // reading fields without checking an optional.
  HttpResponse Send(const std::string& method, const std::string& target, const Fields& headers,
                    const std::string& body = "") {
    std::string request = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "Connection: close\r\n\r\n" + body;
    const auto reply = test_support::Exchange(server_.port(), request);
    EXPECT_TRUE(reply.has_value()) << request;
    return reply.value_or(HttpResponse{});
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

 private:
  test_support::RunOptions Options(const Env& env) {
    test_support::RunOptions options = test_support::InDir(dir_.path());
    options.env = env;
    return options;
  }

  TempDir dir_;  // before the server, which runs in it
  ServerProcess server_;
};

// The reply without its Date field, which differs from one reply to the next.
std::string WithoutDate(const std::string& raw) {
  // The match starts at the line break before the field, and the second search starts two
  // characters later, at the "D". From "A\r\nDate: x\r\nB" the cut runs from index 1 to the next
  // line break at index 10 and leaves "A\r\nB", so the neighbouring lines stay correctly
  // separated.
  const size_t start = raw.find("\r\nDate: ");
  if (start == std::string::npos) return raw;
  return raw.substr(0, start) + raw.substr(raw.find("\r\n", start + 2));
}

TEST(AccessTest, ABrowserRequestUnderAForeignNameIsRefused) {
  Served served;
  ASSERT_TRUE(served.ready()) << served.process().Stderr();
  const std::string port = std::to_string(served.port());
  const std::string evil = "evil.example:" + port;
  const Fields rebound = {{"Host", evil}, {"Origin", "http://" + evil}, {"Sec-Fetch-Site", "same-origin"}};

  const HttpResponse api = served.Send("GET", "/api/files", rebound);
  EXPECT_EQ(api.status, 403);
  EXPECT_EQ(api.Header("Content-Type"), "application/json");
  EXPECT_EQ(api.body, "{\"error\":\"host not allowed\"}\n");
  const HttpResponse put = served.Send("PUT", "/api/files/x", rebound, "{\"content\":\"owned\"}");
  EXPECT_EQ(put.status, 403);
  EXPECT_FALSE(std::filesystem::exists(served.dir().Join("data/x.md")));
  // A same-origin GET from a page on plain HTTP: neither Fetch Metadata nor Origin.
  const HttpResponse read = served.Send("GET", "/api/files", {{"Host", evil}, {"Accept-Language", ""}});
  EXPECT_EQ(read.status, 403);
  EXPECT_EQ(read.body, "{\"error\":\"host not allowed\"}\n");
  const HttpResponse page = served.Send("GET", "/", {{"Host", evil}, {"Sec-Fetch-Mode", "navigate"}});
  EXPECT_EQ(page.status, 403);
  EXPECT_EQ(page.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(page.body, "403 Forbidden\n");
  const std::string log = served.process().Stdout(true);
  EXPECT_NE(log.find("\x1b[33mWARN\x1b[0m["), std::string::npos) << log;
  EXPECT_NE(log.find("] Host not allowed: " + evil + " "), std::string::npos) << log;

  // The same request under this machine's own names is served.
  for (const std::string& host :
       std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port, "app.localhost"}) {
    const HttpResponse own = served.Send(
        "GET", "/api/files", {{"Host", host}, {"Origin", "http://" + host}, {"Sec-Fetch-Site", "same-origin"}});
    EXPECT_EQ(own.status, 200) << host;
    EXPECT_EQ(own.body, "{\"files\":null}\n") << host;
  }
  // Without a browser's marks a foreign name is served exactly as today.
  const HttpResponse script = served.Send("GET", "/api/files", {{"Host", evil}});
  const HttpResponse local = served.Send("GET", "/api/files", {{"Host", served.Host()}});
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(WithoutDate(script.raw), WithoutDate(local.raw));
}

TEST(AccessTest, AllowedHostsAdmitAName) {
  Served served(Env{{"INKROVE_ALLOWED_HOSTS", "other.example, notes.example.com"}});
  ASSERT_TRUE(served.ready()) << served.process().Stderr();
  const Fields browser = {{"Host", "notes.example.com"}, {"Sec-Fetch-Site", "same-origin"}};
  EXPECT_EQ(served.Send("GET", "/api/files", browser).status, 200);
  EXPECT_EQ(served.Send("GET", "/api/files", {{"Host", "evil.example"}, {"Sec-Fetch-Site", "same-origin"}}).status,
            403);
  EXPECT_EQ(served.process().Stdout(true).find("notes.example.com"), std::string::npos)
      << "an allowed name is not logged";
}

// HTTP Basic credentials are the user and password joined by a colon and encoded in Base64. The
// password starts after the first colon, so a user name passed here must not contain one.
std::string Basic(const std::string& user, const std::string& password) {
  return "Basic " + platform::EncodeBase64(user + ":" + password);
}

TEST(AccessTest, APasswordGuardsEveryRequest) {
  const std::string secret = "s3cret-pw";
  Served served(Env{{"INKROVE_PASSWORD", secret}});
  ASSERT_TRUE(served.ready()) << served.process().Stderr();
  const std::string host = served.Host();
  const std::string challenge = "Basic realm=\"inkrove\", charset=\"UTF-8\"";

  const HttpResponse api = served.Send("GET", "/api/files", {{"Host", host}});
  EXPECT_EQ(api.status, 401);
  EXPECT_EQ(api.Header("WWW-Authenticate"), challenge);
  EXPECT_EQ(api.Header("Content-Type"), "application/json");
  EXPECT_EQ(api.body, "{\"error\":\"authentication required\"}\n");
  const HttpResponse page = served.Send("GET", "/index.html", {{"Host", host}});
  EXPECT_EQ(page.status, 401);
  EXPECT_EQ(page.Header("WWW-Authenticate"), challenge);
  EXPECT_EQ(page.body, "401 Unauthorized\n");
  const HttpResponse redirect = served.Send("GET", "//api/files", {{"Host", host}});
  EXPECT_EQ(redirect.status, 401) << "not even a redirect without the password";
  const HttpResponse put = served.Send("PUT", "/api/files/x", {{"Host", host}}, "{\"content\":\"x\"}");
  EXPECT_EQ(put.status, 401);
  EXPECT_FALSE(std::filesystem::exists(served.dir().Join("data/x.md")));

  // Any user name goes with the password.
  for (const std::string user : {"", "me", "j\xc3\xb6rg"}) {
    const HttpResponse ok = served.Send("GET", "/api/files", {{"Host", host}, {"Authorization", Basic(user, secret)}});
    EXPECT_EQ(ok.status, 200) << user;
    EXPECT_EQ(ok.body, "{\"files\":null}\n");
  }

  // Malformed or wrong credentials: refused, and each next attempt waits
  // longer.
  const auto wrong = [&] {
    const auto started = std::chrono::steady_clock::now();
    const HttpResponse reply =
        served.Send("GET", "/api/files", {{"Host", host}, {"Authorization", Basic("me", "guess")}});
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.Header("WWW-Authenticate"), challenge);
    return std::chrono::steady_clock::now() - started;
  };
  EXPECT_EQ(served.Send("GET", "/api/files", {{"Host", host}, {"Authorization", "Basic !!"}}).status, 401);
  EXPECT_GE(wrong(), std::chrono::milliseconds(200));
  EXPECT_GE(wrong(), std::chrono::milliseconds(450));
  EXPECT_EQ(served.Send("GET", "/api/files", {{"Host", host}, {"Authorization", Basic("me", secret)}}).status, 200)
      << "the right password after the pause";

  const std::string out = served.process().Stdout(true);
  const std::string err = served.process().Stderr(true);
  EXPECT_NE(out.find("] Password required for every request (HTTP Basic authentication) "), std::string::npos) << out;
  EXPECT_NE(out.find("] Authentication failed for 127.0.0.1 "), std::string::npos) << out;
  EXPECT_EQ(out.find(secret), std::string::npos);
  EXPECT_EQ(err.find(secret), std::string::npos);
  EXPECT_EQ(out.find(platform::EncodeBase64("me:" + secret)), std::string::npos);
}

// The pause after wrong credentials holds up that request alone, also when
// one event loop serves every connection (a limit of 100 descriptors leaves
// one loop).
TEST(AccessTest, APausedAttemptDoesNotHoldUpOtherRequests) {
  TempDir dir;
  test_support::RunOptions options = test_support::InDir(dir.path());
  options.env = {{"INKROVE_PASSWORD", "right"}};
  options.descriptorSoftLimit = 100;
  options.descriptorHardLimit = 100;
  ServerProcess server({"--data-dir", "./data"}, options);
  ASSERT_TRUE(server.ready()) << server.Stderr();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  const std::string wrong =
      "GET /api/files HTTP/1.1\r\n" + host + "Authorization: " + Basic("", "wrong") + "\r\nConnection: close\r\n\r\n";
  // Three failures: the next attempt waits a second for its turn.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(test_support::Exchange(server.port(), wrong)->status, 401);
  std::atomic<bool> pausedDone{false};
  std::thread paused([&] {
    EXPECT_EQ(test_support::Exchange(server.port(), wrong)->status, 401);
    pausedDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto other =
      test_support::Exchange(server.port(), "GET /api/files HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->status, 401);
  EXPECT_FALSE(pausedDone) << "the other request waited for the paused one";
  paused.join();
}

// Guessing from an address never locks out the right password from it:
// every attempt is checked, and only failures wait for their answer. Six
// connections guess without pause; once they have failed often enough that
// each waits seconds for its answer, the right password is still answered.
TEST(AccessTest, GuessingDoesNotLockOutTheRightPassword) {
  Served served(Env{{"INKROVE_PASSWORD", "right"}});
  ASSERT_TRUE(served.ready()) << served.process().Stderr();
  const std::string host = "Host: " + served.Host() + "\r\n";
  const auto request = [&](const std::string& password) {
    return "GET /api/files HTTP/1.1\r\n" + host + "Authorization: " + Basic("", password) +
           "\r\nConnection: close\r\n\r\n";
  };
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> guessers;
  for (int t = 0; t < 6; ++t) {
    guessers.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        const auto reply = test_support::Exchange(served.port(), request("guess-" + std::to_string(t * 1000 + i)));
        if (!reply) return;  // the server was stopped
        EXPECT_EQ(reply->status, 401);
        ++answered;
      }
    });
  }
  // Until the failures so far put each next answer seconds away.
  for (int i = 0; i < 300 && served.process().Stdout(false).find("Authentication failed") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_GE(answered.load(), 3) << "the guessers got going";
  for (int i = 0; i < 3; ++i) {
    const auto right = test_support::Exchange(served.port(), request("right"));
    EXPECT_TRUE(right.has_value());
    EXPECT_EQ(right.value_or(HttpResponse{}).status, 200) << i;
    EXPECT_EQ(right.value_or(HttpResponse{}).body, "{\"files\":null}\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  stop = true;
  // The guessers' last attempts wait for answers many seconds away: ending
  // the server ends them.
  ::kill(served.process().pid(), SIGKILL);
  for (std::thread& guesser : guessers) guesser.join();
}

TEST(AccessTest, AUserAndAPasswordFile) {
  // The secret lives in a directory of its own, apart from the one the server works in.
  TempDir secrets;
  secrets.WriteFile("pw", "from-file\n");
  Served served(Env{{"INKROVE_PASSWORD_FILE", secrets.Join("pw")}, {"INKROVE_USER", "me"}});
  ASSERT_TRUE(served.ready()) << served.process().Stderr();
  // Sends one request with the given Authorization value and returns just the status, so the two
  // checks differ in the user name alone. With INKROVE_USER set, the right password under another
  // name is refused.
  const auto status = [&](const std::string& credentials) {
    return served.Send("GET", "/api/files", {{"Host", served.Host()}, {"Authorization", credentials}}).status;
  };
  EXPECT_EQ(status(Basic("me", "from-file")), 200);
  EXPECT_EQ(status(Basic("you", "from-file")), 401);
}

TEST(AccessTest, AnUnreadablePasswordFileEndsStartUp) {
  TempDir dir;
  test_support::RunOptions options = test_support::InDir(dir.path());
  options.env = {{"INKROVE_PASSWORD_FILE", dir.Join("missing")}};
  // Port 0 lets the system choose a free port, so an occupied port cannot be the reason for the
  // failed start. The missing data directory afterwards shows that the password file is read
  // before anything is created.
  const auto result = test_support::RunInkrove({"--data-dir", "./data", "--port", "0"}, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find(" Failed to start server: INKROVE_PASSWORD_FILE: open " + dir.Join("missing") +
                            ": no such file or directory\n"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Join("data"))) << "nothing is set up";
}

}  // namespace
