// The frontend file handler through the real binary: a tree under
// frontend/build in a temporary working directory, requests as raw bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_date.h"
#include "tests/support/child.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using test_support::HttpConnection;
using test_support::HttpResponse;
using test_support::InDir;
using test_support::ServerProcess;
using test_support::TempDir;

constexpr std::time_t kFixedTime = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
// Must denote the same instant as kFixedTime, because tests send it as a condition and also expect
// it back in Last-Modified.
const std::string kFixedDate = "Sun, 06 Nov 1994 08:49:37 GMT";

// Sets access and modification time to a whole second, the resolution of HTTP dates.
// AT_SYMLINK_NOFOLLOW changes a link itself rather than its target. A failed ASSERT leaves only
// this helper, so the calling function carries on.
void SetModified(const std::string& path, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// 100 bytes that differ from each other, so a wrong offset shows.
std::string HundredBytes() {
  std::string data;
  // The remainder keeps values between '!' (33) and 'z' (122). Without it, i = 99 would give 132,
  // outside ASCII. Printable bytes make the content sniff as text/plain, which the multipart test
  // expects in its part heads.
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<char>('!' + i % 90));
  return data;
}

// The extra text must consist of whole header lines, each ending in CRLF, since the final CRLF
// here closes the header block. "Connection: close" makes the server end the connection after the
// reply.
std::string Request(const std::string& method, const std::string& target, const std::string& extra = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n" + extra + "\r\n";
}

std::optional<HttpResponse> Send(int port, const std::string& method, const std::string& target,
                                 const std::string& extra = "") {
  // The last argument marks HEAD, whose reply announces a Content-Length but carries no body to
  // wait for.
  return test_support::Exchange(port, Request(method, target, extra), method == "HEAD");
}

// One server over one fixture tree for the whole group.
class FileHandlerTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the group. The server starts with the temporary directory
  // as its working directory, which is how it finds the relative path frontend/build. Tests that
  // change the tree use file names of their own, so the fixtures below stay as the other tests
  // expect them.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const TempDir& d = *dir_;
    d.WriteFile("frontend/build/index.html", "<!doctype html><title>inkrove</title>\n");
    d.WriteFile("frontend/build/app.js", "console.log('app');\n");
    d.WriteFile("frontend/build/static/js/main.js", "export {};\n");
    d.WriteFile("frontend/build/my dir/index.html", "spaced\n");
    d.WriteFile("frontend/build/hundred.bin", HundredBytes());
    d.WriteFile("frontend/build/empty.bin", "");
    d.WriteFile("frontend/build/robots.txt", "User-agent: *\nDisallow:\n");
    // The explicit length of 16 keeps the three NUL bytes; built from the literal alone, the
    // string would stop after the first eight.
    d.WriteFile("frontend/build/LOGO.PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    d.WriteFile("frontend/build/blob", std::string("\0\1\2\3\4\5\6\7\x08", 9));
    // No extension, leading spaces and an upper-case marker: only sniffing can find that this is
    // HTML.
    d.WriteFile("frontend/build/page", "  <HTML><body>x</body>");
    d.WriteFile("frontend/build/Style.CSS", "body{}");
    d.WriteFile("frontend/build/fixed.txt", "fixed time\n");
    d.WriteFile("frontend/build/epoch.txt", "epoch time\n");
    d.WriteFile("frontend/build/list/b.txt", "b");
    d.WriteFile("frontend/build/list/A.txt", "A");
    d.WriteFile("frontend/build/list/x<y&z", "");
    d.WriteFile("frontend/build/list/a:b", "");
    d.MakeDir("frontend/build/list/c");
    d.MakeDir("frontend/build/empty-dir");
    d.MakeDir("data");
    // Times are set after all the writing, since a write would move them to the present. The same
    // holds for empty-dir: creating an entry in it later would change its modification time and
    // break the listing test.
    SetModified(d.Join("frontend/build/fixed.txt"), kFixedTime);
    SetModified(d.Join("frontend/build/hundred.bin"), kFixedTime);
    SetModified(d.Join("frontend/build/epoch.txt"), 0);
    SetModified(d.Join("frontend/build/empty-dir"), kFixedTime);
    // The link points to itself, so resolving it fails with a loop error rather than "not found".
    symlink("loop", d.Join("frontend/build/loop").c_str());
    mkfifo(d.Join("frontend/build/fifo").c_str(), 0644);
    symlink("/dev/zero", d.Join("frontend/build/zero").c_str());
    d.MakeDir("frontend/build/pipes");
    // A FIFO in the place of an index file brings the same refusal into play through a directory
    // request, not just through a direct path.
    mkfifo(d.Join("frontend/build/pipes/index.html").c_str(), 0644);
    server_ = new ServerProcess({"--data-dir", d.Join("data")}, InDir(d.path()));
  }
  static void TearDownTestSuite() {
    // The server goes first, because it runs inside the directory that the next line removes.
    delete server_;
    delete dir_;
  }
  // A fatal failure in SetUp skips the test body, so a server that did not start is reported with
  // its own error output instead of as a series of failed requests.
  void SetUp() override { ASSERT_TRUE(server_->ready()) << server_->Stderr(); }

  static int port() { return server_->port(); }
  static std::string LastModifiedOf(const std::string& relative) {
    struct stat status {};
    // The time is read from disk because files such as index.html get whatever moment the fixture
    // was written.
    stat(dir_->Join(relative).c_str(), &status);
    return platform::http::FormatHttpDate(status.st_mtime);
  }

  // The server's descriptor count once it is down to `expected`, or after
  // a few seconds of waiting for connections that are still closing.
  static int DescriptorsSettledAt(int expected) {
    int now = server_->OpenDescriptors();
    test_support::WaitUntil([&] { return (now = server_->OpenDescriptors()) <= expected; }, std::chrono::seconds(5));
    return now;
  }

  static TempDir* dir_;
  static ServerProcess* server_;
};

