#include "internal/server/server.h"

#include "internal/logger/logger.h"

namespace inkrove::server {

platform::Status StartServer(const std::string& dataDir, int64_t port, const std::string& host) {
  static std::unique_ptr<logger::Logger> mainLogger = logger::NewLogger();
  mainLogger->Log(logger::Level::Info, "Starting inkrove server");
  (void)dataDir;
  mainLogger->Logf(logger::Level::Info, "Server starting on {}:{}", host, port);
  return platform::Error("serving is not built yet");
}

}  // namespace inkrove::server
