// The file API through the real binary: each reply's status, headers and
// body byte for byte, the log lines, and what lands in the data directory.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using test_support::HttpResponse;
using test_support::ServerProcess;
using test_support::TempDir;
using Fields = std::vector<std::pair<std::string, std::string>>;

// "ERRO Failed to read file: file not found" for each log line, with colour,
// timestamp and padding taken off.
std::vector<std::string> LogMessages(const std::string& out) {
  std::vector<std::string> messages;
  // A final line without a newline is still taken, and a newline at the very end adds no empty
  // entry.
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    // "\x1b[31mERRO\x1b[0m[2025-03-14T08:27:10Z] message   "
    const size_t tag = line.find('m');
    // The colour codes contain "[" but no "]", so the first "] " is the end of the timestamp. In
    // the sample line the first "m" is at index 4 and closes the colour code, so the four
    // characters from index 5 are the level, "ERRO".
    const size_t stamp = line.find("] ");
    // A line of another shape is kept under a prefix instead of being dropped, so it makes the
    // comparison fail and its text appears in the output.
    if (line.size() < 9 || line[0] != '\x1b' || tag == std::string::npos || stamp == std::string::npos) {
      messages.push_back("unparsed: " + line);
      continue;
    }
    std::string message = line.substr(stamp + 2);
    while (!message.empty() && message.back() == ' ') message.pop_back();
    messages.push_back(line.substr(tag + 1, 4) + " " + message);
  }
  return messages;
}

// Whether `actual` is `expected`, or begins with it when `expected` ends with
// "*" (for texts this system leaves to the decoder or the storage).
bool Matches(const std::string& expected, const std::string& actual) {
  // The star is special at the end alone. "ERRO Failed to decode request body: *" accepts any
  // decoder text after the space, and a lone "*" accepts everything.
  if (!expected.empty() && expected.back() == '*') return actual.starts_with(expected.substr(0, expected.size() - 1));
  return actual == expected;
}

// lstat does not follow symbolic links, so a dangling link still counts as present. Any failure of
// the call counts as absent.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

struct ApiCase {
  const char* what;
  std::function<void(const TempDir&)> before;  // may be empty
  std::string method;
  std::string target;
  std::optional<std::string> body;
  Fields headers;
  int status;
  std::string reply;                                                      // the whole body; "*" suffix: a prefix
  std::vector<std::string> log;                                           // the new log lines
  std::vector<std::pair<std::string, std::optional<std::string>>> files;  // data/<name>: content, or absent
};

// A server in a fresh working directory with the data directory "./data",
// so file-system error texts read "data/<name>".
class FileApiTest : public testing::Test {
 protected:
  FileApiTest() : server_({"--data-dir", "./data"}, InDirectory(dir_)) {}

  // Static because it runs while the fixture is still being constructed: it works from its
  // argument alone and touches no other member.
  static test_support::RunOptions InDirectory(const TempDir& dir) {
    test_support::RunOptions options;
    options.cwd = dir.path();
    return options;
  }

  // GoogleTest builds a new fixture for each test, so every test starts with its own server and an
  // empty data directory. The readiness check is made here because a fatal assertion returns from
  // its function, which a constructor does not allow.
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << server_.Stderr();
    // Marks the start-up lines as seen, so that the first NewLog of a test returns just what its
    // own requests caused.
    seenLog_ = server_.Stdout(true).size();  // the start-up lines
  }

  // The request is put together as text so that odd methods and unclean targets reach the server
  // unchanged. A body of "" still sends "Content-Length: 0", while nullopt sends no length at all,
  // and the table uses both.
  std::string Request(const std::string& method, const std::string& target, const std::optional<std::string>& body,
                      const Fields& headers = {}) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
                          "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    if (body) request += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    request += "\r\n";
    if (body) request += *body;
    return request;
  }

  // Set head for a HEAD request: its reply has no body even when its headers describe one.
  std::optional<HttpResponse> Send(const std::string& request, bool head = false) {
    return test_support::Exchange(server_.port(), request, head);
  }

  // The log lines written since the last call. Every line of a request is
  // written before its reply, so no waiting is needed.
  std::vector<std::string> NewLog() {
    const std::string out = server_.Stdout(false);
    // seenLog_ is a byte offset into the whole output so far. Each call moves it to the end, so a
    // second call after the same request returns an empty list.
    const std::string fresh = out.substr(seenLog_);
    seenLog_ = out.size();
    return LogMessages(fresh);
  }

  std::string Data(const std::string& name) const { return dir_.Join("data/" + name); }

  // Sends each case's request in turn on a fresh connection and checks its
  // reply, log lines and files.
  void RunCases(const std::vector<ApiCase>& cases) {
    for (const auto& c : cases) {
      // Runs while the server is already up, changing the data directory behind its back. The test
      // for an empty function is needed because calling one throws.
      if (c.before) c.before(dir_);
      const auto reply = Send(Request(c.method, c.target, c.body, c.headers));
      // Stops the whole table, since the fields of a missing reply cannot be read and later rows
      // may depend on what this request should have done.
      ASSERT_TRUE(reply.has_value()) << c.what;
      EXPECT_EQ(reply->status, c.status) << c.what;
      EXPECT_EQ(reply->Header("Content-Type").value_or(""), "application/json") << c.what;
      EXPECT_TRUE(Matches(c.reply, reply->body)) << c.what << "\n  reply: " << reply->body;
      // Read for every case, also where no line is expected. That catches unwanted lines and keeps
      // them from being counted against the next row.
      const auto log = NewLog();
      EXPECT_EQ(log.size(), c.log.size()) << c.what;
      // Goes no further than the shorter list. A difference in length has been reported above, and
      // the lines that both have are still compared.
      for (size_t i = 0; i < std::min(log.size(), c.log.size()); ++i) {
        EXPECT_TRUE(Matches(c.log[i], log[i])) << c.what << "\n  expected: " << c.log[i] << "\n  logged:   " << log[i];
      }
      for (const auto& [name, content] : c.files) {
        if (!content) {
          EXPECT_FALSE(Exists(Data(name))) << c.what << ": " << name;
          continue;
        }
        // Fatal, because the next line reads the file.
        ASSERT_TRUE(Exists(Data(name))) << c.what << ": " << name;
        EXPECT_EQ(dir_.ReadFile("data/" + name), *content) << c.what << ": " << name;
      }
    }
  }

  // Declared before server_ because members are constructed in this order and destroyed in
  // reverse: the directory is there when the server starts and is still there when server_ is
  // destroyed.
  TempDir dir_;
  ServerProcess server_;
  size_t seenLog_ = 0;
};

