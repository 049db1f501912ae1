// Start-up: the Server record and the steps that assemble and run it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/error.h"

namespace platform::http {
class Server;
}
namespace platform::router {
class Router;
}
namespace inkrove::logger {
class Logger;
}
namespace inkrove::storage {
class Storage;
}
namespace inkrove::handlers {
class Attachments;
class Handlers;
class RequestGuard;
}  // namespace inkrove::handlers

namespace inkrove::server {

// Filled once by StartServer; lives until the process ends.
struct Server {
  logger::Logger* logger = nullptr;
  storage::Storage* storage = nullptr;
  handlers::Handlers* handlers = nullptr;
  handlers::RequestGuard* guard = nullptr;       // the checks before the router; serve needs it
  handlers::Attachments* attachments = nullptr;  // none unless INKROVE_ATTACHMENTS=on
  platform::router::Router* router = nullptr;    // set by setupRoutes
  platform::http::Server* server = nullptr;      // set by serve
  std::string dataDir;
  int64_t port = 0;
  std::string host;

  // Creates the router and registers the five API routes under "/api" (and,
  // with attachments, theirs under "/api/attachments" and "/attachments"),
  // then the catch-all route to the frontend file handler over
  // "frontend/build".
  void setupRoutes();
  // Builds the HTTP server, listens on "host:port" and serves; returns only
  // with an error.
  platform::Status serve();
};

// Builds the main logger, reads the access settings from the environment
// (access_settings.h), builds the storage, the handlers, the request guard
// and the routes, logs the start-up lines and serves. Returns only with an
// error.
platform::Status StartServer(const std::string& dataDir, int64_t port, const std::string& host);

}  // namespace inkrove::server
