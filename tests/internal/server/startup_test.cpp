// Start-up through the real binary: the log lines and their bytes, the data
// directory, the failures and their exit status, and where it listens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ConnectsToLoopback;
using test_support::FreePort;
using test_support::HasIpv6Loopback;
using test_support::RunInkrove;
using test_support::ServerProcess;
using test_support::TempDir;

// A log line cut down to what the tests can predict. The defaulted comparison lets whole outputs
// be compared as vectors, which checks order and number of lines at once.
struct Line {
  std::string tag;
  std::string message;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << line.tag << " \"" << line.message << '"';
}

// Splits the levelled log output into lines, checking every byte of each but
// the clock's digits: colour, tag, reset, RFC 3339 time, the message filled
// to 44 characters, one space and LF.
std::vector<Line> LevelledLines(const std::string& out) {
  // Static, so that the pattern is compiled once. The last blank stands outside the third group,
  // so the group holds the message with its fill but without the separator.
  static const std::regex kLine(
      "\x1b\\[(\\d+)m([A-Z]{4})\x1b\\[0m\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(?:Z|[+-]\\d\\d:\\d\\d)\\] (.*) ");
  std::vector<Line> lines;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch match;
    // The whole line has to match, so stray bytes before the colour or after the separator fail
    // too. The submatches point into text and hold only until the next line is read.
    if (!std::regex_match(text, match, kLine)) {
      ADD_FAILURE() << "malformed line: " << text;
      continue;
    }
    std::string message = match[3];
    const std::string field = message;
    // For a field of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole string is erased.
    message.erase(message.find_last_not_of(' ') + 1);
    // "Starting inkrove server" has 23 characters and must come in a field of 44; a message longer
    // than 44 must come with no fill. Sizes are in bytes, so this holds for ASCII messages.
    if (field.size() != std::max<size_t>(44, message.size())) ADD_FAILURE() << "bad fill: \"" << field << '"';
    const std::string colour = match[1];
    // Red belongs to ERRO; every other tag is expected in the colour of INFO, so a WARN line would
    // be reported.
    if (colour != (match[2] == "ERRO" ? "31" : "36")) ADD_FAILURE() << "colour " << colour << " for " << match[2];
    lines.push_back({match[2], message});
  }
  // getline also returns a last line that has no LF, so its absence has to be looked for
  // separately.
  if (!out.empty() && out.back() != '\n') ADD_FAILURE() << "output does not end with LF";
  return lines;
}

// Checks one plain line "YYYY/MM/DD hh:mm:ss <message>\n".
void ExpectPlainLine(const std::string& err, const std::string& message) {
  static const std::regex kHeader("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ");
  // The header takes 20 characters: 10 for the date, 8 for the time and a blank after each. The
  // assertion leaves this function early, since substr(20) would throw on a shorter string.
  ASSERT_GE(err.size(), 20u) << err;
  EXPECT_TRUE(std::regex_match(err.substr(0, 20), kHeader)) << err;
  EXPECT_EQ(err.substr(20), message + "\n");
}

// Permission and set-id bits of what the path leads to, links followed. A path that cannot be read
// gives 0, which no test expects, so a missing directory fails the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// A listener on 127.0.0.1:port, so that the port is taken.
class PortHolder {
 public:
  PortHolder() {
    // Close-on-exec keeps the socket out of the started servers, so that this process alone holds
    // the port.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // sin_port stays 0, which lets the kernel pick a free port; getsockname then tells which one
    // it was.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 1), 0);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~PortHolder() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An inkrove process whose output goes to files; for listeners that the
// IPv4-only ServerProcess cannot wait for.
class Launched {
 public:
  Launched(const std::vector<std::string>& args, const TempDir& dir)
      : outPath_(dir.Join("out")), errPath_(dir.Join("err")) {
    const std::string binary = test_support::BinaryPath();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(126);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Launched() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits until the process accepts on the loopback address of `family`;
  // false when it ended first or took more than 20 seconds.
  bool WaitUntilListening(int family, int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ConnectsToLoopback(family, port)) return true;
      // WNOHANG makes this a look without waiting: it gives the pid only when the process has
      // ended, and collects it then.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // The number may be given to another process from now on, so the destructor must not
        // signal it.
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string Stdout() const { return ReadAll(outPath_); }
  std::string Stderr() const { return ReadAll(errPath_); }

 private:
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string outPath_;
  std::string errPath_;
  pid_t pid_ = -1;
};

// Gives each test its own directory and a known umask. Started servers inherit the umask, so the
// expected 0755 does not depend on the shell that runs the tests.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { oldUmask_ = umask(022); }
  void TearDown() override { umask(oldUmask_); }

  TempDir temp_;
  // Declared after temp_, because members are initialised in that order and this one reads
  // temp_.path().
  test_support::RunOptions inTemp_{.cwd = temp_.path(), .env = {}, .timeout = std::chrono::seconds(20)};

 private:
  mode_t oldUmask_ = 022;
};

// With no arguments the data directory is "data" below the working directory, and a normal start
// writes nothing to standard error.
TEST_F(StartupTest, LogsTwoLinesAndCreatesTheDataDirectory) {
  ServerProcess server({}, inTemp_);
  ASSERT_TRUE(server.ready()) << server.Stdout() << server.Stderr();
  const std::string port = std::to_string(server.port());
  EXPECT_EQ(LevelledLines(server.Stdout()),
            (std::vector<Line>{{"INFO", "Starting inkrove server"}, {"INFO", "Server starting on 127.0.0.1:" + port}}));
  EXPECT_EQ(server.Stderr(), "");
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Join("data")));
  EXPECT_EQ(ModeOf(temp_.Join("data")), 0755u);
  EXPECT_TRUE(std::filesystem::is_empty(temp_.Join("data")));
}