TEST_F(FileApiTest, EveryReply) {
  const std::string notFound = "{\"error\":\"file not found\"}\n";
  const std::string invalid = "{\"error\":\"invalid request body\"}\n";
  const std::string required = "{\"error\":\"filename is required\"}\n";
  const std::string created = "{\"message\":\"file created successfully\"}\n";
  const std::string updated = "{\"message\":\"file updated successfully\"}\n";
  const std::string deleted = "{\"message\":\"file deleted successfully\"}\n";
  const std::string decodeFailed = "ERRO Failed to decode request body: *";
  const std::string deep100k = std::string(100000, '[') + std::string(100000, ']');
  const std::vector<ApiCase> cases = {
      {"list of an empty directory is null", {}, "GET", "/api/files", {}, {}, 200, "{\"files\":null}\n", {}, {}},
      {"create",
       {},
       "POST",
       "/api/files",
       R"({"filename":"notes","content":"# Hi"})",
       {},
       200,
       created,
       {"INFO Saved file: notes.md"},
       {{"notes.md", "# Hi"}}},
      {"create again replaces the content",
       {},
       "POST",
       "/api/files",
       R"({"filename":"notes","content":"2"})",
       {},
       200,
       created,
       {"INFO Saved file: notes.md"},
       {{"notes.md", "2"}}},
      {"read",
       {},
       "GET",
       "/api/files/notes.md",
       {},
       {},
       200,
       "{\"content\":\"2\",\"filename\":\"notes.md\"}\n",
       {},
       {}},
      {"read uses the name unchanged, without .md",
       {},
       "GET",
       "/api/files/notes",
       {},
       {},
       404,
       notFound,
       {"ERRO Failed to read file: file not found"},
       {}},
      {"update appends .md",
       {},
       "PUT",
       "/api/files/notes",
       R"({"content":"x","filename":"other"})",
       {},
       200,
       updated,
       {"INFO Saved file: notes.md"},
       {{"notes.md", "x"}, {"other.md", std::nullopt}}},
      {"update with null empties the file",
       {},
       "PUT",
       "/api/files/notes.md",
       "null",
       {},
       200,
       updated,
       {"INFO Saved file: notes.md"},
       {{"notes.md", ""}}},
      {"update with {} empties the file",
       [](const TempDir& d) { d.WriteFile("data/notes.md", "old"); },
       "PUT",
       "/api/files/notes.md",
       "{}",
       {},
       200,
       updated,
       {"INFO Saved file: notes.md"},
       {{"notes.md", ""}}},
      {"update of a missing file creates it",
       {},
       "PUT",
       "/api/files/fresh",
       R"({"Content":"new"})",
       {},
       200,
       updated,
       {"INFO Saved file: fresh.md"},
       {{"fresh.md", "new"}}},
      {"list in byte order", {}, "GET", "/api/files", {}, {}, 200, "{\"files\":[\"fresh.md\",\"notes.md\"]}\n", {}, {}},
      {"create with an empty body",
       {},
       "POST",
       "/api/files",
       "",
       {},
       400,
       invalid,
       {"ERRO Failed to decode request body: EOF"},
       {}},
      {"create with white space only",
       {},
       "POST",
       "/api/files",
       " \r\n\t",
       {},
       400,
       invalid,
       {"ERRO Failed to decode request body: EOF"},
       {}},
      {"create with null", {}, "POST", "/api/files", "null", {}, 400, required, {}, {}},
      {"create with {}", {}, "POST", "/api/files", "{}", {}, 400, required, {}, {}},
      {"create without filename", {}, "POST", "/api/files", R"({"content":"x"})", {}, 400, required, {}, {}},
      {"create with a number as filename",
       {},
       "POST",
       "/api/files",
       R"({"filename":123})",
       {},
       400,
       invalid,
       {decodeFailed},
       {}},
      {"create with a number as content",
       {},
       "POST",
       "/api/files",
       R"({"filename":"a","content":5})",
       {},
       400,
       invalid,
       {decodeFailed},
       {{"a.md", std::nullopt}}},
      {"create with a cut-off body",
       {},
       "POST",
       "/api/files",
       R"({"filename":"a")",
       {},
       400,
       invalid,
       {decodeFailed},
       {{"a.md", std::nullopt}}},
      {"update with an array", {}, "PUT", "/api/files/notes.md", "[]", {}, 400, invalid, {decodeFailed}, {}},
      {"update with a syntax error",
       {},
       "PUT",
       "/api/files/fresh.md",
       "{\"content\":\"x\",}",
       {},
       400,
       invalid,
       {decodeFailed},
       {{"fresh.md", "new"}}},
      {"create nested 100,000 deep",
       {},
       "POST",
       "/api/files",
       "{\"filename\":\"deep\",\"x\":" + deep100k + "}",
       {},
       400,
       invalid,
       {decodeFailed},
       {{"deep.md", std::nullopt}}},
      {"update nested 100,000 deep as the content",
       {},
       "PUT",
       "/api/files/deep",
       "{\"content\":" + deep100k + "}",
       {},
       400,
       invalid,
       {decodeFailed},
       {{"deep.md", std::nullopt}}},
      {"case-folded key, other members skipped",
       {},
       "POST",
       "/api/files",
       R"({"FILENAME":"a","extra":[1,2]})",
       {},
       200,
       created,
       {"INFO Saved file: a.md"},
       {{"a.md", ""}}},
      {"what follows the first value is not read",
       {},
       "POST",
       "/api/files",
       R"({"filename":"b"}xyz)",
       {},
       200,
       created,
       {"INFO Saved file: b.md"},
       {{"b.md", ""}}},
      {"content escaped for HTML",
       [](const TempDir& d) { d.WriteFile("data/h.md", "<b>&\n"); },
       "GET",
       "/api/files/h.md",
       {},
       {},
       200,
       "{\"content\":\"\\u003cb\\u003e\\u0026\\n\",\"filename\":\"h.md\"}\n",
       {},
       {}},
      {"invalid UTF-8 comes back as U+FFFD",
       [](const TempDir& d) { d.WriteFile("data/bin.md", "a\xff\xc3"); },
       "GET",
       "/api/files/bin.md",
       {},
       {},
       200,
       "{\"content\":\"a\\ufffd\\ufffd\",\"filename\":\"bin.md\"}\n",
       {},
       {}},
      {"percent-decoded name",
       {},
       "PUT",
       "/api/files/%C3%A9%20x",
       R"({"content":"\u00e9"})",
       {},
       200,
       updated,
       {"INFO Saved file: \xc3\xa9 x.md"},
       {{"\xc3\xa9 x.md", "\xc3\xa9"}}},
      {"read of a subdirectory",
       [](const TempDir& d) { d.WriteFile("data/sub/inner.md", "i"); },
       "GET",
       "/api/files/sub",
       {},
       {},
       404,
       notFound,
       {"ERRO Failed to read file: file not found"},
       {}},
      {"delete of a non-empty subdirectory",
       {},
       "DELETE",
       "/api/files/sub",
       {},
       {},
       404,
       "{\"error\":\"remove data/sub: directory not empty\"}\n",
       {"ERRO Failed to delete file: remove data/sub: directory not empty"},
       {{"sub/inner.md", "i"}}},
      {"delete of an empty subdirectory",
       [](const TempDir& d) { d.MakeDir("data/empty"); },
       "DELETE",
       "/api/files/empty",
       {},
       {},
       200,
       deleted,
       {"INFO Deleted file: empty"},
       {{"empty", std::nullopt}}},
      {"delete",
       {},
       "DELETE",
       "/api/files/a.md",
       {},
       {},
       200,
       deleted,
       {"INFO Deleted file: a.md"},
       {{"a.md", std::nullopt}}},
      {"delete of a missing file",
       {},
       "DELETE",
       "/api/files/a.md",
       {},
       {},
       404,
       notFound,
       {"ERRO Failed to delete file: file not found"},
       {}},
      {"delete uses the name unchanged",
       {},
       "DELETE",
       "/api/files/b",
       {},
       {},
       404,
       notFound,
       {"ERRO Failed to delete file: file not found"},
       {{"b.md", ""}}},
      {"create over a directory",
       [](const TempDir& d) { d.MakeDir("data/x.md"); },
       "POST",
       "/api/files",
       R"({"filename":"x","content":"c"})",
       {},
       500,
       "{\"error\":\"open data/x.md: is a directory\"}\n",
       {"ERRO Failed to create file: open data/x.md: is a directory"},
       {}},
      {"update over a directory",
       {},
       "PUT",
       "/api/files/x.md",
       R"({"content":"c"})",
       {},
       500,
       "{\"error\":\"open data/x.md: is a directory\"}\n",
       {"ERRO Failed to update file: open data/x.md: is a directory"},
       {}},
      {"create with a name leaving the directory",
       {},
       "POST",
       "/api/files",
       R"({"filename":"../x","content":"c"})",
       {},
       500,
       "{\"error\":\"*",
       {"ERRO Failed to create file: *"},
       {{"../x.md", std::nullopt}, {"../x", std::nullopt}}},
      {"update of a name with a NUL byte",
       {},
       "PUT",
       "/api/files/a%00b",
       "{}",
       {},
       500,
       "{\"error\":\"*",
       {"ERRO Failed to update file: *"},
       {{"a", std::nullopt}, {"a.md", std::nullopt}}},
      {"create with a name holding a slash",
       {},
       "POST",
       "/api/files",
       R"({"filename":"sub/y","content":"c"})",
       {},
       500,
       "{\"error\":\"*",
       {"ERRO Failed to create file: *"},
       {{"sub/y.md", std::nullopt}}},
  };
  RunCases(cases);
}

