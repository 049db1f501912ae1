// Feeds arbitrary text to the HTTP date parser; any date it accepts must
// format to a valid IMF-fixdate that parses back to the same instant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/http_date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = platform::http::ParseHttpDate(text);
  if (!parsed) return 0;
  const auto again = platform::http::ParseHttpDate(platform::http::FormatHttpDate(*parsed));
  if (!again || *again != *parsed) std::abort();
  return 0;
}
