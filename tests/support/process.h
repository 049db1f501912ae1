// Running the real inkrove binary from tests.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// The inkrove binary built with these tests.
std::string BinaryPath();

struct RunOptions {
  std::string cwd;                         // empty: the test's own
  std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
  std::chrono::seconds timeout{20};        // killed with SIGKILL after this
  // When set, the process starts with these soft and hard limits on open
  // descriptors (RLIMIT_NOFILE), set in the child before it runs the binary.
  rlim_t descriptorSoftLimit = 0;
  rlim_t descriptorHardLimit = 0;
};

// Options that run a process in the directory `cwd`.
inline RunOptions InDir(const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return options;
}

struct ProcessResult {
  int exitStatus = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `binary` with `args` to completion and collects both streams.
ProcessResult RunProcess(const std::string& binary, const std::vector<std::string>& args,
                         const RunOptions& options = {});

// Runs the inkrove binary.
inline ProcessResult RunInkrove(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return RunProcess(BinaryPath(), args, options);
}

// A loopback TCP port that was free a moment ago.
int FreePort();

// An inkrove process serving on 127.0.0.1:port(), started in `cwd` with
// "--port <free port>" added to `args`, killed when destroyed.
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& args = {}, const RunOptions& options = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // False when the process did not start listening in time.
  bool ready() const { return ready_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Everything written to each stream so far (waits briefly for late lines
  // when `settle` is set).
  std::string Stdout(bool settle = true);
  std::string Stderr(bool settle = true);

  // Number of open descriptors and threads of the process (from /proc).
  int OpenDescriptors() const;
  int Threads() const;

 private:
  // One start on a fresh free port; true once it accepts connections.
  bool Start(const std::vector<std::string>& args, const RunOptions& options);
  void Drain();

  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
};

}  // namespace test_support
