#include "internal/logger/logger.h"
#include "internal/server/server.h"

int main() {
  const auto status = inkrove::server::StartServer("./data", 8080, "127.0.0.1");
  if (!status.ok()) inkrove::logger::Plain().Fatalf("Failed to start server: {}", status.error().message());
  return 0;
}
