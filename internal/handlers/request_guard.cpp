#include "internal/handlers/request_guard.h"

#include <utility>

#include "internal/handlers/json_error.h"
#include "platform/base/constant_time.h"
#include "platform/fileserver/file_error_reply.h"
#include "platform/http/basic_credentials.h"
#include "platform/http/pause.h"

namespace inkrove::handlers {
namespace {

namespace http = platform::http;

constexpr std::string_view kRealm = "inkrove";

// The refusal as the route would answer it: JSON on the API's paths.
void WriteRefusal(http::ResponseWriter& w, bool api, int status, std::string_view jsonError,
                  std::string_view plainText) {
  if (api) return WriteJsonError(w, status, jsonError);
  platform::fileserver::WriteErrorReply(w, plainText, status);
}

}  // namespace

bool IsApiPath(std::string_view path, bool attachments) {
  const auto under = [path](std::string_view prefix) {
    return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
  };
  return under("/api/files") || (attachments && under("/api/attachments"));
}

std::string_view PeerAddress(std::string_view remoteAddress) {
  if (remoteAddress.starts_with('[')) {
    const size_t close = remoteAddress.find(']');
    return close == std::string_view::npos ? remoteAddress : remoteAddress.substr(1, close - 1);
  }
  // Without a colon rfind gives npos, and substr then keeps the whole text.
  return remoteAddress.substr(0, remoteAddress.rfind(':'));
}

RequestGuard::RequestGuard(logger::Logger& logger, HostPolicy hosts, const AccessSettings& settings)
    : logger_(logger), hosts_(std::move(hosts)), password_(settings.password), user_(settings.user) {}

http::Handler RequestGuard::Wrap(http::Handler next) {
  return [this, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    if (Admit(w, r)) next(w, r);
  };
}

bool RequestGuard::Admit(http::ResponseWriter& w, const http::Request& r) {
  if (IsRefusedHost(hosts_, r)) {
    logger_.Logf(logger::Level::Warning, "Host not allowed: {}", RequestAuthority(r).value_or(""));
    WriteRefusal(w, IsApiPath(r.path, attachmentsApi_), 403, "host not allowed", "403 Forbidden");
    return false;
  }
  if (!password_ || authenticated(r)) return true;
  w.header().Set("WWW-Authenticate", http::BasicChallenge(kRealm));
  WriteRefusal(w, IsApiPath(r.path, attachmentsApi_), 401, "authentication required", "401 Unauthorized");
  return false;
}

bool RequestGuard::authenticated(const http::Request& r) {
  const auto fields = r.headers.Values("Authorization");
  // No credentials: the browser's first request, before it asks the user.
  if (fields.empty()) return false;
  const std::string_view address = PeerAddress(r.remoteAddress);
  for (;;) {
    const FailureThrottle::Duration wait = throttle_.WaitBeforeCheck(address, FailureThrottle::Clock::now());
    if (wait.count() == 0) break;
    http::PauseUntil(FailureThrottle::Clock::now() + wait);
  }
  const std::optional<http::BasicCredentials> given =
      fields.size() == 1 ? http::ParseBasicCredentials(fields.front()) : std::nullopt;
  // Both parts are compared whatever the other's outcome, so the time taken
  // tells nothing about which was wrong.
  const bool userMatches = given && (!user_ || platform::ConstantTimeEqual(given->user, *user_));
  const bool passwordMatches = given && platform::ConstantTimeEqual(given->password, *password_);
  if (userMatches & passwordMatches) return true;
  const FailureThrottle::Duration answerIn = throttle_.Failed(address, FailureThrottle::Clock::now());
  logger_.Logf(logger::Level::Warning, "Authentication failed for {}", address);
  if (answerIn.count() > 0) http::PauseUntil(FailureThrottle::Clock::now() + answerIn);
  return false;
}

}  // namespace inkrove::handlers
