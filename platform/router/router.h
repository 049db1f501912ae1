// An HTTP request router.
#pragma once

#include "platform/http/handler.h"

namespace platform::router {

class Router {
 public:
  explicit Router(http::Handler fallback) : fallback_(std::move(fallback)) {}
  void ServeHTTP(http::ResponseWriter& w, http::Request& r) { fallback_(w, r); }

 private:
  http::Handler fallback_;
};

}  // namespace platform::router
