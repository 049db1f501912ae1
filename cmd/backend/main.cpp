#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmd/backend/root_command.h"
#include "platform/cli/writer.h"

namespace {

// Every connection takes a descriptor; a desktop's default soft limit of
// 1024 would cap the server far below what the hard limit allows. Servers
// commonly raise the soft limit to the hard one at start-up.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  RaiseDescriptorLimit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  platform::cli::FdWriter out(STDOUT_FILENO);
  platform::cli::FdWriter err(STDERR_FILENO);
  const platform::cli::Outcome outcome = inkrove::cmd::rootCmd.Execute(args, {out, err});
  if (outcome.kind == platform::cli::Outcome::Kind::ArgumentError) out.Write(outcome.error->message() + "\n");
  return outcome.ExitStatus();
}
