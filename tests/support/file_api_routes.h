// The file API's route table with stand-in handlers, for router tests and
// the route-selection fuzzer. Header-only, as the fuzz build links no test
// support library.
//
//   AddFileApiRoutes(router, [](std::string name) { return Recorder(name); });
//   // GET /api/files/a.md runs the handler made for "get"
#pragma once

#include <functional>
#include <string>

#include "platform/http/handler.h"
#include "platform/router/router.h"

namespace test_support {

// Routes /api/files (GET "list", POST "create"), /api/files/{filename} (GET
// "get", PUT "update", DELETE "delete") and everything else ("frontend") to
// the handlers that `handlerFor` makes for these names.
inline void AddFileApiRoutes(platform::router::Router& router,
                             const std::function<platform::http::Handler(std::string)>& handlerFor) {
  platform::router::Router& api = router.PathPrefix("/api");
  api.Handle("/files", "GET", handlerFor("list"));
  api.Handle("/files", "POST", handlerFor("create"));
  api.Handle("/files/{filename}", "GET", handlerFor("get"));
  api.Handle("/files/{filename}", "PUT", handlerFor("update"));
  api.Handle("/files/{filename}", "DELETE", handlerFor("delete"));
  router.HandlePrefix("/", handlerFor("frontend"));
}

}  // namespace test_support
