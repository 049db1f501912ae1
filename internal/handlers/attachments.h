// The attachment routes, taken only with INKROVE_ATTACHMENTS=on
// (attachment_settings.h):
//
//   PUT    /api/attachments/{name}  the raw body is the file
//                                     -> {"message":"attachment saved","name":"<name>"}
//   GET    /api/attachments         {"attachments":[{"name":"a.png","size":5120}]}
//   DELETE /api/attachments/{name}  {"message":"attachment deleted","name":"<name>"}
//   GET    /attachments/{name}      the file, as the static files are served
//   (and HEAD)                      (ranges, conditional requests), with
//                                   X-Content-Type-Options: nosniff,
//                                   Content-Security-Policy: sandbox and, for a
//                                   name made of a content hash,
//                                   Cache-Control: private, max-age=31536000, immutable
//
// An upload is streamed to disk as it arrives, with Content-Length or
// chunked, and put in place atomically and durably once whole. It is refused
// with 400 and a JSON error naming the reason for a name that is not an
// attachment name (attachment_names.h) and for content whose first bytes are
// not of the name's type (attachment_magic.h); with 413
// {"error":"attachment too large: ..."} when it exceeds the limit, at once
// when Content-Length says so, otherwise as soon as the bytes do. Nothing is
// left on disk by a refused or interrupted upload. PUT and DELETE marked as
// cross-origin answer 403 as the file API's do (cross_origin.h). Failures
// are logged as "Failed to <verb> attachment: ..." at error level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/logger/logger.h"
#include "internal/storage/attachment_store.h"
#include "platform/http/handler.h"

namespace inkrove::handlers {

class Attachments {
 public:
  // `logger` and `store` must outlive the handlers.
  Attachments(logger::Logger& logger, const storage::AttachmentStore& store, uint64_t maxBytes);

  platform::http::Handler List();
  platform::http::Handler Upload();
  platform::http::Handler Delete();
  // GET and HEAD of "/attachments/{name}", served from `dataDir` (as
  // configured) by the static file handler.
  platform::http::Handler Serve(const std::string& dataDir);

 private:
  void list(platform::http::ResponseWriter& w);
  void upload(platform::http::ResponseWriter& w, platform::http::Request& r);
  void remove(platform::http::ResponseWriter& w, platform::http::Request& r);
  // Writes {"error":message} with `status` after logging "Failed to <verb>
  // attachment: <message>".
  void fail(platform::http::ResponseWriter& w, int status, std::string_view verb, std::string_view message);

  logger::Logger& logger_;
  const storage::AttachmentStore& store_;
  uint64_t maxBytes_;
};

}  // namespace inkrove::handlers
