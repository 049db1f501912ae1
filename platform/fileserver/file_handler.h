// A static file handler: serves the files under a root directory.
//
// For the clean request path U:
//   - U ending in "/index.html" is redirected to "./";
//   - U is resolved below the root (".." never leaves it) and opened; a
//     failure answers 404 "404 page not found" (missing, a leading component
//     not a directory, NUL in the name), 403 "403 Forbidden" or 500
//     "500 Internal Server Error";
//   - a directory asked for without a trailing slash is redirected to
//     "<name>/", a file asked for with one to "../<name>" (relative targets,
//     not percent-encoded, the query appended);
//   - a directory is answered with its "index.html" or, without one, a
//     listing (dir_listing.h); a directory that cannot be read is answered
//     500 "Error reading directory" and logged through `errorLog`;
//   - a file gets Last-Modified, the conditional-request checks
//     (preconditions.h), a Content-Type from its extension (mime_types.h) or
//     its first 512 bytes (content_sniff.h), byte ranges (byte_ranges.h),
//     Accept-Ranges and an exact Content-Length. HEAD gets no body; every
//     other method is answered like GET;
//   - anything else (a FIFO, a socket, a device) is answered 500
//     "500 Internal Server Error" at once, never read.
// File contents are streamed with SendFile and never held in memory;
// nothing is kept between requests.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace platform::fileserver {

// Receives the handler's diagnostics, one whole line each, without a line end.
using ErrorLog = std::function<void(std::string_view)>;

// A handler serving the tree under `root`, looked up at every request.
platform::http::Handler FileHandler(std::string root, ErrorLog errorLog);

}  // namespace platform::fileserver