TEST_F(FileApiTest, CrossOriginWritesAreRefused) {
  dir_.WriteFile("data/keep.md", "kept");
  const std::string refused = "{\"error\":\"cross-origin request refused\"}\n";
  const std::string self = "http://127.0.0.1:" + std::to_string(server_.port());
  const std::vector<ApiCase> cases = {
      {"create from another site",
       {},
       "POST",
       "/api/files",
       R"({"filename":"keep","content":"evil"})",
       {{"Sec-Fetch-Site", "cross-site"}},
       403,
       refused,
       {"ERRO Failed to create file: cross-origin request refused"},
       {{"keep.md", "kept"}}},
      {"update from a foreign Origin",
       {},
       "PUT",
       "/api/files/keep.md",
       R"({"content":"evil"})",
       {{"Origin", "http://evil.example"}},
       403,
       refused,
       {"ERRO Failed to update file: cross-origin request refused"},
       {{"keep.md", "kept"}}},
      {"update from the same host on another port",
       {},
       "PUT",
       "/api/files/keep.md",
       R"({"content":"evil"})",
       {{"Origin", "http://127.0.0.1:1"}},
       403,
       refused,
       {"ERRO Failed to update file: cross-origin request refused"},
       {{"keep.md", "kept"}}},
      {"delete from a same-site page",
       {},
       "DELETE",
       "/api/files/keep.md",
       {},
       {{"Sec-Fetch-Site", "same-site"}},
       403,
       refused,
       {"ERRO Failed to delete file: cross-origin request refused"},
       {{"keep.md", "kept"}}},
      {"delete from a null Origin",
       {},
       "DELETE",
       "/api/files/keep.md",
       {},
       {{"Origin", "null"}},
       403,
       refused,
       {"ERRO Failed to delete file: cross-origin request refused"},
       {{"keep.md", "kept"}}},
      {"Sec-Fetch-Site decides over Origin",
       {},
       "PUT",
       "/api/files/keep.md",
       R"({"content":"evil"})",
       {{"Origin", self}, {"Sec-Fetch-Site", "cross-site"}},
       403,
       refused,
       {"ERRO Failed to update file: cross-origin request refused"},
       {{"keep.md", "kept"}}},
      {"reads are unchanged",
       {},
       "GET",
       "/api/files/keep.md",
       {},
       {{"Sec-Fetch-Site", "cross-site"}},
       200,
       "{\"content\":\"kept\",\"filename\":\"keep.md\"}\n",
       {},
       {}},
      {"lists are unchanged",
       {},
       "GET",
       "/api/files",
       {},
       {{"Origin", "http://evil.example"}},
       200,
       "{\"files\":[\"keep.md\"]}\n",
       {},
       {}},
      {"the editor's own page",
       {},
       "PUT",
       "/api/files/keep.md",
       R"({"content":"mine"})",
       {{"Origin", self}, {"Sec-Fetch-Site", "same-origin"}},
       200,
       "{\"message\":\"file updated successfully\"}\n",
       {"INFO Saved file: keep.md"},
       {{"keep.md", "mine"}}},
      {"a matching Origin alone",
       {},
       "POST",
       "/api/files",
       R"({"filename":"own"})",
       {{"Origin", self}},
       200,
       "{\"message\":\"file created successfully\"}\n",
       {"INFO Saved file: own.md"},
       {{"own.md", ""}}},
      {"typed in the address bar",
       {},
       "DELETE",
       "/api/files/own.md",
       {},
       {{"Sec-Fetch-Site", "none"}},
       200,
       "{\"message\":\"file deleted successfully\"}\n",
       {"INFO Deleted file: own.md"},
       {{"own.md", std::nullopt}}},
  };
  RunCases(cases);
}

