// Route selection on arbitrary paths and methods over the file API's route
// table: an unclean path is redirected to its clean form and reaches no
// handler; a clean one always reaches exactly one handler (the catch-all
// when no API route takes it), and an API handler runs exactly when its
// path template and method hold, with a filename of one or more bytes other
// than "/".
//
// Input: the first byte chooses the method, the rest is the decoded path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/handler.h"
#include "platform/router/clean_path.h"
#include "platform/router/router.h"
#include "tests/support/file_api_routes.h"
#include "tests/support/recording_writer.h"

namespace {

namespace http = platform::http;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Table {
  platform::router::Router router;
  std::string ran;       // the handler that ran, "" for none
  std::string filename;  // its path variable

  Table() {
    test_support::AddFileApiRoutes(router, [this](std::string name) { return Recorder(std::move(name)); });
  }

  http::Handler Recorder(std::string name) {
    return [this, name](http::ResponseWriter& w, http::Request& r) {
      ran = name;
      filename = r.vars.empty() ? "" : r.vars[0].second;
      w.WriteHeader(299);
    };
  }
};

// The API handler that must take (method, path), or "frontend".
std::string Expected(std::string_view method, std::string_view path) {
  if (path == "/api/files") {
    if (method == "GET") return "list";
    if (method == "POST") return "create";
    return "frontend";
  }
  constexpr std::string_view kFiles = "/api/files/";
  if (!path.starts_with(kFiles)) return "frontend";
  const std::string_view name = path.substr(kFiles.size());
  if (name.empty() || name.find('/') != std::string_view::npos) return "frontend";
  if (method == "GET") return "get";
  if (method == "PUT") return "update";
  if (method == "DELETE") return "delete";
  return "frontend";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Table table;
  if (size == 0) return 0;
  static constexpr const char* kMethods[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "get"};
  http::Request r;
  r.method = kMethods[data[0] % std::size(kMethods)];
  r.path.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  r.target = r.path;
  table.ran.clear();
  table.filename.clear();
  test_support::RecordingWriter w;
  table.router.ServeHTTP(w, r);

  const std::string clean = platform::router::CleanPath(r.path);
  if (clean != r.path) {
    Check(w.status == 301);
    Check(table.ran.empty());
    Check(w.headers.Get("Location").value_or("") == platform::router::EscapePath(clean));
    return 0;
  }
  Check(w.status == 299);
  const std::string expected = Expected(r.method, r.path);
  Check(table.ran == expected);
  if (expected == "get" || expected == "update" || expected == "delete") {
    Check(table.filename == r.path.substr(std::string_view("/api/files/").size()));
  } else {
    Check(table.filename.empty());
  }
  return 0;
}
