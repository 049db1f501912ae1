#include "platform/base/trim.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TrimTest, RemovesTheSetAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view set;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", " \t", ""},
      {" \t \t", " \t", ""},  // only the set
      {"a", " \t", "a"},
      {" \ta b\t ", " \t", "a b"},        // inner characters stay
      {"\r\n0-1\n", " \t", "\r\n0-1\n"},  // characters outside the set stay
      {"\r\n0-1\n", " \t\r\n", "0-1"},
      {"  x", "", "  x"},  // an empty set trims nothing
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(c.text, c.set), c.trimmed) << '"' << c.text << '"';
}

}  // namespace
}  // namespace platform
