#include "internal/server/file_handler.h"
#include "internal/server/server.h"
#include "platform/router/router.h"

namespace inkrove::server {

void Server::setupRoutes() {
  // Built once and kept for the life of the process.
  router = new platform::router::Router();
  router->PathPrefix("/api");
  router->HandlePrefix("/", FileHandler("frontend/build"));
}

}  // namespace inkrove::server
