#include "platform/router/clean_path.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::router {
namespace {

TEST(CleanPathTest, ReducesLexically) {
  struct Case {
    const char* path;
    const char* clean;
  };
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"a", "/a"},  // a leading slash is added
      {"a/", "/a/"},
      {"//", "/"},  // runs of slashes collapse
      {"/a//b/", "/a/b/"},
      {"///a///b", "/a/b"},
      {"/./", "/"},  // "." elements go
      {"/a/.", "/a"},
      {"/a/./", "/a/"},   // the trailing slash of the input stays
      {"/a/../b", "/b"},  // ".." takes the element before it
      {"/a/b/../../c", "/c"},
      {"/..", "/"},  // ".." at the root goes on its own
      {"/../../a", "/a"},
      {"/a/..", "/"},
      {"/a/../", "/"},  // the root never gets a second slash
      {"/api/files/x/..", "/api/files"},
      {"/api/files/..", "/api"},
      {"/api/files/a/../b", "/api/files/b"},
      {"/a/", "/a/"},    // already clean
      {"/...", "/..."},  // only exactly "." and ".." are special
      {"/a/..b/.c", "/a/..b/.c"},
      {"/a b/\n/\xff", "/a b/\n/\xff"},  // any other byte is an ordinary byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanPath(c.path), c.clean) << "path: \"" << c.path << "\"";
    EXPECT_EQ(CleanPath(CleanPath(c.path)), CleanPath(c.path)) << "idempotent for \"" << c.path << "\"";
  }
}

TEST(CleanPathTest, RedirectLocation) {
  struct Case {
    const char* what;
    const char* scheme;
    const char* authority;
    std::string clean;
    bool hasQuery;
    const char* query;
    const char* location;
  };
  const Case cases[] = {
      {"plain path", "", "", "/api/files", false, "", "/api/files"},
      {"query kept as received", "", "", "/api/files/b", true, "v=1", "/api/files/b?v=1"},
      {"an empty query keeps its ?", "", "", "/a", true, "", "/a?"},
      {"query bytes are not re-encoded", "", "", "/a", true, "x=%2F y&z", "/a?x=%2F y&z"},
      {"absolute form keeps scheme and authority", "http", "example.com:8080", "/a", true, "q",
       "http://example.com:8080/a?q"},
      {"kept punctuation", "", "", "/-_.~$&+,/:;=@", false, "", "/-_.~$&+,/:;=@"},
      {"letters and digits", "", "", "/azAZ09", false, "", "/azAZ09"},
      {"space, percent, query and fragment marks", "", "", "/a b%?#", false, "", "/a%20b%25%3F%23"},
      {"other punctuation is encoded", "", "", "/!*'()[]{}\"<>|\\^`", false, "",
       "/%21%2A%27%28%29%5B%5D%7B%7D%22%3C%3E%7C%5C%5E%60"},
      {"control and high bytes, upper-case hex", "", "", std::string("/\x00\n\x7f\xc3\xa9\xff", 7), false, "",
       "/%00%0A%7F%C3%A9%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedirectLocation(c.scheme, c.authority, c.clean, c.hasQuery, c.query), c.location) << c.what;
  }
}

}  // namespace
}  // namespace platform::router
