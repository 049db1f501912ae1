#include "internal/server/server.h"

#include <fmt/format.h>

#include <ctime>
#include <utility>

#include "internal/handlers/access_settings.h"
#include "internal/handlers/attachment_settings.h"
#include "internal/handlers/attachments.h"
#include "internal/handlers/handlers.h"
#include "internal/handlers/request_guard.h"
#include "internal/logger/logger.h"
#include "internal/storage/attachment_store.h"
#include "internal/storage/file_storage.h"
#include "internal/storage/temp_files.h"
#include "platform/http/server.h"
#include "platform/router/router.h"

namespace inkrove::server {

platform::Status Server::serve() {
  // An IPv6 host is expected with its brackets already: none are added.
  std::string address = fmt::format("{}:{}", host, port);
  // The inner handler reads `router` through `this` at each request, so setupRoutes must have run
  // before and the record must outlive the server.
  server = new platform::http::Server({
      .address = std::move(address),
      .handler = guard->Wrap(
          [this](platform::http::ResponseWriter& w, platform::http::Request& r) { router->ServeHTTP(w, r); }),
      .errorLog = [](std::string_view message) { logger::Plain().Print(message); },
  });
  return server->ListenAndServe();
}

platform::Status StartServer(const std::string& dataDir, int64_t port, const std::string& host) {
  // Everything built here is referenced by the threads that serve requests
  // and is kept until the process ends; nothing is ever released.
  logger::Logger& mainLogger = *logger::NewLogger().release();
  mainLogger.Log(logger::Level::Info, "Starting inkrove server");

  platform::Result<handlers::AccessSettings> access = handlers::ReadAccessSettings();
  if (!access.ok()) {
    mainLogger.Errorf("Failed to read access settings: {}", access.error().message());
    return access.error();
  }

  platform::Result<handlers::AttachmentSettings> attachments = handlers::ReadAttachmentSettings();
  if (!attachments.ok()) {
    mainLogger.Errorf("Failed to read attachment settings: {}", attachments.error().message());
    return attachments.error();
  }

  platform::Result<std::unique_ptr<storage::FileStorage>> storage = storage::NewFileStorage(dataDir);
  if (!storage.ok()) {
    mainLogger.Errorf("Failed to initialize storage: {}", storage.error().message());
    return storage.error();
  }
  storage::Storage& fileStorage = *storage->release();
  handlers::Handlers& handlerSet = *handlers::NewHandlers(mainLogger, fileStorage).release();

  Server& record = *new Server();
  record.logger = &mainLogger;
  record.storage = &fileStorage;
  record.handlers = &handlerSet;
  record.guard = new handlers::RequestGuard(mainLogger, handlers::NewHostPolicy(host, access->allowedHosts), *access);
  record.dataDir = dataDir;
  if (attachments->enabled) {
    const auto& store = *new storage::AttachmentStore(dataDir, mainLogger);
    // What an upload killed on a file system without unnamed files left.
    (void)storage::RemoveStaleTempFiles(store.dir(), std::time(nullptr));
    record.attachments = new handlers::Attachments(mainLogger, store, attachments->maxBytes);
    record.guard->AnswerAttachmentsAsApi();
    mainLogger.Logf(logger::Level::Info, "Attachments kept in {} (largest upload {} bytes)", store.dir(),
                    attachments->maxBytes);
  }
  record.port = port;
  record.host = host;
  record.setupRoutes();
  if (record.guard->requiresPassword()) {
    mainLogger.Log(logger::Level::Info, "Password required for every request (HTTP Basic authentication)");
  }
  mainLogger.Logf(logger::Level::Info, "Server starting on {}:{}", host, port);
  return record.serve();
}

}  // namespace inkrove::server
