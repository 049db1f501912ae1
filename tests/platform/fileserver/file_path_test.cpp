/*
 * Checks how a URL path becomes a file path under a root directory, and how the last element of a
 * path is found.
 */
#include "platform/fileserver/file_path.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::fileserver {
namespace {

// A ".." that would climb above the root is dropped: "/a/../../.." gives the root itself.
TEST(FilePathTest, NamesStayBelowTheRoot) {
  struct Case {
    const char* root;
    const char* url;
    const char* path;
  };
  const Case cases[] = {
      {"frontend/build", "/", "frontend/build"},
      {"frontend/build", "/static/js/", "frontend/build/static/js"},
      {"frontend/build", "/../../etc/passwd", "frontend/build/etc/passwd"},
      {"frontend/build", "/a/../../..", "frontend/build"},
      {"frontend/build", "..", "frontend/build"},
      {"/srv/", "/x", "/srv/x"},
      {"", "/x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(FilePathBelowRoot(c.root, c.url), c.path) << c.root << " + " << c.url;
}

TEST(FilePathTest, BaseName) {
  EXPECT_EQ(BaseName("/static/js"), "js");
  EXPECT_EQ(BaseName("/app.js/"), "app.js");
  EXPECT_EQ(BaseName("/"), "/");
  EXPECT_EQ(BaseName("///"), "/");
  // A path of slashes alone yields "/", and an empty path yields ".".
  EXPECT_EQ(BaseName(""), ".");
  EXPECT_EQ(BaseName("name"), "name");
}

}  // namespace
}  // namespace platform::fileserver