TEST_F(FileApiTest, TheBodyIsAskedForOnlyWhenTheWriteIsAccepted) {
  // With "Expect: 100-continue" the body is only sent once the server asks for
  // it: an accepted write asks when it starts reading, a refusal answers
  // without asking.
  const std::string body = R"({"filename":"asked","content":"c"})";
  struct Case {
    const char* what;
    const char* fetchSite;
    int firstStatus;  // 100 when the body is asked for
    std::string reply;
    bool created;
  };
  const Case cases[] = {
      {"refused", "cross-site", 403, "{\"error\":\"cross-origin request refused\"}\n", false},
      {"accepted", "same-origin", 100, "{\"message\":\"file created successfully\"}\n", true},
  };
  for (const auto& c : cases) {
    test_support::HttpConnection connection(server_.port());
    ASSERT_TRUE(connection.connected()) << c.what;
    ASSERT_TRUE(connection.Send(
        "POST /api/files HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: " + std::string(c.fetchSite) +
        "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"))
        << c.what;
    auto reply = connection.ReadResponse();
    ASSERT_TRUE(reply.has_value()) << c.what;
    EXPECT_EQ(reply->status, c.firstStatus) << c.what << "\n" << reply->raw;
    if (reply->status == 100) {
      ASSERT_TRUE(connection.Send(body)) << c.what;
      reply = connection.ReadResponse();
      ASSERT_TRUE(reply.has_value()) << c.what;
    }
    EXPECT_EQ(reply->body, c.reply) << c.what;
    EXPECT_EQ(Exists(Data("asked.md")), c.created) << c.what;
  }
}

