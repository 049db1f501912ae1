#include "platform/http/token.h"

#include "platform/base/trim.h"
#include "platform/http/headers.h"

namespace platform::http {

namespace {

// Optional white space around list elements (RFC 9110 section 5.6.3).
constexpr std::string_view kOptionalWhiteSpace = " \t";

bool IsTokenChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

}  // namespace

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool HasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    // For "keep-alive, Close" the first item is the 10 characters before the comma; 11 are then
    // dropped and " Close" is trimmed and compared. Without a comma, substr(0, npos) takes the
    // whole remainder as the last item.
    const size_t comma = value.find(',');
    const std::string_view item = Trim(value.substr(0, comma), kOptionalWhiteSpace);
    if (EqualFold(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace platform::http
