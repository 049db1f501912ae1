#include "platform/http/content_length.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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

TEST(ContentLength, DeclaredByTheFirstField) {
  struct Case {
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    std::optional<uint64_t> length;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"content-length", "42"}}, 42},
      {{{"Content-Length", "7"}, {"Content-Length", "9"}}, 7},
      {{{"Content-Length", "-1"}}, std::nullopt},
      {{{"Transfer-Encoding", "chunked"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    Headers headers;
    for (const auto& [name, value] : c.fields) headers.Add(name, value);
    EXPECT_EQ(DeclaredContentLength(headers), c.length) << c.fields.size();
  }
}

}  // namespace
}  // namespace platform::http
