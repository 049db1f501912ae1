#include "internal/storage/file_names.h"

#include <gtest/gtest.h>

namespace inkrove::storage {
namespace {

TEST(FileNamesTest, EntryNames) {
  struct Case {
    std::string_view name;
    bool accepted;
  };
  const Case cases[] = {
      {"notes.md", true}, {".md", true},  {"...", true},   {"a b", true}, {"..md", true}, {"", false},   {".", false},
      {"..", false},      {"a/b", false}, {"../x", false}, {"/", false},  {"x/", false},  {"/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsEntryName(c.name), c.accepted) << '"' << c.name << '"';
}

TEST(FileNamesTest, MarkdownExtension) {
  struct Case {
    std::string_view name;
    std::string_view expected;
  };
  const Case cases[] = {
      {"notes", "notes.md"}, {"notes.md", "notes.md"},      {"a.MD", "a.MD.md"},
      {"a.Md", "a.Md.md"},   {"notes.txt", "notes.txt.md"}, {"notes.", "notes..md"},
      {".md", ".md"},        {"a.md.txt", "a.md.txt.md"},   {"md", "md.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithMarkdownExtension(c.name), c.expected) << c.name;
}

TEST(FileNamesTest, JoinCleansLexically) {
  struct Case {
    std::string_view dir;
    std::string_view name;
    std::string_view expected;
  };
  // A `..` cancels the element before it; with none left it stays in a relative path and vanishes
  // at the root. So `a/b/../../..` becomes `..`, but `/../data` becomes `/data`.
  const Case cases[] = {
      {"./data", "notes.md", "data/notes.md"},
      {"/srv/data/", "a.md", "/srv/data/a.md"},
      {"data/../notes", "a.md", "notes/a.md"},
      {"data", "a.md", "data/a.md"},
      {".", "a.md", "a.md"},
      {"", "a.md", "a.md"},
      {"/", "a.md", "/a.md"},
      {"//srv//data//", "a.md", "/srv/data/a.md"},
      {"../data", "a.md", "../data/a.md"},
      {"../../x/..", "a.md", "../../a.md"},
      {"/../data", "a.md", "/data/a.md"},
      {"a/./b/.", "c.md", "a/b/c.md"},
      {"a/b/../..", "c.md", "c.md"},
      {"a/b/../../..", "c.md", "../c.md"},
      {"data", "..md", "data/..md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinPath(c.dir, c.name), c.expected) << '"' << c.dir << "\" + \"" << c.name << '"';
  }
}

}  // namespace
}  // namespace inkrove::storage
