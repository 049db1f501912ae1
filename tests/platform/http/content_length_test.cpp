#include "platform/http/content_length.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace platform::http {
namespace {

TEST(ContentLength, ReadsDigitsOnly) {
  struct Case {
    std::string_view text;
    std::optional<int64_t> length;
  };
  const Case cases[] = {
      {"0", 0},
      {"2048", 2048},
      {"007", 7},                             // leading zeros are digits
      {"9223372036854775807", INT64_MAX},     // the largest that fits
      {"9223372036854775808", std::nullopt},  // one more overflows
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},  // the caller trims
      {"1 ", std::nullopt},
      {"1,1", std::nullopt},  // a list is not a length
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseContentLength(c.text), c.length) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace platform::http
