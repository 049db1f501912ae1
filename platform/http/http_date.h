// HTTP dates (RFC 9110 section 5.6.7).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// IMF-fixdate in UTC: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(std::time_t t);

// Parses any of the three forms a recipient must accept: IMF-fixdate, the
// obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT") and the asctime
// form ("Sun Nov  6 08:49:37 1994"). Returns nothing for any other text.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace platform::http
