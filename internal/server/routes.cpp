#include "internal/handlers/attachments.h"
#include "internal/handlers/handlers.h"
#include "internal/logger/logger.h"
#include "internal/server/server.h"
#include "platform/fileserver/file_handler.h"
#include "platform/router/router.h"

namespace inkrove::server {

void Server::setupRoutes() {
  // Built once and kept for the life of the process.
  router = new platform::router::Router();
  // "/api" comes first, so the API routes see a request before the catch-all;
  // what none of them takes, whatever the method, falls through to "/".
  platform::router::Router& apiRouter = router->PathPrefix("/api");
  apiRouter.Handle("/files", "GET", handlers->ListFiles());
  apiRouter.Handle("/files", "POST", handlers->CreateFile());
  apiRouter.Handle("/files/{filename}", "GET", handlers->GetFile());
  apiRouter.Handle("/files/{filename}", "PUT", handlers->UpdateFile());
  apiRouter.Handle("/files/{filename}", "DELETE", handlers->DeleteFile());
  if (attachments != nullptr) {
    apiRouter.Handle("/attachments", "GET", attachments->List());
    apiRouter.Handle("/attachments/{name}", "PUT", attachments->Upload());
    apiRouter.Handle("/attachments/{name}", "DELETE", attachments->Delete());
    const platform::http::Handler serve = attachments->Serve(dataDir);
    router->Handle("/attachments/{name}", "GET", serve);
    router->Handle("/attachments/{name}", "HEAD", serve);
  }
  // The frontend file handler's diagnostics are the HTTP server's own, so
  // they go to the plain logger.
  router->HandlePrefix("/", platform::fileserver::FileHandler(
                                "frontend/build", [](std::string_view line) { logger::Plain().Print(line); }));
}

}  // namespace inkrove::server