TEST_F(FileApiTest, UncleanPathsAreRedirectedBeforeAnyHandler) {
  struct Case {
    const char* what;
    std::string request;
    std::string location;
  };
  const std::string self = "http://127.0.0.1:" + std::to_string(server_.port());
  // The path is decoded, cleaned and encoded again, and the query is carried over.
  // "/api/files/a%2F..%2Fb?v=1" becomes "/api/files/a/../b", then "/api/files/b", and ends as
  // "/api/files/b?v=1". Encoding again matters for "%3F": left as a plain question mark, it would
  // start a query in the new location.
  const Case cases[] = {
      {"double slash", Request("GET", "//api/files", {}), "/api/files"},
      {"a write is redirected too", Request("POST", "/api//files", R"({"filename":"r"})"), "/api/files"},
      {"encoded slashes and dots", Request("GET", "/api/files/a%2F..%2Fb?v=1", {}), "/api/files/b?v=1"},
      {"dot element", Request("PUT", "/api/files/./a", R"({"content":"c"})"), "/api/files/a"},
      {"dot-dot to the prefix", Request("GET", "/api/files/..", {}), "/api"},
      {"an empty query is kept", Request("DELETE", "/api/files/../files/a?", {}), "/api/files/a?"},
      {"re-encoded path", Request("GET", "/a%20b/../c%20d%3F", {}), "/c%20d%3F"},
      {"non-ASCII, percent and number sign re-encoded", Request("GET", "/x/../%C3%A9%25#", {}), "/%C3%A9%25%23"},
      {"absolute form keeps scheme and authority", Request("GET", self + "//api/files?x", {}), self + "/api/files?x"},
  };
  for (const auto& c : cases) {
    const auto reply = Send(c.request);
    ASSERT_TRUE(reply.has_value()) << c.what;
    EXPECT_EQ(reply->status, 301) << c.what;
    EXPECT_EQ(reply->Header("Location").value_or(""), c.location) << c.what;
    EXPECT_EQ(reply->body, "") << c.what;
  }
  // The two files are what the POST and the PUT above would have written had they been carried out
  // before the redirect.
  EXPECT_FALSE(Exists(Data("r.md")));
  EXPECT_FALSE(Exists(Data("a.md")));
  // The API handlers log saves, deletions and failures, so an empty log is further evidence that
  // none of them acted.
  EXPECT_EQ(NewLog(), std::vector<std::string>{});
}

