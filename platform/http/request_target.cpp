#include "platform/http/request_target.h"

#include "platform/base/ascii.h"

namespace platform::http {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) (RFC 3986 section 3.1);
// returns the length of the scheme before its ':', or 0.
size_t SchemeLength(std::string_view target) {
  if (target.empty() || !IsAlpha(target[0])) return 0;
  for (size_t i = 1; i < target.size(); ++i) {
    const char c = target[i];
    if (c == ':') return i;
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool ValidAuthority(std::string_view authority) {
  for (char c : authority) {
    if (!IsAuthorityChar(c)) return false;
  }
  return true;
}

// Fills path and query from the part of the target that begins with '/'.
bool SplitPathAndQuery(std::string_view rest, RequestTarget& out) {
  // The split comes before decoding, so an escaped question mark stays in the path: "/a%3Fb?x"
  // gives path "/a?b" and rawQuery "x". Decoding first would cut at the wrong place. A bare
  // trailing '?' sets hasQuery with an empty rawQuery.
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    out.hasQuery = true;
    out.rawQuery.assign(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  std::optional<std::string> path = PercentDecode(rest);
  if (!path) return false;
  out.path = std::move(*path);
  return true;
}

}  // namespace

bool IsAuthorityChar(char c) {
  if (IsAlpha(c) || IsDigit(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '[':
    case ']':
    case '%': return true;
    default: return false;
  }
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" has i + 2 == size and is refused, while "%41"
    // passes and yields 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    // Skips the two digits; decoded bytes are not scanned again, so "%2541" becomes "%41", not
    // "A".
    i += 2;
  }
  return decoded;
}

std::optional<RequestTarget> ParseRequestTarget(std::string_view method, std::string_view target) {
  RequestTarget out;
  if (target.empty()) return std::nullopt;
  if (target == "*") {
    out.asterisk = true;
    out.path = "*";
    return out;
  }
  if (target[0] == '/') {
    if (!SplitPathAndQuery(target, out)) return std::nullopt;
    return out;
  }
  if (method == "CONNECT") {
    // authority-form (RFC 9112 section 3.2.3)
    if (!ValidAuthority(target)) return std::nullopt;
    out.authority.assign(target);
    return out;
  }
  // absolute-form (RFC 9112 section 3.2.2): scheme "://" authority path-abempty
  const size_t schemeLength = SchemeLength(target);
  // "h:443" without CONNECT ends here: its scheme length is 1, but the next three characters are
  // ":44".
  if (schemeLength == 0 || target.substr(schemeLength, 3) != "://") return std::nullopt;
  for (char c : target.substr(0, schemeLength)) out.scheme.push_back(LowerAscii(c));
  std::string_view rest = target.substr(schemeLength + 3);
  const size_t authorityEnd = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authorityEnd);
  if (!ValidAuthority(authority)) return std::nullopt;
  out.authority.assign(authority);
  // With no '/' or '?' the authority is the whole remainder; substr(npos) would throw, so that
  // case gets an empty view.
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (!rest.empty() && rest[0] == '?') {
    out.hasQuery = true;
    out.rawQuery.assign(rest.substr(1));
    return out;
  }
  if (!SplitPathAndQuery(rest, out)) return std::nullopt;
  return out;
}

}  // namespace platform::http
