#include "platform/router/router.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/file_api_routes.h"
#include "tests/support/recording_writer.h"

namespace platform::router {
namespace {

using test_support::RecordingWriter;

// The handler that runs fills in `handler` and `vars`, and Serve adds the rest afterwards. An
// empty `handler` beside a 301 therefore shows that the router answered alone.
struct Served {
  int status = 0;
  std::string handler;  // name of the handler that ran, "" for none
  std::vector<std::pair<std::string, std::string>> vars;
  std::string location;
};

// The route table of the file API, each handler recording its name.
class RouterTest : public testing::Test {
 protected:
  RouterTest() {
    test_support::AddFileApiRoutes(router_, [this](std::string name) { return Recorder(std::move(name)); });
  }

  // The lambda keeps its own copy of the name, as the argument is gone by the time a request
  // comes. It may hold `this` because router_ is a member of the same fixture.
  http::Handler Recorder(std::string name) {
    return [this, name](http::ResponseWriter& w, http::Request& r) {
      served_.handler = name;
      served_.vars = r.vars;
      w.WriteHeader(299);
    };
  }

  Served Serve(std::string method, std::string path) {
    http::Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    // With no scheme, authority or query set, a redirect's Location is just the encoded path.
    r.target = r.path;
    return Serve(r);
  }

  Served Serve(http::Request& r) {
    // One fixture serves a whole table of cases, so without this reset a request that runs no
    // handler would show the previous one's name.
    served_ = {};
    RecordingWriter w;
    router_.ServeHTTP(w, r);
    served_.status = w.status;
    if (auto location = w.headers.Get("Location")) served_.location = std::string(*location);
    EXPECT_TRUE(w.body.empty());
    return served_;
  }

