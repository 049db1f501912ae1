/*
 * Checks how a directory becomes an HTML page of links. ReadListingEntries collects names with a
 * flag for directories, and RenderListing sorts them and writes one line per entry, using
 * percent-encoding for the link and HTML escaping for the visible text. The tests cover rendering
 * from fixed entries, the two escaping helpers, and reading a real directory.
 */
#include "platform/fileserver/dir_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/base/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace platform::fileserver {
namespace {

using test_support::TempDir;

TEST(DirListingTest, RendersSortedEscapedLines) {
  // The input is deliberately unsorted. Order follows byte values, so "." (0x2E) precedes "A"
  // (0x41), which precedes "a" (0x61).
  const std::string page = RenderListing({
      {"b.txt", false},
      {"c", true},
      {"A.txt", false},
      {"x<y&z", false},
      {"a:b", false},
      {"q?#%\"' .txt", false},
      {"d:ir", true},
      {".hidden", false},
      {"caf\xC3\xA9", false},
  });
  EXPECT_EQ(page,
            "<!doctype html>\n"
            "<meta name=\"viewport\" content=\"width=device-width\">\n"
            "<pre>\n"
            "<a href=\".hidden\">.hidden</a>\n"
            "<a href=\"A.txt\">A.txt</a>\n"
            "<a href=\"./a:b\">a:b</a>\n"
            "<a href=\"b.txt\">b.txt</a>\n"
            "<a href=\"c/\">c/</a>\n"
            "<a href=\"caf%C3%A9\">caf\xC3\xA9</a>\n"
            "<a href=\"./d:ir/\">d:ir/</a>\n"
            "<a href=\"q%3F%23%25%22%27%20.txt\">q?#%&#34;&#39; .txt</a>\n"
            "<a href=\"x%3Cy&z\">x&lt;y&amp;z</a>\n"
            "</pre>\n");
}

TEST(DirListingTest, LinkKeepsThePathByteSet) {
  // A colon in the first segment would make the link parse as a URL scheme, hence the "./" in
  // front.
  EXPECT_EQ(ListingLink("azAZ09-_.~$&+,/:;=@"), "./azAZ09-_.~$&+,/:;=@");
  EXPECT_EQ(ListingLink("a b\tc>"), "a%20b%09c%3E");
  EXPECT_EQ(EscapeHtml("<&>\"'"), "&lt;&amp;&gt;&#34;&#39;");
}

TEST(DirListingTest, ReadsEntriesWithTheirKind) {
  TempDir dir;
  dir.WriteFile("file.txt", "x");
  dir.MakeDir("sub");
  dir.WriteFile(".dot", "");
  // The link target is relative and resolves to the real directory beside it, so following links
  // would wrongly give this entry a slash.
  ASSERT_EQ(symlink("sub", dir.Join("link-to-dir").c_str()), 0);
  // The flag set here is checked at the end: fcntl returns -1 for a closed descriptor, so getting
  // FD_CLOEXEC back shows it is still open.
  platform::UniqueFd fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  auto entries = ReadListingEntries(fd.get(), dir.path());
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  const std::string page = RenderListing(*entries);
  EXPECT_NE(page.find("<a href=\".dot\">.dot</a>\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"file.txt\">file.txt</a>\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"sub/\">sub/</a>\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"link-to-dir\">link-to-dir</a>\n"), std::string::npos) << "a link is no directory";
  EXPECT_EQ(entries->size(), 4u) << "no . or ..";
  // The caller's descriptor stays usable.
  EXPECT_EQ(fcntl(fd.get(), F_GETFD), FD_CLOEXEC);
}

}  // namespace
}  // namespace platform::fileserver
