/*
 * Binds three command-line flags to namespace-level variables and starts the server from them:
 * parsing fills the variables, then the run action hands them to StartServer.
 */
#include "cmd/backend/root_command.h"

#include "internal/logger/logger.h"
#include "internal/server/server.h"

namespace inkrove::cmd {

std::string dataDir;
int64_t port = 0;
std::string host;

platform::cli::Command NewRootCommand(platform::cli::Command::RunAction run) {
  platform::cli::Command command;
  command.use = "inkrove";
  command.shortDescription = "inkrove is a WYSIWYG editor for Markdown";
  command.longDescription = "inkrove is a WYSIWYG editor for Markdown with a server backend and a React frontend";
  command.run = std::move(run);
  platform::cli::FlagSet& flags = command.PersistentFlags();
  flags.TextVar(&dataDir, "data-dir", "./data", "Storage path for markdown files");
  flags.NumberVar(&port, "port", 8080, "Server port");
  flags.TextVar(&host, "host", "127.0.0.1", "Bind address");
  return command;
}

void RunServer(platform::cli::Command& /*command*/, std::span<const std::string> /*args*/) {
  const platform::Status status = server::StartServer(dataDir, port, host);
  if (!status.ok()) logger::Plain().Fatalf("Failed to start server: {}", status.error().message());
}

// Must stay below the three variables: within one source file, dynamic initialisation follows the
// order of definition, and building this command binds the flags to those strings and gives them
// their defaults.
platform::cli::Command rootCmd = NewRootCommand(RunServer);

}  // namespace inkrove::cmd