TEST_F(FileApiTest, RequestsNoApiRouteTakesGoToTheFrontend) {
  dir_.WriteFile("data/a.md", "a");
  struct Case {
    std::string method;
    std::string target;
  };
  const Case cases[] = {
      {"PATCH", "/api/files/a.md"},
      {"POST", "/api/files/a.md"},
      {"OPTIONS", "/api/files"},
      {"HEAD", "/api/files"},
      {"get", "/api/files"},
      {"GET", "/api/files/"},
      {"GET", "/api/files/a/b"},
      {"GET", "/api/files/a%2Fb"},
      {"GET", "/api"},
      {"GET", "/apix"},
      {"PUT", "/api/files"},
      {"DELETE", "/api/files"},
  };
  for (const auto& c : cases) {
    const std::string what = c.method + " " + c.target;
    const auto reply =
        Send(Request(c.method, c.target, c.method == "POST" ? std::optional<std::string>("{}") : std::nullopt),
             c.method == "HEAD");
    ASSERT_TRUE(reply.has_value()) << what;
    EXPECT_EQ(reply->status, 404) << what;
    EXPECT_NE(reply->Header("Content-Type").value_or(""), "application/json") << what;
    if (c.method == "HEAD") {
      EXPECT_EQ(reply->body, "") << what;
    }
  }
  EXPECT_EQ(dir_.ReadFile("data/a.md"), "a");
  EXPECT_EQ(NewLog(), std::vector<std::string>{});
}

TEST_F(FileApiTest, StorageErrorsOnAVanishedDataDirectory) {
  ASSERT_EQ(std::remove(dir_.Join("data").c_str()), 0);
  const std::vector<ApiCase> cases = {
      {"list",
       {},
       "GET",
       "/api/files",
       {},
       {},
       500,
       "{\"error\":\"open ./data: no such file or directory\"}\n",
       {"ERRO Failed to list files: open ./data: no such file or directory"},
       {}},
      {"create",
       {},
       "POST",
       "/api/files",
       R"({"filename":"n"})",
       {},
       500,
       "{\"error\":\"open data/n.md: no such file or directory\"}\n",
       {"ERRO Failed to create file: open data/n.md: no such file or directory"},
       {}},
      {"update",
       {},
       "PUT",
       "/api/files/n",
       R"({"content":"c"})",
       {},
       500,
       "{\"error\":\"open data/n.md: no such file or directory\"}\n",
       {"ERRO Failed to update file: open data/n.md: no such file or directory"},
       {}},
      {"delete",
       {},
       "DELETE",
       "/api/files/n.md",
       {},
       {},
       404,
       "{\"error\":\"file not found\"}\n",
       {"ERRO Failed to delete file: file not found"},
       {}},
      {"read",
       {},
       "GET",
       "/api/files/n.md",
       {},
       {},
       404,
       "{\"error\":\"file not found\"}\n",
       {"ERRO Failed to read file: file not found"},
       {}},
  };
  RunCases(cases);
}

// The most memory the process has held at once (VmHWM), in bytes.
// A size from /proc/<pid>/status ("VmHWM:", "VmRSS:"), in bytes.
size_t StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives these sizes in kB. For "VmHWM:    5120 kB" the text after the six-character
    // field name is parsed: std::stoul skips the blanks, stops at the unit and gives 5120, and the
    // result is 5242880 bytes.
    if (line.starts_with(field)) return std::stoul(line.substr(field.size())) * 1024;
  }
  // Reached when the process is gone or the field is not there. A caller has to check for 0 before
  // it relies on a difference between two readings.
  return 0;
}

// The high-water mark does not fall while the process runs, so a peak that came and went between
// two readings is still seen.
size_t PeakResidentBytes(pid_t pid) { return StatusBytes(pid, "VmHWM:"); }

TEST_F(FileApiTest, AHundredMebibyteBodyIsTakenWhole) {
  const size_t size = 100u << 20;
  std::string body = "{\"filename\":\"big\",\"content\":\"";
  body.append(size, 'a');
  body += "\"}";
  // Taken before the request, so that memory used since start-up is not counted against the body.
  const size_t peakBefore = PeakResidentBytes(server_.pid());
  const auto reply = Send(Request("POST", "/api/files", body));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200) << reply->body;
  // One decoded copy of the content; the raw body is never held whole, and
  // the text is not regrown (which would briefly hold it one and a half
  // times or twice).
  const size_t peakAfter = PeakResidentBytes(server_.pid());
  ASSERT_GT(peakBefore, 0u);
  // The limit is 150 MiB of growth for a body of 100 MiB. One copy and some working memory fit,
  // while two copies, at 200 MiB, do not.
  EXPECT_LT(peakAfter - peakBefore, size + size / 2) << "peak memory grew by " << (peakAfter - peakBefore);
  struct stat info;
  // Compares the size on disk, without reading 100 MiB back.
  ASSERT_EQ(stat(Data("big.md").c_str(), &info), 0);
  EXPECT_EQ(static_cast<size_t>(info.st_size), size);
  EXPECT_EQ(NewLog(), std::vector<std::string>{"INFO Saved file: big.md"});
}