TempDir* FileHandlerTest::dir_ = nullptr;
ServerProcess* FileHandlerTest::server_ = nullptr;

TEST_F(FileHandlerTest, ServesTheIndexFileForTheRoot) {
  const auto r = Send(port(), "GET", "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "<!doctype html><title>inkrove</title>\n");
  EXPECT_EQ(r->Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r->Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(r->Header("Content-Length"), std::to_string(r->body.size()));
  // Formatting the file's own time with the same date function leaves only the choice of time and
  // header under test here.
  EXPECT_EQ(r->Header("Last-Modified"), LastModifiedOf("frontend/build/index.html"));
  EXPECT_FALSE(r->chunked);
  for (const char* absent : {"ETag", "Cache-Control", "Content-Encoding"}) {
    EXPECT_FALSE(r->Header(absent)) << absent;
  }
}

TEST_F(FileHandlerTest, RedirectsToCanonicalForms) {
  struct Case {
    const char* target;
    const char* location;
  };
  const Case cases[] = {
      {"/index.html", "./"},    {"/index.html?x=1", "./?x=1"}, {"/nothere/index.html", "./"},
      {"/static", "static/"},   {"/static/js", "js/"},         {"/static?v=2&w", "static/?v=2&w"},
      {"/static?", "static/"},  {"/app.js/", "../app.js"},     {"/app.js/?q", "../app.js?q"},
      {"/my%20dir", "my dir/"},
  };
  for (const auto& c : cases) {
    const auto r = Send(port(), "GET", c.target);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, 301) << c.target;
    EXPECT_EQ(r->Header("Location"), c.location) << c.target;
    EXPECT_EQ(r->body, "") << c.target;
  }
}

TEST_F(FileHandlerTest, ErrorRepliesForPathsThatDoNotServe) {
  struct Case {
    const char* what;
    std::string target;
    int status;
    std::string text;
  };
  // Longer than the 255 bytes that common Linux file systems allow for one name, so opening fails
  // with an error other than "not found" and must give 500, not 404.
  const std::string longName(300, 'n');
  const Case cases[] = {
      {"missing file", "/missing.js", 404, "404 page not found"},
      {"client-side route, no index fallback", "/editor/notes", 404, "404 page not found"},
      {"directory named in an index redirect", "/nothere/", 404, "404 page not found"},
      {"NUL in the name", "/a%00b", 404, "404 page not found"},
      {"a file used as a directory", "/app.js/x", 404, "404 page not found"},
      {"API path with another method goes here", "/api/files/a/b", 404, "404 page not found"},
      {"dot segments stay below the root", "/%2e%2e/%2e%2e/etc/passwd", 404, "404 page not found"},
      {"backslashes are plain bytes", "/..%5C..%5Cetc%5Cpasswd", 404, "404 page not found"},
      {"invalid UTF-8", "/%C0%AE%C0%AE/%FF", 404, "404 page not found"},
      {"loop of symbolic links", "/loop", 500, "500 Internal Server Error"},
      {"name longer than the file system allows", "/" + longName, 500, "500 Internal Server Error"},
  };
  // Taken before the first request, as the baseline for the leak check after the loop.
  const int descriptors = server_->OpenDescriptors();
  for (const auto& c : cases) {
    const auto r = Send(port(), "GET", c.target);
    ASSERT_TRUE(r) << c.what;
    // Dot segments may be answered by the router's clean redirect first; follow it once.
    if (r->status == 301) {
      // After a redirect only the final status is compared; the checks of body and headers below
      // apply to direct replies.
      const auto again = Send(port(), "GET", *r->Header("Location"));
      ASSERT_TRUE(again) << c.what;
      EXPECT_EQ(again->status, c.status) << c.what;
      continue;
    }
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, c.text + "\n") << c.what;
    EXPECT_EQ(r->Header("Content-Type"), "text/plain; charset=utf-8") << c.what;
    EXPECT_EQ(r->Header("X-Content-Type-Options"), "nosniff") << c.what;
  }
  // At most, rather than equal: the baseline may still include connections from earlier tests that
  // close in the meantime.
  EXPECT_LE(DescriptorsSettledAt(descriptors), descriptors) << "every failed open leaves nothing open";
}

