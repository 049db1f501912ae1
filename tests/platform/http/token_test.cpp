/*
 * Tables of inputs and expected answers pin down two helpers: IsToken judges a whole string by its
 * characters, and HasToken looks for one token among the comma-separated elements of a list.
 */
#include "platform/http/token.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(TokenTest, AcceptsOnlyTokenCharacters) {
  struct Case {
    std::string_view text;
    bool token;
  };
  // The row with an embedded NUL states its length, 3, because a view made from the bare literal
  // would end at the NUL and hold just "a", a valid token.
  const Case cases[] = {
      {"Content-Length", true},
      {"!#$%&'*+-.^_`|~09azAZ", true},  // every punctuation mark tchar allows
      {"", false},
      {"a b", false},
      {"a:b", false},
      {"a\tb", false},
      {"caf\xc3\xa9", false},  // no bytes above ASCII
      {std::string_view("a\0b", 3), false},
      {"(a)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsToken(c.text), c.token) << '"' << c.text << '"';
}

TEST(TokenTest, FindsATokenInAList) {
  struct Case {
    std::string_view list;
    std::string_view token;
    bool found;
  };
  const Case cases[] = {
      {"close", "close", true},
      {"keep-alive, Close", "close", true},  // case-insensitive
      {" \tclose\t ,x", "close", true},      // space and tabs around an element
      {",,close,", "close", true},           // empty elements
      {"closed", "close", false},
      {"clo se", "close", false},
      {"", "close", false},
      {"100-continue;x=1", "100-continue", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasToken(c.list, c.token), c.found) << '"' << c.list << '"';
}

}  // namespace
}  // namespace platform::http
