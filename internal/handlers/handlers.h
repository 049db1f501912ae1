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
#include <span>
#include <string_view>

#include "internal/logger/logger.h"
#include "internal/storage/storage.h"
#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace platform::json {
struct StringField;
}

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

  // The steps the writing handlers share; `verb` names the handler in its
  // log lines ("Failed to <verb> file: ...").
  // Answers 403 and returns true when the request is marked cross-origin.
  bool refusedAsCrossOrigin(platform::http::ResponseWriter& w, const platform::http::Request& r, std::string_view verb);
  // Decodes the body into `fields`; answers 400 and returns false when it is
  // not a valid request.
  bool decodeBody(platform::http::ResponseWriter& w, platform::http::Request& r,
                  std::span<const platform::json::StringField> fields);
  // Writes the file and answers with `saved`, or with the storage's error.
  void saveFile(platform::http::ResponseWriter& w, std::string_view verb, std::string_view filename,
                std::string_view content, std::string_view saved);
  // Answers a save's outcome `written`: with `saved` when it succeeded, or
  // logged and with a 500 carrying its error.
  void answerSave(platform::http::ResponseWriter& w, std::string_view verb, const platform::Status& written,
                  std::string_view saved);
};

// The record for the process: built once at start-up and kept until the
// process ends.
inline std::unique_ptr<Handlers> NewHandlers(logger::Logger& logger, storage::Storage& storage) {
  return std::make_unique<Handlers>(logger, storage);
}

}  // namespace inkrove::handlers
