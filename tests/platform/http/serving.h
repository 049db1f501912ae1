// An in-process Server on a free loopback port for the HTTP tests. Servers
// live until the test process ends, like the one the system runs.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/server.h"

namespace platform::http::testing {

class ErrorLines {
 public:
  void Add(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Serving {
  int port = 0;
  ErrorLines* errors = nullptr;
};

// Starts serving `handler` on 127.0.0.1 and returns once it accepts.
inline Serving Serve(Handler handler, std::string address = "127.0.0.1:0") {
  auto* errors = new ErrorLines;
  auto* server = new Server({.address = std::move(address),
                             .handler = std::move(handler),
                             .errorLog = [errors](std::string_view line) { errors->Add(line); }});
  if (!server->Listen().ok()) return {};
  std::thread([server] { (void)server->Serve(); }).detach();
  return {server->port(), errors};
}

}  // namespace platform::http::testing