  Router router_;
  Served served_;
};

TEST_F(RouterTest, ChoosesTheFirstRouteThatHolds) {
  struct Case {
    const char* method;
    const char* path;  // percent-decoded, as the server passes it
    const char* handler;
    const char* filename;  // the path variable, nullptr for none
  };
  const Case cases[] = {
      {"GET", "/api/files", "list", nullptr},
      {"POST", "/api/files", "create", nullptr},
      {"GET", "/api/files/notes", "get", "notes"},
      {"PUT", "/api/files/notes.md", "update", "notes.md"},
      {"DELETE", "/api/files/a b", "delete", "a b"},
      {"GET", "/api/files/\n\xff\xfe", "get", "\n\xff\xfe"},  // any byte but "/"
      {"GET", "/api/files/..a", "get", "..a"},
      // A known API path with another method goes on to the catch-all.
      {"PATCH", "/api/files/a", "frontend", nullptr},
      {"POST", "/api/files/a", "frontend", nullptr},
      {"PUT", "/api/files", "frontend", nullptr},
      {"DELETE", "/api/files", "frontend", nullptr},
      {"OPTIONS", "/api/files", "frontend", nullptr},
      {"OPTIONS", "/api/files/a", "frontend", nullptr},
      {"HEAD", "/api/files", "frontend", nullptr},  // HEAD is not GET
      {"HEAD", "/api/files/a", "frontend", nullptr},
      {"get", "/api/files", "frontend", nullptr},  // methods are case-sensitive
      {"Get", "/api/files/a", "frontend", nullptr},
      // Paths that no API template matches as a whole.
      {"GET", "/api", "frontend", nullptr},
      {"GET", "/api/", "frontend", nullptr},
      {"GET", "/apix", "frontend", nullptr},
      {"GET", "/api-docs", "frontend", nullptr},
      {"GET", "/api/files/", "frontend", nullptr},  // no trailing slash is dropped
      {"GET", "/api/filesx", "frontend", nullptr},
      {"GET", "/api/files/a/b", "frontend", nullptr},  // also when sent as a%2Fb
      {"GET", "/api/files/a/", "frontend", nullptr},
      {"GET", "/API/files", "frontend", nullptr},
      {"GET", "/", "frontend", nullptr},
      {"BREW", "/index.html", "frontend", nullptr},
  };
  for (const auto& c : cases) {
    const Served served = Serve(c.method, c.path);
    const std::string what = std::string(c.method) + " " + c.path;
    EXPECT_EQ(served.status, 299) << what;
    EXPECT_EQ(served.handler, c.handler) << what;
    if (c.filename == nullptr) {
      EXPECT_TRUE(served.vars.empty()) << what;
    } else {
      ASSERT_EQ(served.vars.size(), 1u) << what;
      EXPECT_EQ(served.vars[0].first, "filename") << what;
      EXPECT_EQ(served.vars[0].second, c.filename) << what;
    }
  }
}

TEST_F(RouterTest, RedirectsUncleanPathsWhateverTheMethod) {
  struct Case {
    const char* method;
    const char* path;
    const char* location;
  };
  // The catch-all would accept these paths, so the 301 shows that cleaning comes before route
  // selection. In the last case ".." removes "a b", which leaves "/c d", and the space is then
  // encoded as %20.
  const Case cases[] = {
      {"GET", "//api/files", "/api/files"},
      {"POST", "/api//files", "/api/files"},
      {"PUT", "/api/files/./a", "/api/files/a"},
      {"GET", "/api/files/..", "/api"},
      {"DELETE", "/api/files/a/../b", "/api/files/b"},
      {"BREW", "/./", "/"},
      {"GET", "", "/"},
      {"GET", "/a b/../c d", "/c%20d"},
  };
  for (const auto& c : cases) {
    const Served served = Serve(c.method, c.path);
    const std::string what = std::string(c.method) + " \"" + c.path + "\"";
    EXPECT_EQ(served.status, 301) << what;
    EXPECT_EQ(served.location, c.location) << what;
    EXPECT_EQ(served.handler, "") << what << ": no handler runs";
  }
}

TEST_F(RouterTest, RedirectKeepsAbsoluteFormAndQuery) {
  http::Request r;
  r.method = "GET";
  r.target = "http://127.0.0.1:8080/api/files/a%2F..%2Fb?v=1";
  r.scheme = "http";
  r.authority = "127.0.0.1:8080";
  // The decoded form of the target's path: its %2F have become slashes, so ".." counts as an
  // element and takes "a" away. The Location is built from this path and the fields around it,
  // with the query unchanged.
  r.path = "/api/files/a/../b";
  r.rawQuery = "v=1";
  r.hasQuery = true;
  EXPECT_EQ(Serve(r).location, "http://127.0.0.1:8080/api/files/b?v=1");
}

TEST(RouterTemplateTest, VariablesAndLiteralsAnywhere) {
  Router router;
  std::vector<std::pair<std::string, std::string>> seen;
  auto record = [&seen](http::ResponseWriter& w, http::Request& r) {
    seen = r.vars;
    w.WriteHeader(299);
  };
  // Needs a literal ".md" at the end, so "/docs/x" fails here and falls to the next route, while
  // "/docs/x.md" would stop here with dir "docs".
  router.Handle("/{dir}/{name}.md", "GET", record);
  router.Handle("/docs/{a}", "GET", record);
  router.Handle("/a{b", "GET", record);  // an unclosed "{" is literal
  router.Handle("/e{}", "GET", record);  // so is "{}"
  struct Case {
    const char* path;
    int status;
    std::vector<std::pair<std::string, std::string>> vars;
  };
  // In "/d/.md" nothing is left for {name} before ".md", and no later route fits, so the answer is
  // 404. "/ab" and "/ex" show that the literal braces must be present in the path.
  const Case cases[] = {
      {"/d/notes.md", 299, {{"dir", "d"}, {"name", "notes"}}},
      {"/d/a.b.md", 299, {{"dir", "d"}, {"name", "a.b"}}},  // the longest run that fits
      {"/d/.md", 404, {}},                                  // a variable takes one byte at least
      {"/docs/x", 299, {{"a", "x"}}},                       // the first route does not hold
      {"/a{b", 299, {}},
      {"/ab", 404, {}},
      {"/e{}", 299, {}},
      {"/ex", 404, {}},
  };
  for (const auto& c : cases) {
    // No handler runs on a 404, so the variables of the case before would otherwise still be here.
    seen.clear();
    RecordingWriter w;
    http::Request r;
    r.method = "GET";
    r.path = c.path;
    router.ServeHTTP(w, r);
    EXPECT_EQ(w.status, c.status) << c.path;
    EXPECT_EQ(seen, c.vars) << c.path;
  }
}

TEST(RouterTemplateTest, WithoutACatchAllAnUnmatchedRequestIsNotFound) {
  Router router;
  router.PathPrefix("/api").Handle("/files", "GET",
                                   [](http::ResponseWriter& w, http::Request&) { w.WriteHeader(299); });
  RecordingWriter w;
  http::Request r;
  r.method = "POST";
  r.path = "/api/files";
  router.ServeHTTP(w, r);
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "404 page not found\n");
}

}  // namespace
}  // namespace platform::router
