#include "platform/base/constant_time.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(ConstantTimeTest, EqualOnlyForTheSameBytes) {
  struct Case {
    std::string given;
    std::string expected;
    bool equal;
  };
  const Case cases[] = {
      {"secret", "secret", true},
      {"", "", true},
      {"secreT", "secret", false},
      {"Secret", "secret", false},
      {"secre", "secret", false},
      {"secrets", "secret", false},
      {"", "secret", false},
      {"secret", "", false},
      {std::string("se\0ret", 6), std::string("se\0ret", 6), true},
      {std::string("secret\0", 7), "secret", false},  // a NUL does not end the text
  };
  for (const auto& c : cases) EXPECT_EQ(ConstantTimeEqual(c.given, c.expected), c.equal) << c.given;
}

}  // namespace
}  // namespace platform
