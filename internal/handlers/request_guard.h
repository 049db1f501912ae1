// The checks every request meets before the router sees it: the host check
// against DNS rebinding (host_check.h), then, when a password is set, HTTP
// Basic authentication (RFC 7617).
//
//   RequestGuard guard(logger, NewHostPolicy(host, settings.allowedHosts), settings);
//   Handler served = guard.Wrap(routerHandler);
//
// Refusals answer on the API's paths ("/api/files" and below) with a JSON
// error, elsewhere with a plain-text one:
//
//   host not allowed    403 {"error":"host not allowed"}         "403 Forbidden\n"
//                       and the warning "Host not allowed: <host>"
//   no or wrong         401 {"error":"authentication required"}  "401 Unauthorized\n"
//   credentials         with WWW-Authenticate: Basic realm="inkrove", charset="UTF-8";
//                       wrong ones also log "Authentication failed for <address>"
//
// The password is compared in constant time and never logged. Wrong
// credentials are answered late, later with each failure in a row from
// their address, and an address with many failures awaiting their answer
// has its further attempts wait before they are checked (failure_throttle.h);
// right ones are answered at once. A pause holds up that request only
// (pause.h: on an event loop, the loop serves its other connections
// meanwhile). With
// neither check in force a request goes on untouched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/handlers/access_settings.h"
#include "internal/handlers/failure_throttle.h"
#include "internal/handlers/host_check.h"
#include "internal/logger/logger.h"
#include "platform/http/handler.h"

namespace inkrove::handlers {

class RequestGuard {
 public:
  RequestGuard(logger::Logger& logger, HostPolicy hosts, const AccessSettings& settings);

  // `next` behind the checks; the guard must outlive the handler.
  platform::http::Handler Wrap(platform::http::Handler next);

  bool requiresPassword() const { return password_.has_value(); }

  // With attachments on: refusals under "/api/attachments" are the API's
  // JSON too (attachments.h).
  void AnswerAttachmentsAsApi() { attachmentsApi_ = true; }

  // Runs the checks; true when `r` may go on, else the refusal is written.
  bool Admit(platform::http::ResponseWriter& w, const platform::http::Request& r);

 private:
  // The outcome of the credentials of `r`; a failure after its pause.
  bool authenticated(const platform::http::Request& r);

  logger::Logger& logger_;
  HostPolicy hosts_;
  std::optional<std::string> password_;
  std::optional<std::string> user_;
  FailureThrottle throttle_;
  bool attachmentsApi_ = false;
};

// Whether `path` (percent-decoded) is one of the API's: "/api/files" or a
// path under "/api/files/"; with `attachments`, also "/api/attachments" and
// the paths under it.
bool IsApiPath(std::string_view path, bool attachments = false);

// The address of "ip:port" or "[v6]:port", without the port.
std::string_view PeerAddress(std::string_view remoteAddress);

}  // namespace inkrove::handlers
