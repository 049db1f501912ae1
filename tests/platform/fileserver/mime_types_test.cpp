#include "platform/fileserver/mime_types.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace platform::fileserver {
namespace {

using test_support::TempDir;

struct Lookup {
  const char* extension;
  const char* expected;
};

// The label goes into the failure message, since several tests share this helper.
void ExpectLookups(const ExtensionTable& table, const std::vector<Lookup>& lookups, const char* what) {
  for (const auto& l : lookups) {
    EXPECT_EQ(table.TypeByExtension(l.extension), l.expected) << what << ": " << l.extension;
  }
}

TEST(MimeTypesTest, BuiltInRowsWithoutHostFiles) {
  // The path cannot be opened and there are no mime.types files to fall back on, which leaves the
  // built-in rows alone.
  const ExtensionTable table = ExtensionTable::Build({.globs2 = {"/nonexistent/globs2"}, .mimeTypes = {}});
  ExpectLookups(table,
                {{".html", "text/html; charset=utf-8"},
                 {".htm", "text/html; charset=utf-8"},
                 {".HTML", "text/html; charset=utf-8"},
                 {".Js", "text/javascript; charset=utf-8"},
                 {".mjs", "text/javascript; charset=utf-8"},
                 {".css", "text/css; charset=utf-8"},
                 {".PNG", "image/png"},
                 {".svg", "image/svg+xml"},
                 {".wasm", "application/wasm"},
                 {".json", "application/json"},
                 {".avif", "image/avif"},
                 {".xml", "text/xml; charset=utf-8"},
                 {".txt", ""},
                 {"", ""},
                 {".", ""}},
                "built-in");
}

TEST(MimeTypesTest, Globs2AddsSimplePatternsFirstLineWins) {
  TempDir dir;
  dir.WriteFile("globs2",
                "# comment line\n"
                "80:text/x-first:*.dup\n"
                "50:text/x-second:*.dup\n"
                "50:text/plain:*.txt\n"
                "50:text/x-c; charset=latin1:*.c\n"
                "50:text/x-CAP:*.C\n"
                "50:image/x-override:*.png\n"
                "50:application/x-flagged:*.flag:cs\n"
                "50:application/x-glob:*.[ab]\n"
                "50:application/x-question:*.q?\n"
                "50:application/x-name:README\n"
                "50:application/x-short:*.\n"
                "50:application/x-crlf:*.crlf\r\n"
                "broken line\n"
                ":application/x-noweight:*.nw\n");
  dir.WriteFile("mime.types", "application/x-never  never\n");
  const ExtensionTable table = ExtensionTable::Build(
      {.globs2 = {dir.Join("missing"), dir.Join("globs2")}, .mimeTypes = {dir.Join("mime.types")}});
  ExpectLookups(table,
                {{".dup", "text/x-first; charset=utf-8"},
                 {".txt", "text/plain; charset=utf-8"},
                 {".TXT", "text/plain; charset=utf-8"},
                 {".c", "text/x-c; charset=latin1"},
                 {".C", "text/x-CAP; charset=utf-8"},
                 {".png", "image/png"},  // built-in rows win
                 {".flag", "application/x-flagged"},
                 {".[ab]", ""},
                 {".q?", ""},
                 {".crlf", "application/x-crlf"},
                 {".nw", ""},
                 {".never", ""}},  // mime.types are read only without globs2
                "globs2");
}

TEST(MimeTypesTest, MimeTypesFilesReplaceInOrderOnlyWithoutGlobs2) {
  TempDir dir;
  // Fields are separated by spaces or tabs, and what follows "#" is ignored, so "comment" and
  // "ext" must not turn into extensions.
  dir.WriteFile("first.types",
                "# type  extensions\n"
                "text/x-one        one shared\n"
                "image/x-png-host  png\n"
                "application/x-cmt cmt # trailing comment ext\n"
                "application/x-alone\n");
  dir.WriteFile("second.types", "application/x-two\tshared   two\n");
  // The files are read in the given order and a later row replaces an earlier one: "shared" is
  // text/x-one after the first file and application/x-two after the second. The missing file
  // between them does not end the reading.
  const ExtensionTable table = ExtensionTable::Build(
      {.globs2 = {dir.Join("no-globs2")},
       .mimeTypes = {dir.Join("first.types"), dir.Join("missing.types"), dir.Join("second.types")}});
  ExpectLookups(table,
                {{".one", "text/x-one; charset=utf-8"},
                 {".shared", "application/x-two"},
                 {".two", "application/x-two"},
                 {".png", "image/x-png-host"},  // host files replace built-in rows
                 {".cmt", "application/x-cmt"},
                 {".comment", ""},
                 {".ext", ""},
                 {".html", "text/html; charset=utf-8"}},
                "mime.types");
}

TEST(MimeTypesTest, EmptyGlobs2StillStopsTheSearch) {
  TempDir dir;
  dir.WriteFile("globs2", "");
  dir.WriteFile("mime.types", "application/x-never never\n");
  // A globs2 file that exists counts as found even when it holds no rows, so mime.types is still
  // not consulted.
  const ExtensionTable table =
      ExtensionTable::Build({.globs2 = {dir.Join("globs2")}, .mimeTypes = {dir.Join("mime.types")}});
  EXPECT_EQ(table.TypeByExtension(".never"), "");
}

TEST(MimeTypesTest, DefaultTableIsBuiltOnceForConcurrentCallers) {
  // The vector gets its full size before the threads start, and each thread writes only its own
  // element, so no lock is needed.
  std::vector<const ExtensionTable*> seen(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &DefaultExtensionTable(); });
  }
  // All threads must have ended before their results are read below.
  for (auto& t : threads) t.join();
  // Equal addresses show that the callers share one table, not merely equal ones.
  for (const auto* table : seen) EXPECT_EQ(table, seen[0]);
  EXPECT_EQ(seen[0]->TypeByExtension(".css"), "text/css; charset=utf-8");
}

// A leading dot counts like any other, so ".bashrc" is all extension. A trailing dot gives ".",
// which is not the same as having no extension.
TEST(MimeTypesTest, ExtensionIsFromTheLastDot) {
  EXPECT_EQ(FileExtension("app.min.js"), ".js");
  EXPECT_EQ(FileExtension("Makefile"), "");
  EXPECT_EQ(FileExtension(".bashrc"), ".bashrc");
  EXPECT_EQ(FileExtension("trailing."), ".");
}

}  // namespace
}  // namespace platform::fileserver
