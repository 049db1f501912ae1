// An HTTP request router: path prefixes, sub-routers, path templates with
// named variables, exact method matching, and path cleaning.
//
//   Router router;
//   Router& api = router.PathPrefix("/api");
//   api.Handle("/files", "GET", ListFiles);
//   api.Handle("/files/{filename}", "PUT", UpdateFile);  // r.vars: {"filename", "notes"}
//   router.HandlePrefix("/", Frontend);                  // everything else
//
// ServeHTTP first cleans the percent-decoded path (clean_path.h): a path that
// is not clean is answered with 301 and the Location of its clean form,
// whatever the method. A clean path is offered to the routes in the order
// they were added; the first whose conditions all hold takes the request.
// Nothing is matched loosely: no trailing slash is added or removed, method
// names are compared case-sensitively (HEAD is not GET), and a method
// mismatch is no reason for a reply of the router's own — the request simply
// goes on to the next route. Only when no route takes a request at all (no
// catch-all "/" prefix was added) does the router answer 404 itself.
//
// Routes are added at start-up and only read afterwards, so ServeHTTP may
// run on many threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/handler.h"

namespace platform::router {

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Adds a route for the paths that begin with `prefix` byte for byte ("/api"
  // takes "/api", "/api/" and "/apix"), any method, and returns the
  // sub-router that chooses among them; its paths are appended to `prefix`.
  // When no route of the sub-router holds, neither does this one, and the
  // routes after it are tried. The sub-router lives as long as this router.
  Router& PathPrefix(std::string_view prefix);

  // Adds a route for the paths that begin with `prefix`, any method.
  void HandlePrefix(std::string_view prefix, http::Handler handler);

  // Adds a route for the requests whose whole path matches `pathTemplate` and
  // whose method equals `method`. In the template "{name}" matches one or
  // more bytes other than "/"; the matched text is stored in Request::vars
  // under `name`. A "{" without a closing "}", or "{}", is literal text.
  void Handle(std::string_view pathTemplate, std::string_view method, http::Handler handler);

  // Cleans the path (or redirects) and calls the handler of the first route
  // that holds.
  void ServeHTTP(http::ResponseWriter& w, http::Request& r);

 private:
  struct Route;
  using Vars = std::vector<std::pair<std::string_view, std::string_view>>;

  explicit Router(std::string prefix);
  const http::Handler* match(std::string_view path, std::string_view method, Vars& vars) const;

  std::string prefix_;  // prepended to the paths of every route added here
  std::vector<std::unique_ptr<Route>> routes_;
};

}  // namespace platform::router
