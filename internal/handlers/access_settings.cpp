/*
 * Turns environment variables into checked access settings, taking the password either directly or
 * from a file. Variables are read through a lookup function, so a caller can supply values other
 * than the process's own. The first problem found is returned as an error in place of settings.
 */
#include "internal/handlers/access_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/fd_io.h"
#include "platform/base/unique_fd.h"

namespace inkrove::handlers {
namespace {

using platform::Error;
using platform::Result;

// The password held in the file `path`, without one trailing line end.
Result<std::string> ReadPasswordFile(const std::string& path) {
  const std::string what = "INKROVE_PASSWORD_FILE: ";
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so the regular-file check
  // below is reached and refuses it.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return Error(what + platform::SystemError("open", path, errno).message());
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return Error(what + platform::SystemError("read", path, errno).message());
  if (!S_ISREG(status.st_mode)) return Error(what + "open " + path + ": not a regular file");
  Result<std::string> content = platform::ReadAll(fd.get(), path, static_cast<size_t>(status.st_size));
  if (!content.ok()) return Error(what + content.error().message());
  std::string password = std::move(*content);
  // LF goes before CR, so "pw\r\n" gives "pw", while "pw\n\n" keeps one LF as part of the
  // password.
  if (password.ends_with('\n')) password.pop_back();
  if (password.ends_with('\r')) password.pop_back();
  // Tested after the stripping, so a file holding just a line end is refused as well.
  if (password.empty()) return Error(what + path + " holds no password");
  return password;
}

}  // namespace

// A variable set to nothing gives an empty string, not nullopt; this is how an empty password is
// told from no password.
std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<AccessSettings> ReadAccessSettings(const Environment& env) {
  AccessSettings settings;
  settings.allowedHosts = env("INKROVE_ALLOWED_HOSTS");
  const std::optional<std::string> password = env("INKROVE_PASSWORD");
  const std::optional<std::string> passwordFile = env("INKROVE_PASSWORD_FILE");
  settings.user = env("INKROVE_USER");
  if (password && passwordFile) return Error("set only one of INKROVE_PASSWORD and INKROVE_PASSWORD_FILE");
  if (password) {
    if (password->empty()) return Error("INKROVE_PASSWORD is empty");
    settings.password = password;
  }
  if (passwordFile) {
    Result<std::string> read = ReadPasswordFile(*passwordFile);
    if (!read.ok()) return read.error();
    settings.password = std::move(*read);
  }
  // Comes after both password sources, so a user name is accepted with either of them.
  if (settings.user) {
    if (!settings.password) return Error("INKROVE_USER is set without INKROVE_PASSWORD or INKROVE_PASSWORD_FILE");
    if (settings.user->find(':') != std::string::npos) return Error("INKROVE_USER must not contain \":\"");
  }
  return settings;
}

}  // namespace inkrove::handlers
