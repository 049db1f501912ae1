// The file API: the handlers behind "/api/files" and "/api/files/{filename}".
//
// Each handler checks the request, hands it to the Storage and answers with
// status and one JSON object (Content-Type "application/json"):
//
//   GET    /api/files             {"files":["a.md","b.md"]} or {"files":null}
//   POST   /api/files             {"filename":"notes","content":"# Hi"}
//                                   -> {"message":"file created successfully"}
//   GET    /api/files/{filename}  {"content":"# Hi","filename":"notes.md"}
//   PUT    /api/files/{filename}  {"content":"# Hi"}
//                                   -> {"message":"file updated successfully"}
//   DELETE /api/files/{filename}  {"message":"file deleted successfully"}
//
// Failures are logged through the main logger ("Failed to read file: ...")
// and answered with {"error":"<text>"}: 400 for a body that is not a valid
// request or a missing filename, 404 for a failed read or delete, 500 for a
// failed list or write. POST, PUT and DELETE that a browser marks as coming
// from another origin are refused with 403 before the body is read (see
// cross_origin.h).
#pragma once

#include <memory>
#include <string_view>

#include "internal/logger/logger.h"
#include "internal/storage/storage.h"
#include "platform/http/handler.h"

namespace inkrove::handlers {

// The record shared by every request; set once and never changed.
class Handlers {
 public:
  Handlers(logger::Logger& logger, storage::Storage& storage) : logger(logger), storage(storage) {}

  logger::Logger& logger;
  storage::Storage& storage;

  // Each returns a request handler bound to this record, which must outlive
  // it. The path variable "filename" comes from the router.
  platform::http::Handler ListFiles();
  platform::http::Handler CreateFile();
  platform::http::Handler GetFile();
  platform::http::Handler UpdateFile();
  platform::http::Handler DeleteFile();

  // Writes {"error":message} with `status`.
  void writeError(platform::http::ResponseWriter& w, int status, std::string_view message);

 private:
  void listFiles(platform::http::ResponseWriter& w, platform::http::Request& r);
  void createFile(platform::http::ResponseWriter& w, platform::http::Request& r);
  void getFile(platform::http::ResponseWriter& w, platform::http::Request& r);
  void updateFile(platform::http::ResponseWriter& w, platform::http::Request& r);
  void deleteFile(platform::http::ResponseWriter& w, platform::http::Request& r);
};

// The record for the process: built once at start-up and kept until the
// process ends.
inline std::unique_ptr<Handlers> NewHandlers(logger::Logger& logger, storage::Storage& storage) {
  return std::make_unique<Handlers>(logger, storage);
}

}  // namespace inkrove::handlers
