// Serving a listening socket on a fixed set of event loops, one thread each.
//
// Every loop accepts from the one listening socket itself (EPOLLEXCLUSIVE
// wakes one loop per new connection) and serves the connections it accepted:
// non-blocking sockets, edge-triggered readiness. A connection between
// requests costs its socket and a small record, no thread and no stack. A
// request runs in a fiber (fiber.h) on its loop, which suspends wherever the
// socket is not ready, so that one slow client never holds up the others;
// work that may block for long goes to a small pool (blocking.h).
//
// A temporary failure to accept (no descriptor or memory left) is logged as
// "http: Accept error: <error>; retrying in 5ms" and pauses accepting on
// every loop for that long; the pause doubles with each failure in a row, up
// to 1s, and starts again at 5ms after a success. No descriptor is held
// while waiting for connections, and no lock during a pause. Any other
// failure ends serving.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace platform::http {

// The number of event loops a server runs: one per processor this process
// may run on, fewer when the descriptor limit is low (each loop takes two).
size_t EventLoopCount();

class LoopServer {
 public:
  using Log = std::function<void(std::string_view)>;

  // `listenAddress` names the listener in error texts ("accept tcp <address>:
  // accept4: ..."). The object must outlive its loops: it is meant to live
  // for the process.
  LoopServer(int listenFd, std::string listenAddress, const Handler& handler, Log log);
  ~LoopServer();
  LoopServer(const LoopServer&) = delete;
  LoopServer& operator=(const LoopServer&) = delete;

  // Sets up the loops, with every descriptor they need, so that serving
  // takes no descriptor but those of connections.
  Status Prepare();
  // Starts the loops' threads, after Prepare; returns only when accepting has
  // failed for good.
  Status Run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
