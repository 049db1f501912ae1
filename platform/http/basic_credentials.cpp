/*
 * Turns an Authorization field value into a user and password, and builds the matching challenge
 * text; each failed step of the parse returns nullopt.
 */
#include "platform/http/basic_credentials.h"

#include "platform/base/base64.h"
#include "platform/base/trim.h"
#include "platform/http/headers.h"

namespace platform::http {

std::optional<BasicCredentials> ParseBasicCredentials(std::string_view fieldValue) {
  constexpr std::string_view kScheme = "Basic";
  const std::string_view value = Trim(fieldValue, " \t");
  if (value.size() <= kScheme.size() || !EqualFold(value.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  std::string_view token = value.substr(kScheme.size());
  if (token.front() != ' ') return std::nullopt;  // "Basicx", or a tab where a space belongs
  // Trim left no space or tab at the end and the token is not empty, so a byte other than a space
  // exists and the search cannot return npos.
  token.remove_prefix(token.find_first_not_of(' '));
  std::optional<std::string> decoded = DecodeBase64(token);
  if (!decoded) return std::nullopt;
  const size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return BasicCredentials{.user = decoded->substr(0, colon), .password = decoded->substr(colon + 1)};
}

std::string BasicChallenge(std::string_view realm) {
  std::string challenge = "Basic realm=\"";
  challenge.append(realm);
  challenge.append("\", charset=\"UTF-8\"");
  return challenge;
}

}  // namespace platform::http
