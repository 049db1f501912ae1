// An HTTP/1.0 and HTTP/1.1 server over plain TCP, no time limits. Each
// connection is served on its own fiber of execution, on one of a fixed set
// of event-loop threads (loop_server.h); requests on different connections
// are handled concurrently. What it answers by itself is described in
// connection.h.
//
// A temporary failure to accept a connection (no descriptor or memory left)
// is logged as "http: Accept error: <error>; retrying in 5ms" and retried
// after a pause that doubles with each failure in a row, up to 1s; no
// descriptor is held while waiting for connections. Any other
// accept failure ends serving. The Server must outlive its connections; it is
// meant to live until the process ends.
//
//   Server server({.address = "127.0.0.1:8080", .handler = MyHandler,
//                  .errorLog = [](std::string_view line) { ... }});
//   Status status = server.ListenAndServe();  // returns only with an error
#pragma once

#include <cstddef>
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

  // ListenAndServe in two steps, for callers that need the bound port before
  // serving (port 0 asks the system for a free one).
  Status Listen();
  Status Serve();                           // after a successful Listen; returns only with an error
  int port() const;                         // bound port, after Listen
  const std::string& boundAddress() const;  // e.g. "127.0.0.1:41234", after Listen

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