// A FIFO or a device is never read (a FIFO without a writer would never
// end, /dev/zero never ends): it is answered at once as a file that cannot
// be opened, and the server goes on serving.
TEST_F(FileHandlerTest, FifosAndDevicesAreRefusedAtOnce) {
  for (const char* target : {"/fifo", "/zero", "/pipes/"}) {
    const auto started = std::chrono::steady_clock::now();
    const auto r = Send(port(), "GET", target);
    ASSERT_TRUE(r) << target;
    // The bound covers connecting, sending and reading the whole reply. Opening a FIFO for reading
    // normally blocks until a writer appears, so a handler that simply opened it would run past
    // this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << target;
    EXPECT_EQ(r->status, 500) << target;
    EXPECT_EQ(r->body, "500 Internal Server Error\n") << target;
    EXPECT_EQ(r->Header("Content-Type"), "text/plain; charset=utf-8") << target;
  }
  const auto after = Send(port(), "GET", "/app.js");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST_F(FileHandlerTest, EveryMethodIsAnsweredLikeGet) {
  const std::string content = "console.log('app');\n";
  // BREW is no standard method; it shows that the handler does not work from a list of known
  // names.
  for (const char* method : {"GET", "POST", "DELETE", "PUT", "PATCH", "BREW"}) {
    const auto r = Send(port(), method, "/app.js");
    ASSERT_TRUE(r) << method;
    EXPECT_EQ(r->status, 200) << method;
    EXPECT_EQ(r->body, content) << method;
    EXPECT_EQ(r->Header("Content-Type"), "text/javascript; charset=utf-8") << method;
  }
  // Uses a raw connection instead of Send, so that any bytes after the header block can be seen.
  // ReadUntilClose comes to an end because Request asks the server to close.
  HttpConnection connection(port());
  ASSERT_TRUE(connection.Send(Request("HEAD", "/app.js")));
  const auto head = connection.ReadResponse(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Length"), std::to_string(content.size()));
  EXPECT_EQ(head->Header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(connection.ReadUntilClose(), "") << "HEAD has no body";
}

TEST_F(FileHandlerTest, ListsADirectoryWithoutIndex) {
  const auto r = Send(port(), "GET", "/list/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->Header("Content-Type"), "text/html; charset=utf-8");
  // For a listing the header carries the directory's own time, not that of its newest file.
  EXPECT_EQ(r->Header("Last-Modified"), LastModifiedOf("frontend/build/list"));
  EXPECT_EQ(r->body,
            "<!doctype html>\n"
            "<meta name=\"viewport\" content=\"width=device-width\">\n"
            "<pre>\n"
            "<a href=\"A.txt\">A.txt</a>\n"
            "<a href=\"./a:b\">a:b</a>\n"
            "<a href=\"b.txt\">b.txt</a>\n"
            "<a href=\"c/\">c/</a>\n"
            "<a href=\"x%3Cy&z\">x&lt;y&amp;z</a>\n"
            "</pre>\n");
}

TEST_F(FileHandlerTest, DirectoryListingHonoursIfModifiedSinceOnly) {
  // The date equals the directory's time, which counts as not modified. Unlike the 304 for a file
  // in ConditionalRequests, this one carries no Last-Modified.
  const auto fresh = Send(port(), "GET", "/empty-dir/", "If-Modified-Since: " + kFixedDate + "\r\n");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->status, 304);
  EXPECT_FALSE(fresh->Header("Last-Modified"));
  const auto stale = Send(port(), "GET", "/empty-dir/", "If-Modified-Since: Sun, 06 Nov 1994 08:49:36 GMT\r\n");
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 200);
  EXPECT_EQ(stale->Header("Last-Modified"), kFixedDate);
  // On a file the If-Match tag alone would give 412 and the range alone 206, so a plain 200 shows
  // that both are ignored here.
  const auto ranged = Send(port(), "GET", "/empty-dir/", "Range: bytes=0-1\r\nIf-Match: \"x\"\r\n");
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 200) << "no other condition or range applies to a listing";
}

TEST_F(FileHandlerTest, ContentTypeByExtensionThenSniffing) {
  struct Case {
    const char* target;
    const char* type;
  };
  // The extension decides first and without regard to case, as LOGO.PNG and Style.CSS show. Names
  // without an extension, and .bin here, fall through to the content: blob holds control bytes,
  // page an HTML marker.
  const Case cases[] = {
      {"/robots.txt", "text/plain; charset=utf-8"},
      {"/LOGO.PNG", "image/png"},
      {"/Style.CSS", "text/css; charset=utf-8"},
      {"/blob", "application/octet-stream"},
      {"/page", "text/html; charset=utf-8"},
      {"/empty.bin", "text/plain; charset=utf-8"},  // nothing binary in no bytes
  };
  for (const auto& c : cases) {
    const auto r = Send(port(), "GET", c.target);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, 200) << c.target;
    EXPECT_EQ(r->Header("Content-Type"), c.type) << c.target;
  }
  // Sniffing reads ahead but the whole file is still sent.
  const auto blob = Send(port(), "GET", "/blob");
  ASSERT_TRUE(blob);
  // The nine bytes all lie within the window that sniffing inspects, so a handler that did not
  // return to the start would send an empty or shortened body. The explicit length keeps the
  // leading NUL in the expected string.
  EXPECT_EQ(blob->body, std::string("\0\1\2\3\4\5\6\7\x08", 9));
}

