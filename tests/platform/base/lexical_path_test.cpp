#include "platform/base/lexical_path.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(LexicalPathTest, CleansLexically) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"//", "/"},
      {"/a/", "/a"},
      {"/a//b/./c/", "/a/b/c"},
      {"/a/../b", "/b"},
      {"/../../x", "/x"},
      {"/..", "/"},
      {"..", ".."},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../../a/..", "../.."},
      {"a/b/..", "a"},
      {"/a/b/../../..", "/"},
      {"/.../x", "/.../x"},
      {"/a\\..\\b", "/a\\..\\b"},
      {"./data/", "data"},
      {"data/../notes/a.md", "notes/a.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << '"' << c.in << '"';
}

}  // namespace
}  // namespace platform
