// Who may use the server: the settings read from the environment at
// start-up.
//
//   INKROVE_ALLOWED_HOSTS  further host names a browser may use on a loopback
//                          server ("notes.example.com,wiki.lan"; "*": any)
//   INKROVE_PASSWORD       every request needs HTTP Basic authentication
//                          with this password
//   INKROVE_PASSWORD_FILE  the same, the password read from this file (one
//                          trailing line end, LF or CR LF, is not part of it)
//   INKROVE_USER           with a password: the user name it goes with (any
//                          user name is taken when unset)
//
// Errors end start-up, so that a server meant to be protected never runs
// unprotected: both password variables set, an empty password, a password
// file that cannot be read, a user name without a password or one holding
// ":" (which Basic credentials cannot carry).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/base/error.h"

namespace inkrove::handlers {

struct AccessSettings {
  std::optional<std::string> allowedHosts;  // INKROVE_ALLOWED_HOSTS as set
  std::optional<std::string> password;      // none: no authentication
  std::optional<std::string> user;          // none: any user name
};

// A variable's value, or nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
std::optional<std::string> ProcessEnvironment(const char* name);

platform::Result<AccessSettings> ReadAccessSettings(const Environment& env = ProcessEnvironment);

}  // namespace inkrove::handlers
