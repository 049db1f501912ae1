// An HTTP/1.0 and HTTP/1.1 server over plain TCP, one thread of execution per
// connection, no time limits.
//
//   Server server({.address = "127.0.0.1:8080", .handler = MyHandler,
//                  .errorLog = [](std::string_view line) { ... }});
//   Status status = server.ListenAndServe();  // returns only with an error
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace platform::http {

struct ServerOptions {
  std::string address;  // "host:port"; an IPv6 host in brackets; "" host = all addresses
  Handler handler;      // called for every request except "OPTIONS *"
  // The server's own diagnostics, one message per call without line end,
  // e.g. "http: Accept error: ...; retrying in 5ms".
  std::function<void(std::string_view)> errorLog;
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listener and serves until accepting fails for good. Errors read
  // like "listen tcp 127.0.0.1:8080: bind: address already in use".
  Status ListenAndServe();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
