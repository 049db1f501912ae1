// The root command `inkrove` and the configuration its flags write.
//
//   inkrove [--data-dir DIR] [--port N] [--host ADDR]
//
// The run action starts the server with the three values and does not
// return unless start-up fails, which ends the process with a fatal line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cli/command.h"

namespace inkrove::cmd {

// Written by the flag parser before the run action starts, read only after.
extern std::string dataDir;  // --data-dir, default "./data"
extern int64_t port;         // --port, default 8080
extern std::string host;     // --host, default "127.0.0.1"

// A root command with its descriptions, the three flags bound to the
// variables above (which get their defaults), and `run` as its run action.
platform::cli::Command NewRootCommand(platform::cli::Command::RunAction run);

// Calls StartServer(dataDir, port, host); on an error, writes
// "Failed to start server: <error>" as a fatal line and exits with status 1.
void RunServer(platform::cli::Command& command, std::span<const std::string> args);

// The process's root command, built with RunServer.
extern platform::cli::Command rootCmd;

}  // namespace inkrove::cmd