TEST_F(FileHandlerTest, ByteRangesOnAHundredByteFile) {
  const std::string data = HundredBytes();
  struct Case {
    const char* range;
    int status;
    std::string body;
    std::optional<std::string> contentRange;
  };
  const Case cases[] = {
      {"bytes=0-9", 206, data.substr(0, 10), "bytes 0-9/100"},
      {"bytes=-10", 206, data.substr(90), "bytes 90-99/100"},
      {"bytes=90-200", 206, data.substr(90), "bytes 90-99/100"},
      {"bytes=50-", 206, data.substr(50), "bytes 50-99/100"},
      {"bytes=200-", 416, "invalid range: failed to overlap\n", "bytes */100"},
      {"bytes=5-2", 416, "invalid range\n", std::nullopt},
      {"Bytes=0-1", 416, "invalid range\n", std::nullopt},
      {"bytes=0-99,0-99", 200, data, std::nullopt},
      {"bytes=, ,", 200, data, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = Send(port(), "GET", "/hundred.bin", std::string("Range: ") + c.range + "\r\n");
    ASSERT_TRUE(r) << c.range;
    EXPECT_EQ(r->status, c.status) << c.range;
    EXPECT_EQ(r->body, c.body) << c.range;
    EXPECT_EQ(r->Header("Content-Range"), c.contentRange) << c.range;
    EXPECT_EQ(r->Header("Content-Length"), std::to_string(r->body.size())) << c.range;
    // The 416 body is an error text, so the file's date must not be attached to it and the type
    // describes the message, not the file.
    if (c.status == 416) {
      EXPECT_FALSE(r->Header("Last-Modified")) << c.range;
      EXPECT_EQ(r->Header("Content-Type"), "text/plain; charset=utf-8") << c.range;
    } else {
      EXPECT_EQ(r->Header("Last-Modified"), kFixedDate) << c.range;
      EXPECT_EQ(r->Header("Accept-Ranges"), "bytes") << c.range;
    }
  }
  // Parsing a range against size 0 gives NoOverlap, yet an empty file is answered with 200 and not
  // 416.
  const auto empty = Send(port(), "GET", "/empty.bin", "Range: bytes=5-\r\n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body, "");
}

TEST_F(FileHandlerTest, MultipartBodyByteForByte) {
  const std::string data = HundredBytes();
  // The lengths add up to 1 + 1 + 10 + 10 = 22, below 100, so the ranges are honoured. They are
  // out of order and the last two share bytes 10 to 14; the reply must keep the order and repeat
  // those bytes.
  const auto r = Send(port(), "GET", "/hundred.bin", "Range: bytes=0-0,-1,10-19,5-14\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  const std::string type = r->Header("Content-Type").value_or("");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_EQ(type.substr(0, prefix.size()), prefix);
  // The boundary differs from reply to reply, so it is read from the header and then used to build
  // the expected body.
  const std::string boundary = type.substr(prefix.size());
  EXPECT_EQ(boundary.size(), 60u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos) << boundary;
  // Builds the expected text by hand rather than through MultipartLayout, so an error in that
  // class cannot cancel itself out. The first part has no leading CRLF.
  const auto part = [&](bool first, const std::string& range, const std::string& bytes) {
    return std::string(first ? "" : "\r\n") + "--" + boundary + "\r\nContent-Range: bytes " + range +
           "/100\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + bytes;  // sniffed: printable bytes
  };
  const std::string expected = part(true, "0-0", data.substr(0, 1)) + part(false, "99-99", data.substr(99)) +
                               part(false, "10-19", data.substr(10, 10)) + part(false, "5-14", data.substr(5, 10)) +
                               "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(r->body, expected);
  EXPECT_EQ(r->Header("Content-Length"), std::to_string(r->body.size()));
  EXPECT_FALSE(r->chunked);

  const auto again = Send(port(), "GET", "/hundred.bin", "Range: bytes=0-0,-1\r\n");
  ASSERT_TRUE(again);
  EXPECT_NE(again->Header("Content-Type"), r->Header("Content-Type")) << "a fresh boundary per reply";
}

TEST_F(FileHandlerTest, ConditionalRequests) {
  struct Case {
    const char* what;
    std::string method;
    std::string headers;
    int status;
  };
  // The file's time is exactly kFixedDate, and nearby dates differ by one second to probe the
  // comparisons. The server sends no ETag, so a named tag never matches: If-Match fails with 412,
  // If-None-Match passes and hides the date condition, and If-Range falls back to the whole file.
  // A matching If-None-Match gives 304 for GET but 412 for POST. If-Range needs an equal date; one
  // second later is already a mismatch.
  const Case cases[] = {
      {"If-Modified-Since equal", "GET", "If-Modified-Since: " + kFixedDate, 304},
      {"If-Modified-Since a second earlier", "GET", "If-Modified-Since: Sun, 06 Nov 1994 08:49:36 GMT", 200},
      {"If-Modified-Since in asctime form", "GET", "If-Modified-Since: Sun Nov  6 08:49:37 1994", 304},
      {"If-Modified-Since unreadable", "GET", "If-Modified-Since: 6 Nov 1994", 200},
      {"If-None-Match * on GET", "GET", "If-None-Match: *", 304},
      {"If-None-Match * on POST", "POST", "If-None-Match: *", 412},
      {"If-None-Match tag outranks If-Modified-Since", "GET",
       "If-None-Match: \"abc\"\r\nIf-Modified-Since: " + kFixedDate, 200},
      {"If-Match with a tag", "GET", "If-Match: \"abc\"", 412},
      {"If-Match *", "GET", "If-Match: *", 200},
      {"If-Unmodified-Since earlier", "PUT", "If-Unmodified-Since: Sun, 06 Nov 1994 08:49:36 GMT", 412},
      {"If-Unmodified-Since equal", "PUT", "If-Unmodified-Since: " + kFixedDate, 200},
      {"Range with If-Range tag sends the whole file", "GET", "Range: bytes=0-9\r\nIf-Range: \"abc\"", 200},
      {"Range with If-Range current date", "GET", "Range: bytes=0-9\r\nIf-Range: " + kFixedDate, 206},
      {"Range with If-Range other date", "GET", "Range: bytes=0-9\r\nIf-Range: Sun, 06 Nov 1994 08:49:38 GMT", 200},
  };
  for (const auto& c : cases) {
    // The rows leave out the final CRLF, which is added here; a row with two headers carries the
    // CRLF between them itself.
    const auto r = Send(port(), c.method, "/hundred.bin", c.headers + "\r\n");
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    // Expected for every status in the table, including 304 and 412.
    EXPECT_EQ(r->Header("Last-Modified"), kFixedDate) << c.what;
    if (c.status == 304) {
      EXPECT_FALSE(r->Header("Content-Type")) << c.what;
      EXPECT_FALSE(r->Header("Content-Length")) << c.what;
    }
    // Only 200 and 206 carry file bytes; 304 and 412 must have an empty body.
    const std::string body = c.status == 200 ? HundredBytes() : c.status == 206 ? HundredBytes().substr(0, 10) : "";
    EXPECT_EQ(r->body, body) << c.what;
  }
}

TEST_F(FileHandlerTest, EpochModificationTimeCountsAsAbsent) {
  // The date sent is far later than 1970, so a handler that treated time 0 as real would answer
  // 304. The 200 shows that the condition is skipped.
  const auto r = Send(port(), "GET", "/epoch.txt", "If-Modified-Since: " + kFixedDate + "\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_FALSE(r->Header("Last-Modified"));
  EXPECT_EQ(r->body, "epoch time\n");
}

TEST_F(FileHandlerTest, ChangesShowAtTheNextRequest) {
  dir_->WriteFile("frontend/build/changing.txt", "first");
  auto r = Send(port(), "GET", "/changing.txt");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "first");
  // The new content is longer, 14 bytes against 5, so a remembered size would cut it short just as
  // a remembered body would show the old text.
  dir_->WriteFile("frontend/build/changing.txt", "second version");
  r = Send(port(), "GET", "/changing.txt");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "second version");
  unlink(dir_->Join("frontend/build/changing.txt").c_str());
  r = Send(port(), "GET", "/changing.txt");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

TEST_F(FileHandlerTest, KeepAliveRepliesAreFramedByContentLength) {
  HttpConnection connection(port());
  const std::string keep = "GET /hundred.bin HTTP/1.1\r\nHost: t\r\nRange: bytes=0-0,50-59\r\n\r\n";
  // All three requests go out in one write, and only the last asks to close. Each reply must end
  // exactly where its Content-Length says; a multipart length that was off by one would make the
  // next reply unreadable.
  ASSERT_TRUE(connection.Send(keep + "GET /app.js HTTP/1.1\r\nHost: t\r\n\r\n" + Request("GET", "/list/")));
  const auto multipart = connection.ReadResponse();
  const auto file = connection.ReadResponse();
  const auto listing = connection.ReadResponse();
  ASSERT_TRUE(multipart && file && listing);
  EXPECT_EQ(multipart->status, 206);
  EXPECT_EQ(file->body, "console.log('app');\n");
  EXPECT_EQ(listing->status, 200);
}

// The server must close each file when a client leaves in the middle of a
// body: afterwards its descriptor count is back where it was.
TEST_F(FileHandlerTest, ClientLeavingMidBodyClosesTheFile) {
  std::string big(8 << 20, 'x');
  dir_->WriteFile("frontend/build/big.bin", big);
  big.clear();
  const int before = server_->OpenDescriptors();
  for (const char* range : {"", "Range: bytes=0-4000000,4000001-8000000\r\n"}) {
    HttpConnection connection(port());
    ASSERT_TRUE(connection.Send(Request("GET", "/big.bin", range)));
    // Until the body is on its way: the server has the file open.
    ASSERT_TRUE(test_support::WaitUntil([&] {
      int waiting = 0;
      ::ioctl(connection.fd(), FIONREAD, &waiting);
      return waiting > 0;
    }));
  }  // connections closed with most of the body unread
  EXPECT_LE(DescriptorsSettledAt(before), before);
  const auto r = Send(port(), "GET", "/app.js");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << "the server goes on serving";
}

TEST(FileHandlerRootTest, MissingRootAnswersNotFound) {
  TempDir dir;
  dir.MakeDir("data");
  // Started before frontend/build exists: a missing root must not stop the server from becoming
  // ready, and requests simply get 404.
  ServerProcess server({"--data-dir", dir.Join("data")}, InDir(dir.path()));
  ASSERT_TRUE(server.ready());
  for (const char* target : {"/", "/index.html/", "/x"}) {
    const auto r = Send(server.port(), "GET", target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 404) << target;
  }
  // The directory may appear while the process runs.
  dir.WriteFile("frontend/build/index.html", "late");
  // The same server process finds the new file, so the root has to be looked up per request rather
  // than once at startup.
  const auto r = Send(server.port(), "GET", "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "late");
}

TEST(FileHandlerRootTest, RootThatIsARegularFile) {
  TempDir dir;
  dir.MakeDir("data");
  dir.WriteFile("frontend/build", "not a directory");
  ServerProcess server({"--data-dir", dir.Join("data")}, InDir(dir.path()));
  ASSERT_TRUE(server.ready());
  const auto root = Send(server.port(), "GET", "/");
  ASSERT_TRUE(root);
  // The root itself exists but cannot be entered, which gives 500 with its own message; a path
  // below it is merely not found.
  EXPECT_EQ(root->status, 500);
  EXPECT_EQ(root->body, "http: attempting to traverse a non-directory\n");
  const auto below = Send(server.port(), "GET", "/x");
  ASSERT_TRUE(below);
  EXPECT_EQ(below->status, 404);
}

// Permission checks do not apply to root, so the server runs as "nobody"
// (from a child that dropped privileges) when the tests run as root.
TEST(FileHandlerPermissionTest, UnreadableFileIsForbidden) {
  TempDir dir;
  // The unprivileged server has to pass through this directory to reach the tree, and it needs
  // write access to the data directory opened up below.
  chmod(dir.path().c_str(), 0755);
  dir.WriteFile("frontend/build/secret.txt", "secret");
  dir.WriteFile("frontend/build/locked/inner.txt", "inner");
  dir.MakeDir("data");
  chmod(dir.Join("data").c_str(), 0777);
  // Modes are taken away only after the files are written, since a test run without root could no
  // longer create inner.txt inside a locked directory.
  chmod(dir.Join("frontend/build/secret.txt").c_str(), 0);
  chmod(dir.Join("frontend/build/locked").c_str(), 0);
  // Searchable but not readable: its index file could be opened, the
  // directory itself cannot.
  dir.WriteFile("frontend/build/search-only/index.html", "index");
  // Mode 0111 allows lookups inside the directory but not opening it for reading. The expected 403
  // therefore shows that the directory is opened itself, before its index file is served.
  chmod(dir.Join("frontend/build/search-only").c_str(), 0111);
  // The lambda returns its findings as text instead of asserting, and the comparison is made
  // outside the child on the collected output.
  const auto child = test_support::RunInChild(
      [&dir] {
        ServerProcess server({"--data-dir", dir.Join("data")}, InDir(dir.path()));
        if (!server.ready()) return std::string("not ready");
        std::string result;
        for (const char* target : {"/secret.txt", "/locked/inner.txt", "/locked/", "/search-only/"}) {
          const auto r = Send(server.port(), "GET", target);
          // Each reply adds its status, a space and the body, which already ends in a newline:
          // "403 403 Forbidden". A missing reply leaves a line of its own, so the position still
          // tells which target failed.
          result += r ? std::to_string(r->status) + " " + r->body : "no reply\n";
        }
        return result;
      },
      {.dropRoot = true});
  // Checked first, because the output means little if the child did not exit normally.
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.output, "403 403 Forbidden\n403 403 Forbidden\n403 403 Forbidden\n403 403 Forbidden\n");
}

}  // namespace
