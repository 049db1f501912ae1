#include "internal/handlers/cross_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace inkrove::handlers {
namespace {

TEST(CrossOriginTest, BrowserMarks) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    Fields headers;
    bool crossOrigin;
  };
  const Case cases[] = {
      {"neither header: a script or command-line client", {{"Host", "127.0.0.1:8080"}}, false},
      {"Sec-Fetch-Site same-origin", {{"Sec-Fetch-Site", "same-origin"}}, false},
      {"Sec-Fetch-Site none: typed by the user", {{"Sec-Fetch-Site", "none"}}, false},
      {"Sec-Fetch-Site cross-site", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"Sec-Fetch-Site same-site is another origin", {{"Sec-Fetch-Site", "same-site"}}, true},
      {"Sec-Fetch-Site values are exact", {{"Sec-Fetch-Site", "Same-Origin"}}, true},
      {"Sec-Fetch-Site wins over a matching Origin",
       {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}, {"Sec-Fetch-Site", "cross-site"}},
       true},
      {"Sec-Fetch-Site wins over a foreign Origin",
       {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}, {"Sec-Fetch-Site", "same-origin"}},
       false},
      {"any of several Sec-Fetch-Site fields",
       {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Site", "cross-site"}},
       true},
      {"Origin equal to Host", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}}, false},
      {"Origin host differs", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example:8080"}}, true},
      {"Origin port differs", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8081"}}, true},
      {"Origin without port is 80 for http", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1"}}, true},
      {"default port filled in on both sides", {{"Host", "localhost"}, {"Origin", "http://localhost:80"}}, false},
      {"https default is 443", {{"Host", "localhost:443"}, {"Origin", "https://localhost"}}, false},
      {"https default is not 80", {{"Host", "localhost"}, {"Origin", "https://localhost"}}, true},
      {"host names compare without case", {{"Host", "LocalHost:8080"}, {"Origin", "http://localhost:8080"}}, false},
      {"IPv6 literal", {{"Host", "[::1]:8080"}, {"Origin", "http://[::1]:8080"}}, false},
      {"IPv6 literal, other port", {{"Host", "[::1]:8080"}, {"Origin", "http://[::1]:9090"}}, true},
      {"Origin null (sandboxed page, file:)", {{"Host", "127.0.0.1:8080"}, {"Origin", "null"}}, true},
      {"Origin without scheme", {{"Host", "127.0.0.1:8080"}, {"Origin", "127.0.0.1:8080"}}, true},
      {"Origin of another scheme", {{"Host", "abc"}, {"Origin", "chrome-extension://abc"}}, true},
      {"Origin with a path", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080/"}}, true},
      {"Origin with user info", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://x@127.0.0.1:8080"}}, true},
      {"Origin with a bad port", {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:80x"}}, true},
      {"Origin with an empty host", {{"Host", ":8080"}, {"Origin", "http://:8080"}}, true},
      {"Origin without Host", {{"Origin", "http://127.0.0.1:8080"}}, true},
  };
  for (const auto& c : cases) {
    platform::http::Request r;
    r.method = "POST";
    for (const auto& [name, value] : c.headers) r.headers.Add(name, value);
    EXPECT_EQ(IsCrossOrigin(r), c.crossOrigin) << c.what;
  }
}

// Host names a foreign site while the authority equals the Origin, so the first check passes only
// if the authority is used in place of Host.
TEST(CrossOriginTest, AbsoluteFormAuthorityReplacesHost) {
  platform::http::Request r;
  r.scheme = "http";
  r.authority = "127.0.0.1:8080";
  r.headers.Add("Host", "other.example");
  r.headers.Add("Origin", "http://127.0.0.1:8080");
  EXPECT_FALSE(IsCrossOrigin(r));
  // Now the authority agrees with Host and differs from Origin, which makes the same request
  // cross-origin.
  r.authority = "other.example";
  EXPECT_TRUE(IsCrossOrigin(r));
}

}  // namespace
}  // namespace inkrove::handlers