// A PUT's content goes to the document's replacement file as it is decoded:
// a 512 MiB save holds a few pieces, not the document.
TEST_F(FileApiTest, A512MebibytePutIsNeverHeldWhole) {
  const size_t size = 512u << 20;
  const std::string head = "PUT /api/files/big HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
                           "\r\nConnection: close\r\nContent-Length: " + std::to_string(size + 14) +
                           "\r\n\r\n{\"content\":\"";
  const size_t peakBefore = PeakResidentBytes(server_.pid());
  ASSERT_GT(peakBefore, 0u);
  test_support::HttpConnection connection(server_.port());
  ASSERT_TRUE(connection.Send(head));
  const std::string piece(1u << 20, 'a');
  for (size_t sent = 0; sent < size; sent += piece.size()) ASSERT_TRUE(connection.Send(piece));
  ASSERT_TRUE(connection.Send("\"}"));
  const auto reply = connection.ReadResponse();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200) << reply->body;
  const size_t peakAfter = PeakResidentBytes(server_.pid());
  EXPECT_LT(peakAfter - peakBefore, size_t{192} << 20) << "peak memory grew by " << (peakAfter - peakBefore);
  struct stat info;
  ASSERT_EQ(stat(Data("big.md").c_str(), &info), 0);
  EXPECT_EQ(static_cast<size_t>(info.st_size), size);
  EXPECT_EQ(NewLog(), std::vector<std::string>{"INFO Saved file: big.md"});
}

