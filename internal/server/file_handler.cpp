#include "internal/server/file_handler.h"

namespace inkrove::server {

// Until the file server lands every path is answered as not found.
platform::http::Handler FileHandler(std::string root) {
  return [root = std::move(root)](platform::http::ResponseWriter& w, platform::http::Request&) {
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    w.header().Set("X-Content-Type-Options", "nosniff");
    w.WriteHeader(404);
    (void)w.Write("404 page not found\n");
  };
}

}  // namespace inkrove::server
