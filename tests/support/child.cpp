/*
 * Forks a child that runs a function and writes its text into a pipe, while the parent reads to
 * the end and then collects the exit status.
 */
#include "tests/support/child.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/fd_io.h"

namespace test_support {

unsigned NobodyId() {
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

ChildResult RunInChild(const std::function<std::string()>& body, const ChildOptions& options) {
  ChildResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  const unsigned nobody = NobodyId();
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  if (pid == 0) {
    close(out[0]);
    if (options.dropRoot && geteuid() == 0) {
      // The uid goes last, since without root the other two calls would be refused.
      if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(125);
    }
    (void)platform::WriteAll(out[1], body(), "pipe");
    _exit(0);
  }
  // While the parent held this end open, read would never report the end. Reading comes before
  // waitpid, as a child blocked on a full pipe could not exit.
  close(out[1]);
  char buffer[4096];
  while (true) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exited = WIFEXITED(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace test_support