// A long PUT content is saved as a short one is: unescaped, the later of two
// members, and nothing at all when the body turns out broken at its end.
TEST_F(FileApiTest, ALongPutIsSavedAsAShortOne) {
  std::string first;
  while (first.size() < (3u << 20)) first += "line \\\"quoted\\\" \\u00e9 <&>\\n";
  std::string second;
  while (second.size() < (2u << 20)) second += "second \\t\\ud83d\\ude00 text\\n";
  std::string decodedSecond;
  const platform::json::StringField fields[] = {{"content", &decodedSecond}};
  ASSERT_TRUE(platform::json::DecodeFields("{\"content\":\"" + second + "\"}", fields).ok());
  dir_.WriteFile("data/long.md", "old");
  const auto saved =
      Send(Request("PUT", "/api/files/long.md", "{\"content\":\"" + first + "\",\"Content\":\"" + second + "\"}"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(dir_.ReadFile("data/long.md"), decodedSecond);
  EXPECT_EQ(NewLog(), std::vector<std::string>{"INFO Saved file: long.md"});

  const auto broken = Send(Request("PUT", "/api/files/long.md", "{\"content\":\"" + first + "\",\"x\":}"));
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ(broken->status, 400);
  EXPECT_EQ(broken->body, "{\"error\":\"invalid request body\"}\n");
  EXPECT_EQ(dir_.ReadFile("data/long.md"), decodedSecond) << "the document is as it was";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Join("data"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"long.md"}) << "no temporary file is left";

  // A directory in the way: the storage's error, once the body is known good.
  std::filesystem::create_directory(dir_.Join("data/dir.md"));
  const auto refused = Send(Request("PUT", "/api/files/dir.md", "{\"content\":\"" + first + "\"}"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 500);
  EXPECT_EQ(refused->body, "{\"error\":\"open data/dir.md: is a directory\"}\n");
  const auto brokenToo = Send(Request("PUT", "/api/files/dir.md", "{\"content\":\"" + first + "\""));
  ASSERT_TRUE(brokenToo.has_value());
  EXPECT_EQ(brokenToo->status, 400) << "a body that cannot be decoded is refused as such first";
}

// Unlike the high-water mark, this is the memory held at the moment of the call, and it can also
// fall.
size_t ResidentBytes(pid_t pid) { return StatusBytes(pid, "VmRSS:"); }

// A FIFO without a writer would hold a read forever, a device may never end:
// both are refused at once with the error of a file that cannot be opened,
// and the server goes on serving.
TEST_F(FileApiTest, FifosAndDevicesAreRefusedAtOnce) {
  RunCases({
      {"a FIFO",
       [](const TempDir& d) { ASSERT_EQ(mkfifo(d.Join("data/pipe.md").c_str(), 0644), 0); },
       "GET",
       "/api/files/pipe.md",
       {},
       {},
       404,
       "{\"error\":\"open data/pipe.md: not a regular file\"}\n",
       {"ERRO Failed to read file: open data/pipe.md: not a regular file"},
       {}},
      {"a device",
       [](const TempDir& d) { ASSERT_EQ(symlink("/dev/zero", d.Join("data/zero.md").c_str()), 0); },
       "GET",
       "/api/files/zero.md",
       {},
       {},
       404,
       "{\"error\":\"open data/zero.md: not a regular file\"}\n",
       {"ERRO Failed to read file: open data/zero.md: not a regular file"},
       {}},
      {"then a document",
       [](const TempDir& d) { d.WriteFile("data/a.md", "x"); },
       "GET",
       "/api/files/a.md",
       {},
       {},
       200,
       "{\"content\":\"x\",\"filename\":\"a.md\"}\n",
       {},
       {}},
  });
}

// A document of several read pieces, with characters of two to four bytes
// cut by every piece boundary, goes out framed as one write of the whole
// reply: one chunk (HTTP/1.1) or the body up to the close (HTTP/1.0).
TEST_F(FileApiTest, ALargeDocumentIsSentAsOneWholeReply) {
  std::string content;
  for (const std::string_view cut : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\xa8", "\xff\xc0"}) {
    // Pads to one byte before the next multiple of 64 KiB, so the character appended next
    // straddles the boundary. From size 0 this adds 65535 bytes. The first round ends at 65551,
    // which is 15 past the boundary, so the second adds 65520 and stops at 131071. The filler "<"
    // is written as a six-byte escape, so the encoded text is much longer than the document.
    content.append(64 * 1024 - 1 - content.size() % (64 * 1024), '<');
    content.append(cut);
    content.append("line\n\"quoted\"\t");
  }
  dir_.WriteFile("data/big.md", content);
  // Encodes the document in one go, as a reference for the reply that the server puts together
  // piece by piece.
  const std::string expected = platform::json::Encode(platform::json::Value::Object(
      {{"content", platform::json::Value::String(content)}, {"filename", platform::json::Value::String("big.md")}}));

  const auto chunked = Send(Request("GET", "/api/files/big.md", std::nullopt));
  ASSERT_TRUE(chunked.has_value());
  EXPECT_EQ(chunked->status, 200);
  EXPECT_TRUE(chunked->chunked);
  EXPECT_EQ(chunked->body, expected);
  const size_t head = chunked->raw.find("\r\n\r\n") + 4;
  std::ostringstream chunkSize;
  chunkSize << std::hex << expected.size();
  // Compares the raw bytes because a reply split into several chunks would decode to the same
  // body. The expected text is the length in hexadecimal, the data, and then the empty chunk that
  // ends the reply.
  EXPECT_EQ(chunked->raw.substr(head), chunkSize.str() + "\r\n" + expected + "\r\n0\r\n\r\n") << "one chunk";

  // HTTP/1.0 has no chunked encoding, and this reply states no length, so closing the connection
  // is what marks its end.
  const auto closeDelimited =
      Send("GET /api/files/big.md HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n\r\n");
  ASSERT_TRUE(closeDelimited.has_value());
  EXPECT_FALSE(closeDelimited->chunked);
  EXPECT_FALSE(closeDelimited->Header("Content-Length").has_value());
  EXPECT_EQ(closeDelimited->body, expected);
}

// A document's reply is read and encoded a piece at a time as it is sent, so
// a client that stops reading holds a few pieces, not the document (before,
// each such client held the document and its encoding, twice its size).
TEST_F(FileApiTest, ClientsThatNeverReadHoldLittleMemory) {
  const size_t size = 8u << 20;
  dir_.WriteFile("data/big.md", std::string(size, 'a'));
  const size_t before = ResidentBytes(server_.pid());
  ASSERT_GT(before, 0u);
  constexpr int kClients = 16;
  std::vector<std::unique_ptr<test_support::HttpConnection>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<test_support::HttpConnection>(server_.port()));
    ASSERT_TRUE(clients.back()->Send(Request("GET", "/api/files/big.md", std::nullopt)));
  }
  // Until every reply has filled the socket buffers and stalled: each client
  // has bytes waiting, and none arrives for a while.
  int waiting = -1;
  const auto stalled = [&] {
    int total = 0;
    bool everyClient = true;
    for (const auto& client : clients) {
      int bytes = 0;
      ::ioctl(client->fd(), FIONREAD, &bytes);
      everyClient = everyClient && bytes > 0;
      total += bytes;
    }
    return everyClient && std::exchange(waiting, total) == total;
  };
  ASSERT_TRUE(test_support::WaitUntil(stalled, std::chrono::seconds(20), std::chrono::milliseconds(200)));
  const size_t during = ResidentBytes(server_.pid());
  EXPECT_LT(during - std::min(during, before), size_t{kClients} * (1u << 20))
      << "resident memory grew by " << (during - std::min(during, before)) << " bytes";
  clients.clear();
  const auto reply = Send(Request("GET", "/api/files", std::nullopt));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "{\"files\":[\"big.md\"]}\n");
}

}  // namespace
