/*
 * Turns errno values into error texts, SystemError placing the operation and path before the
 * reason.
 */
#include "platform/base/error.h"

#include <cctype>
#include <cstring>

namespace platform {

std::string ErrnoReason(int errnum) {
  // strerrordesc_np is thread-safe and never localised.
  const char* text = strerrordesc_np(errnum);
  // A number the system does not know still gives a text, such as "errno 9999".
  std::string reason = text != nullptr ? text : "errno " + std::to_string(errnum);
  // The cast matters: tolower is undefined for negative char values.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

Error SystemError(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.reserve(op.size() + path.size() + 40);
  text.append(op).append(" ").append(path).append(": ").append(ErrnoReason(errnum));
  return Error(std::move(text));
}

}  // namespace platform
