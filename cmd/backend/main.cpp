#include <unistd.h>

#include <string>
#include <vector>

#include "cmd/backend/root_command.h"
#include "platform/cli/writer.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  platform::cli::FdWriter out(STDOUT_FILENO);
  platform::cli::FdWriter err(STDERR_FILENO);
  const platform::cli::Outcome outcome = inkrove::cmd::rootCmd.Execute(args, {out, err});
  if (outcome.kind == platform::cli::Outcome::Kind::ArgumentError) out.Write(outcome.error->message() + "\n");
  return outcome.ExitStatus();
}
