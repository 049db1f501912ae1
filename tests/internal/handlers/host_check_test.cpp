#include "internal/handlers/host_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace inkrove::handlers {
namespace {

TEST(HostCheckTest, LoopbackListenHosts) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"::1", true},
      {"[::1]", true},
      {"::ffff:127.0.0.1", true},
      {"localhost", true},
      {"LOCALHOST", true},
      {"app.localhost", true},
      {"", false},
      {"0.0.0.0", false},
      {"::", false},
      {"[::]", false},
      {"192.168.1.5", false},
      {"notes.lan", false},
      {"localhost.example", false},
      {"128.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(HostCheckTest, AllowedHosts) {
  // std::nullopt means that no list was given, which leaves the default rules alone in force.
  const HostPolicy none = NewHostPolicy("127.0.0.1", std::nullopt);
  const HostPolicy some = NewHostPolicy("127.0.0.1", " notes.example.com , Wiki.LAN.,proxy:8443,,");
  // Each entry is trimmed, lowercased and stripped of a trailing dot and a port, so " Wiki.LAN."
  // becomes "wiki.lan" and "proxy:8443" becomes "proxy". The empty entries after the last commas
  // are dropped, and the order is kept.
  EXPECT_EQ(some.allowed, (std::vector<std::string>{"notes.example.com", "wiki.lan", "proxy"}));
  struct Case {
    // A std::string with an explicit length, because two rows hold a NUL byte at which a C string
    // would end.
    std::string authority;
    bool byDefault;
    bool withList;
  };
  // A listed name adds to the default rules and takes nothing from them, so no row is true by
  // default and false with the list. Names must match as a whole: neither a suffix such as
  // "evillocalhost" nor a subdomain of a listed name passes.
  const Case cases[] = {
      {"127.0.0.1:8080", true, true},
      {"127.0.0.1", true, true},
      {"10.1.2.3:80", true, true},  // an IP literal cannot be rebound
      {"[::1]:8080", true, true},
      {"[fe80::1]", true, true},
      {"localhost:8080", true, true},
      {"LocalHost", true, true},
      {"localhost.:8080", true, true},
      {"app.localhost:3000", true, true},
      {"evil.example:8080", false, false},
      {"localhost.evil.example", false, false},
      {"evillocalhost", false, false},
      {"127.0.0.1.evil.example", false, false},
      {"127.1", false, false},  // not how a browser writes an address
      {"[::1", false, false},
      {"[evil.example]", false, false},
      {std::string("127.0.0.1\0.evil.example", 23), false, false},  // a NUL does not end the name
      {std::string("[::1\0]", 6), false, false},
      {"", false, false},
      {":8080", false, false},
      {"notes.example.com:443", false, true},
      {"NOTES.example.com.", false, true},
      {"wiki.lan", false, true},
      {"proxy:9999", false, true},  // any port
      {"sub.notes.example.com", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsHostAllowed(none, c.authority), c.byDefault) << c.authority;
    EXPECT_EQ(IsHostAllowed(some, c.authority), c.withList) << c.authority;
  }
}

TEST(HostCheckTest, RefusesOnlyBrowserRequestsToForeignNamesOnLoopback) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    Fields headers;
    bool refused;
  };
  const Case cases[] = {
      {"rebinding: same-origin to a foreign name",
       {{"Host", "evil.example:8080"}, {"Origin", "http://evil.example:8080"}, {"Sec-Fetch-Site", "same-origin"}},
       true},
      {"Sec-Fetch-Mode alone marks a browser", {{"Host", "evil.example:8080"}, {"Sec-Fetch-Mode", "navigate"}}, true},
      {"Origin alone marks a browser", {{"Host", "evil.example:8080"}, {"Origin", "null"}}, true},
      {"Sec-Fetch-Site alone marks a browser", {{"Host", "evil.example"}, {"Sec-Fetch-Site", "none"}}, true},
      // A same-origin GET from a plain-HTTP page: no Fetch Metadata, no Origin.
      {"Accept-Language alone marks a browser",
       {{"Host", "evil.example"}, {"Accept-Language", "en-US,en;q=0.9"}},
       true},
      {"an emptied Accept-Language still does", {{"Host", "evil.example"}, {"Accept-Language", ""}}, true},
      {"no Host at all", {{"Sec-Fetch-Mode", "cors"}}, true},
      {"no marks: curl or a script",
       {{"Host", "evil.example:8080"}, {"User-Agent", "curl/8.5.0"}, {"Accept", "*/*"}},
       false},
      {"the loopback address", {{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "same-origin"}}, false},
      {"localhost", {{"Host", "localhost:8080"}, {"Sec-Fetch-Site", "same-origin"}}, false},
  };
  const HostPolicy loopback = NewHostPolicy("127.0.0.1", std::nullopt);
  const HostPolicy everywhere = NewHostPolicy("", std::nullopt);
  const HostPolicy any = NewHostPolicy("127.0.0.1", "notes.example.com, *");
  for (const auto& c : cases) {
    platform::http::Request r;
    for (const auto& [name, value] : c.headers) r.headers.Add(name, value);
    EXPECT_EQ(IsRefusedHost(loopback, r), c.refused) << c.what;
    EXPECT_FALSE(IsRefusedHost(everywhere, r)) << c.what << ": a server on every address checks nothing";
    EXPECT_FALSE(IsRefusedHost(any, r)) << c.what << ": \"*\" allows every host";
  }
  // An absolute-form target's authority takes the place of Host.
  platform::http::Request absolute;
  absolute.scheme = "http";
  absolute.authority = "evil.example";
  absolute.headers.Add("Host", "127.0.0.1");
  absolute.headers.Add("Sec-Fetch-Mode", "cors");
  EXPECT_TRUE(IsRefusedHost(loopback, absolute));
  absolute.authority = "127.0.0.1:8080";
  absolute.headers.Set("Host", "evil.example");
  EXPECT_FALSE(IsRefusedHost(loopback, absolute));
}

}  // namespace
}  // namespace inkrove::handlers
