#include <malloc.h>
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

// Blocks of a mebibyte or more (the field list of a head with hundreds of
// thousands of fields, the text of a long document) are mapped from the
// system and unmapped when freed. The C library otherwise raises this
// threshold whenever such a block is freed, after which blocks of that size
// come from its heaps and stay resident once freed: a burst of large
// requests would leave hundreds of megabytes behind after its connections
// have closed. Smaller blocks (a reply's buffers of a few hundred KiB) stay
// in the heaps, where using them again costs no system call.
void ReturnLargeBlocksToTheSystem() { (void)::mallopt(M_MMAP_THRESHOLD, 1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  ReturnLargeBlocksToTheSystem();
  RaiseDescriptorLimit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  platform::cli::FdWriter out(STDOUT_FILENO);
  platform::cli::FdWriter err(STDERR_FILENO);
  const platform::cli::Outcome outcome = inkrove::cmd::rootCmd.Execute(args, {out, err});
  if (outcome.kind == platform::cli::Outcome::Kind::ArgumentError) out.Write(outcome.error->message() + "\n");
  return outcome.ExitStatus();
}
