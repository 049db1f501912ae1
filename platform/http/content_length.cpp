#include "platform/http/content_length.h"

#include <limits>

namespace platform::http {

std::optional<int64_t> ParseContentLength(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<uint64_t> DeclaredContentLength(const Headers& headers) {
  const std::optional<std::string_view> field = headers.Get("Content-Length");
  const std::optional<int64_t> length = field ? ParseContentLength(*field) : std::nullopt;
  if (!length) return std::nullopt;
  return static_cast<uint64_t>(*length);
}

}  // namespace platform::http
