// Feeds arbitrary Authorization values to the Basic credentials parser.
// Whatever it accepts must be what the value's base64 encodes: encoding the
// credentials again and parsing "Basic <that>" gives the same user and
// password, and the user holds no colon.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/base64.h"
#include "platform/http/basic_credentials.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = platform::http::ParseBasicCredentials(text);
  if (!parsed) return 0;
  if (parsed->user.find(':') != std::string::npos) std::abort();
  const auto again =
      platform::http::ParseBasicCredentials("Basic " + platform::EncodeBase64(parsed->user + ":" + parsed->password));
  if (!again || again->user != parsed->user || again->password != parsed->password) std::abort();
  return 0;
}
