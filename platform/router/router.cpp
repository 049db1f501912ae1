#include "platform/router/router.h"

#include <algorithm>
#include <optional>
#include <span>

#include "platform/router/clean_path.h"

namespace platform::router {
namespace {

// A piece of a path template: literal bytes, or a variable that matches one
// or more bytes other than "/".
struct Piece {
  bool variable = false;
  std::string text;  // the literal bytes, or the variable's name
};

std::vector<Piece> ParseTemplate(std::string_view pathTemplate) {
  std::vector<Piece> pieces;
  auto appendLiteral = [&pieces](std::string_view text) {
    if (text.empty()) return;
    if (pieces.empty() || pieces.back().variable) pieces.push_back({false, ""});
    pieces.back().text.append(text);
  };
  while (!pathTemplate.empty()) {
    const size_t open = pathTemplate.find('{');
    const size_t close = open == std::string_view::npos ? open : pathTemplate.find('}', open + 1);
    if (close == std::string_view::npos) {
      appendLiteral(pathTemplate);
      break;
    }
    if (close == open + 1) {  // "{}" names nothing
      appendLiteral(pathTemplate.substr(0, close + 1));
    } else {
      appendLiteral(pathTemplate.substr(0, open));
      pieces.push_back({true, std::string(pathTemplate.substr(open + 1, close - open - 1))});
    }
    pathTemplate.remove_prefix(close + 1);
  }
  return pieces;
}

using Vars = std::vector<std::pair<std::string_view, std::string_view>>;

// Whether `pieces` match the whole of `path`; the variables' texts are
// appended to `vars`. A variable takes the longest run that lets the rest
// match.
bool MatchPieces(std::span<const Piece> pieces, std::string_view path, Vars& vars) {
  if (pieces.empty()) return path.empty();
  const Piece& piece = pieces.front();
  const auto rest = pieces.subspan(1);
  if (!piece.variable) {
    return path.starts_with(piece.text) && MatchPieces(rest, path.substr(piece.text.size()), vars);
  }
  const size_t segmentEnd = std::min(path.find('/'), path.size());
  // The last piece must reach the end of the path, so only one length fits.
  const size_t shortest = rest.empty() ? segmentEnd : 1;
  for (size_t length = segmentEnd; length >= shortest && length > 0; --length) {
    vars.emplace_back(piece.text, path.substr(0, length));
    if (MatchPieces(rest, path.substr(length), vars)) return true;
    vars.pop_back();
  }
  return false;
}

void NotFound(http::ResponseWriter& w) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(404);
  (void)w.Write("404 page not found\n");
}

}  // namespace

// A route holds a path prefix (any method) or a path template with a method,
// and leads to a handler or to a sub-router.
struct Router::Route {
  std::optional<std::string> prefix;
  std::vector<Piece> pieces;
  std::string method;
  http::Handler handler;
  std::unique_ptr<Router> sub;
};

Router::Router() = default;
Router::Router(std::string prefix) : prefix_(std::move(prefix)) {}
Router::~Router() = default;

Router& Router::PathPrefix(std::string_view prefix) {
  auto route = std::make_unique<Route>();
  route->prefix = prefix_ + std::string(prefix);
  route->sub.reset(new Router(*route->prefix));
  Router& sub = *route->sub;
  routes_.push_back(std::move(route));
  return sub;
}

void Router::HandlePrefix(std::string_view prefix, http::Handler handler) {
  auto route = std::make_unique<Route>();
  route->prefix = prefix_ + std::string(prefix);
  route->handler = std::move(handler);
  routes_.push_back(std::move(route));
}

void Router::Handle(std::string_view pathTemplate, std::string_view method, http::Handler handler) {
  auto route = std::make_unique<Route>();
  route->pieces = ParseTemplate(prefix_ + std::string(pathTemplate));
  route->method = std::string(method);
  route->handler = std::move(handler);
  routes_.push_back(std::move(route));
}

const http::Handler* Router::match(std::string_view path, std::string_view method, Vars& vars) const {
  for (const auto& route : routes_) {
    if (route->prefix) {
      if (!path.starts_with(*route->prefix)) continue;
      if (!route->sub) return &route->handler;
      if (const http::Handler* handler = route->sub->match(path, method, vars)) return handler;
      continue;
    }
    if (method != route->method) continue;
    const size_t before = vars.size();
    if (MatchPieces(route->pieces, path, vars)) return &route->handler;
    vars.resize(before);
  }
  return nullptr;
}

void Router::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  const std::string clean = CleanPath(r.path);
  if (clean != r.path) {
    w.header().Set("Location", RedirectLocation(r.scheme, r.authority, clean, r.hasQuery, r.rawQuery));
    w.WriteHeader(301);
    return;
  }
  Vars vars;
  const http::Handler* handler = match(r.path, r.method, vars);
  if (handler == nullptr) {
    NotFound(w);
    return;
  }
  r.vars.clear();
  for (const auto& [name, value] : vars) r.vars.emplace_back(name, value);
  (*handler)(w, r);
}

}  // namespace platform::router
