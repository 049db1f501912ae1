/*
 * Overwrites headers a caller may have prepared for a file before the status line goes out, so it
 * must run before any other WriteHeader.
 */
#include "platform/fileserver/file_error_reply.h"

#include <string>

namespace platform::fileserver {

void WriteErrorReply(platform::http::ResponseWriter& w, std::string_view text, int status) {
  auto& header = w.header();
  header.Del("Content-Length");
  header.Set("Content-Type", "text/plain; charset=utf-8");
  header.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body(text);
  body.push_back('\n');
  (void)w.Write(body);
}

}  // namespace platform::fileserver
