/*
 * Runs ParseRequestTarget over a table of methods and targets and compares each part it returns.
 * The table covers a plain path, an absolute address with scheme and authority, the authority
 * alone for CONNECT, and "*"; a case marked not ok must give no result at all.
 */
#include "platform/http/request_target.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(RequestTargetTest, SplitsEachForm) {
  struct Case {
    const char* method;
    const char* target;
    bool ok;
    const char* scheme = "";
    const char* authority = "";
    const char* path = "";
    const char* query = "";
    bool hasQuery = false;
  };
  // Escapes are decoded in the path only: /a%20b/%2F%2e%2E gives "/a b//..", without the dots
  // being resolved, while the query keeps its %20. hasQuery tells "/a?" from "/a", as both have an
  // empty query.
  const Case cases[] = {
      {"GET", "/", true, "", "", "/"},
      {"GET", "/a%20b/%2F%2e%2E?x=%20", true, "", "", "/a b//..", "x=%20", true},
      {"GET", "/a?", true, "", "", "/a", "", true},
      {"GET", "/a?b?c#d", true, "", "", "/a", "b?c#d", true},
      {"GET", "//a//b", true, "", "", "//a//b"},
      {"GET", "/%00%ff", true, "", "", std::string_view("/\0\xff", 3).data()},
      {"GET", "HTTP://Example.com:8080/p%41?q", true, "http", "Example.com:8080", "/pA", "q", true},
      {"GET", "http://h", true, "http", "h", ""},
      {"GET", "http://h?x", true, "http", "h", "", "x", true},
      {"GET", "http://u@h/", true, "http", "u@h", "/"},
      {"CONNECT", "h:443", true, "", "h:443", ""},
      {"OPTIONS", "*", true, "", "", "*"},
      {"GET", "*", true, "", "", "*"},
      {"GET", "/%", false},
      {"GET", "/%4", false},
      {"GET", "/%zz", false},
      {"GET", "/?%zz", true, "", "", "/", "%zz", true},  // the query stays as sent
      {"GET", "a/b", false},
      {"GET", "http:/x", false},
      {"GET", "http://a b/", false},
      {"GET", "http://h/%x1", false},
      {"GET", "1http://h/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const std::optional<RequestTarget> target = ParseRequestTarget(c.method, c.target);
    ASSERT_EQ(target.has_value(), c.ok);
    if (!target) continue;
    EXPECT_EQ(target->scheme, c.scheme);
    EXPECT_EQ(target->authority, c.authority);
    // The case's path is a C string and ends at the decoded NUL, leaving "/", so this target is
    // compared with a string of explicit length 3.
    if (std::string_view(c.target) == "/%00%ff") {
      EXPECT_EQ(target->path, std::string("/\0\xff", 3));
    } else {
      EXPECT_EQ(target->path, c.path);
    }
    EXPECT_EQ(target->rawQuery, c.query);
    EXPECT_EQ(target->hasQuery, c.hasQuery);
    EXPECT_EQ(target->asterisk, std::string_view(c.target) == "*");
  }
}

}  // namespace
}  // namespace platform::http
