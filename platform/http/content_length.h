// Reading a Content-Length value (RFC 9110 section 8.6): one or more decimal
// digits, nothing else, no sign or space.
//
//   ParseContentLength("2048")  -> 2048
//   ParseContentLength("+1")    -> nullopt
//   ParseContentLength("99999999999999999999") -> nullopt (beyond int64_t)
//
// The same rule serves a request's field and the length a handler sets on
// its reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/http/headers.h"

namespace platform::http {

std::optional<int64_t> ParseContentLength(std::string_view text);

// The length a request's first Content-Length field declares; nothing when
// there is none or it is not a length (a chunked request has none once its
// head has been checked).
std::optional<uint64_t> DeclaredContentLength(const Headers& headers);

}  // namespace platform::http
