#include "tests/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/connect.h"
#include "tests/support/dir_entries.h"

extern char** environ;

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

struct Spawned {
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
};

// Whether process `pid` holds a socket listening on TCP `port` (IPv4 or
// IPv6), from /proc. A connect alone may reach another test's server that
// took the same free port first.
bool ListensOn(pid_t pid, int port) {
  std::set<std::string> sockets;
  // With the error code, a process that is already gone gives an empty range, and a descriptor
  // closed meanwhile gives an empty target that the prefix test skips.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // Keeps the inode between the brackets: "socket:[12345]" has 14 characters, so 14 - 9 = 5 are
    // taken from position 8, giving "12345".
    if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
  }
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      // The port after the colon is hexadecimal: 1F90 is 8080. The inode ties the listening socket
      // to this process.
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port && sockets.count(inode) != 0) return true;
    }
  }
  return false;
}

Spawned Spawn(const std::string& binary, const std::vector<std::string>& args, const RunOptions& options) {
  int out[2];
  int err[2];
  // Close-on-exec keeps the pipe ends out of other programs started meanwhile. The copies dup2
  // makes in the child don't carry the flag, so they survive execve.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};

  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Splits at the first '=', so a value may itself contain one.
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : options.env) env[key] = value;
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // These pointers refer into envStrings, which must not grow from here on. Everything that
  // allocates is done before fork, because the child of a threaded process may not safely
  // allocate.
  std::vector<char*> envp;
  for (auto& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    // A failed setup step shows up as exit status 127, not as a failed spawn. _exit avoids
    // flushing stdio buffers copied from the parent.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    // The hard limit is the switch: a soft limit given alone is ignored.
    if (options.descriptorHardLimit > 0) {
      const rlimit limit{options.descriptorSoftLimit, options.descriptorHardLimit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    }
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end open, reading would never reach end of file.
  close(out[1]);
  close(err[1]);
  return {pid, out[0], err[0]};
}

// Reads whatever is available on fd into text; returns false at end of file.
bool ReadAvailable(int fd, std::string& text) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text.append(buffer, static_cast<size_t>(n));
    return true;
  }
  // An interrupted read counts as still open. On a non-blocking pipe, having no data yet also
  // returns false, which is what ends the loops in Drain.
  return n < 0 && errno == EINTR;
}

}  // namespace

std::string BinaryPath() { return INKROVE_BINARY; }

ProcessResult RunProcess(const std::string& binary, const std::vector<std::string>& args, const RunOptions& options) {
  ProcessResult result;
  Spawned child = Spawn(binary, args, options);
  if (child.pid < 0) return result;
  const auto deadline = Clock::now() + options.timeout;
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    // poll skips an entry whose descriptor is negative, so a finished stream no longer wakes the
    // loop.
    pollfd fds[2] = {{outOpen ? child.outFd : -1, POLLIN, 0}, {errOpen ? child.errFd : -1, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill(child.pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    // POLLHUP can arrive without POLLIN once the writer is gone and the pipe is empty; the read
    // then sees end of file and ends the loop.
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) outOpen = ReadAvailable(child.outFd, result.out);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) errOpen = ReadAvailable(child.errFd, result.err);
  }
  close(child.outFd);
  close(child.errFd);
  int status = 0;
  waitpid(child.pid, &status, 0);
  // A child killed at the deadline has signal set to SIGKILL and keeps exitStatus at -1. Output
  // read before that stays in the result.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  // Reads back the port the kernel chose for port 0.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

ServerProcess::ServerProcess(const std::vector<std::string>& args, const RunOptions& options) {
  // The free port may be taken by another test's client or server before
  // the child binds it; such a start is retried on another port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A pid_ that is still set after a failed start means the child is alive but not listening in
    // time. That isn't retried; the destructor kills it.
    if (Start(args, options) || pid_ >= 0) return;
    // The reason for the exit is still in the pipe, so it must be drained before the search. After
    // any other error err_ is kept for the test to read.
    Drain();
    if (err_.find("address already in use") == std::string::npos) return;
    close(outFd_);
    close(errFd_);
    outFd_ = errFd_ = -1;
    out_.clear();
    err_.clear();
  }
}

bool ServerProcess::Start(const std::vector<std::string>& args, const RunOptions& options) {
  port_ = FreePort();
  std::vector<std::string> all = args;
  all.push_back("--port");
  all.push_back(std::to_string(port_));
  Spawned child = Spawn(BinaryPath(), all, options);
  pid_ = child.pid;
  outFd_ = child.outFd;
  errFd_ = child.errFd;
  if (pid_ < 0) return false;
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    const bool connected = Connect(port_).valid();
    if (connected && ListensOn(pid_, port_)) {
      ready_ = true;
      return true;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

ServerProcess::~ServerProcess() {
  // The check matters: kill with -1 would signal every process the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

void ServerProcess::Drain() {
  while (outFd_ >= 0 && ReadAvailable(outFd_, out_)) {
  }
  while (errFd_ >= 0 && ReadAvailable(errFd_, err_)) {
  }
}

std::string ServerProcess::Stdout(bool settle) {
  if (settle) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Empties both pipes, whichever stream was asked for.
  Drain();
  return out_;
}

std::string ServerProcess::Stderr(bool settle) {
  if (settle) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Drain();
  return err_;
}

int ServerProcess::OpenDescriptors() const { return CountEntries("/proc/" + std::to_string(pid_) + "/fd"); }

int ServerProcess::Threads() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "Threads:" followed by a tab and 12, stoi skips the tab and gives 12. With no such
    // process the loop never runs and the result is -1.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

}  // namespace test_support