TEST_F(StartupTest, CreatesMissingParents) {
  ServerProcess server({"--data-dir", "a/b/docs"}, inTemp_);
  ASSERT_TRUE(server.ready()) << server.Stdout() << server.Stderr();
  // The parents get the same mode as the last directory.
  for (const char* dir : {"a", "a/b", "a/b/docs"}) EXPECT_EQ(ModeOf(temp_.Join(dir)), 0755u) << dir;
}

TEST_F(StartupTest, UsesAnExistingDataDirectoryUnchanged) {
  temp_.WriteFile("data/notes.md", "# Notes\n");
  temp_.WriteFile("data/.inkrove-0123456789abcdef.tmp", "a save that was cut short");
  temp_.MakeDir("data/sub");
  // A mode the server would not choose for a new directory, so a chmod at start-up would show.
  ASSERT_EQ(chmod(temp_.Join("data").c_str(), 0700), 0);
  // Taken after the set-up is done. A directory's time changes when an entry is added or removed,
  // so an equal time later shows that start-up did neither.
  const auto before = std::filesystem::last_write_time(temp_.Join("data"));

  ServerProcess server({"--data-dir", "./data/"}, inTemp_);
  ASSERT_TRUE(server.ready()) << server.Stdout() << server.Stderr();
  EXPECT_EQ(ModeOf(temp_.Join("data")), 0700u);
  EXPECT_EQ(std::filesystem::last_write_time(temp_.Join("data")), before);
  EXPECT_EQ(temp_.ReadFile("data/notes.md"), "# Notes\n");
  // A leftover that was only just written stays as well, although its name is that of a save's
  // hidden file.
  EXPECT_EQ(temp_.ReadFile("data/.inkrove-0123456789abcdef.tmp"), "a save that was cut short");
}

TEST_F(StartupTest, FailuresEndTheProcessWithTheirLines) {
  temp_.WriteFile("file", "not a directory");
  PortHolder taken;
  const std::string freePort = std::to_string(FreePort());
  const std::string busy = std::to_string(taken.port());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string storageError;  // empty: storage is set up and listening fails
    std::string listenError;
    std::string listenAddress;  // of the "Server starting on" line
  };
  const Case cases[] = {
      {"data directory names a file",
       {"--data-dir", "file", "--port", freePort},
       "mkdir file: not a directory",
       "",
       ""},
      {"data directory below a file",
       {"--data-dir", "./file/data", "--port", freePort},
       "mkdir ./file: not a directory",
       "",
       ""},
      {"empty data directory", {"--data-dir", "", "--port", freePort}, "mkdir : no such file or directory", "", ""},
      {"port in use",
       {"--port", busy},
       "",
       "listen tcp 127.0.0.1:" + busy + ": bind: address already in use",
       "127.0.0.1:" + busy},
      {"port too large", {"--port", "70000"}, "", "listen tcp: address 70000: invalid port", "127.0.0.1:70000"},
      {"negative port", {"--port=-1"}, "", "listen tcp: address -1: invalid port", "127.0.0.1:-1"},
      {"IPv6 host without brackets",
       {"--host", "::1", "--port", freePort},
       "",
       "listen tcp: address ::1:" + freePort + ": too many colons in address",
       "::1:" + freePort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = RunInkrove(c.args, inTemp_);
    EXPECT_EQ(result.exitStatus, 1);
    std::vector<Line> expected{{"INFO", "Starting inkrove server"}};
    if (!c.storageError.empty()) {
      expected.push_back({"ERRO", "Failed to initialize storage: " + c.storageError});
    } else {
      expected.push_back({"INFO", "Server starting on " + c.listenAddress});
    }
    EXPECT_EQ(LevelledLines(result.out), expected);
    ExpectPlainLine(result.err, "Failed to start server: " + (c.storageError.empty() ? c.listenError : c.storageError));
  }
  EXPECT_EQ(temp_.ReadFile("file"), "not a directory");
}

TEST_F(StartupTest, ListensWhereTheHostSays) {
  const bool ipv6 = HasIpv6Loopback();
  struct Case {
    const char* what;
    std::string host;
    bool needsIpv6;
    std::vector<int> reachableOn;  // loopback address families
  };
  const Case cases[] = {
      {"empty host: every local address", "", false,
       ipv6 ? std::vector<int>{AF_INET, AF_INET6} : std::vector<int>{AF_INET}},
      {"IPv6 loopback in brackets", "[::1]", true, {AF_INET6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsIpv6 && !ipv6) {
      std::cout << "skipped without IPv6: " << c.what << "\n";
      continue;
    }
    TempDir dir;
    const int port = FreePort();
    Launched server({"--host", c.host, "--port", std::to_string(port)}, dir);
    ASSERT_TRUE(server.WaitUntilListening(c.reachableOn.front(), port)) << server.Stdout() << server.Stderr();
    for (int family : c.reachableOn)
      EXPECT_TRUE(ConnectsToLoopback(family, port)) << (family == AF_INET6 ? "::1" : "127.0.0.1");
    if (c.host == "[::1]") {
      EXPECT_FALSE(ConnectsToLoopback(AF_INET, port)) << "IPv6 only";
    }
    EXPECT_EQ(LevelledLines(server.Stdout()),
              (std::vector<Line>{{"INFO", "Starting inkrove server"},
                                 {"INFO", "Server starting on " + c.host + ":" + std::to_string(port)}}));
    EXPECT_EQ(server.Stderr(), "");
  }
}

}  // namespace
