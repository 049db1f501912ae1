// Attachments through the real binary: the routes with INKROVE_ATTACHMENTS
// unset (answered as every other path is) and set (upload, list, serve,
// delete), the limit, refused names and types, interrupted and concurrent
// uploads, and the headers of a served file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::HttpConnection;
using test_support::HttpResponse;
using test_support::ServerProcess;
using test_support::TempDir;
using Fields = std::vector<std::pair<std::string, std::string>>;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(100, 'p');
const std::string kGif = "GIF89a" + std::string(50, 'g');
const std::string kPdf = "%PDF-1.7\n" + std::string(30, 'd');
const std::string kSvg =
    "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";
const std::string kHashName = "0123456789abcdef.png";

test_support::RunOptions Options(const TempDir& dir, std::map<std::string, std::string> env) {
  test_support::RunOptions options;
  options.cwd = dir.path();
  options.env = std::move(env);
  return options;
}

std::string Request(int port, const std::string& method, const std::string& target,
                    const std::optional<std::string>& body = std::nullopt, const Fields& headers = {}) {
  std::string request =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  if (body) request += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  return request + "\r\n" + body.value_or("");
}

// `body` sent as chunks of at most `piece` bytes.
std::string Chunked(int port, const std::string& target, const std::string& body, size_t piece) {
  std::string request = "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0; at < body.size(); at += piece) {
    const std::string chunk = body.substr(at, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    request += size + chunk + "\r\n";
  }
  return request + "0\r\n\r\n";
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Every entry of `dir` ("." and ".." left out); none when it does not exist.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(d);
  return names;
}

// A server in a fresh directory with "./data", attachments on unless told.
class AttachmentsTest : public testing::Test {
 protected:
  void Start(std::map<std::string, std::string> env = {{"INKROVE_ATTACHMENTS", "on"}}) {
    server_ = std::make_unique<ServerProcess>(std::vector<std::string>{"--data-dir", "./data"}, Options(dir_, env));
    ASSERT_TRUE(server_->ready()) << server_->Stderr();
  }
  int port() const { return server_->port(); }
  HttpResponse Send(const std::string& request, bool head = false) {
    auto reply = test_support::Exchange(port(), request, head);
    EXPECT_TRUE(reply.has_value()) << request.substr(0, 80);
    return reply.value_or(HttpResponse{});
  }
  HttpResponse Put(const std::string& name, const std::string& body, const Fields& headers = {}) {
    return Send(Request(port(), "PUT", "/api/attachments/" + name, body, headers));
  }
  std::string Folder() const { return dir_.Join("data/attachments"); }
  std::string Stored(const std::string& name) const { return Folder() + "/" + name; }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(AttachmentsTest, UnsetTheNewPathsAnswerAsEveryOtherPath) {
  // What the static files hold is served as before, also under the new paths.
  dir_.WriteFile("frontend/build/attachments/a.png", kPng);
  Start({});
  struct Case {
    const char* method;
    std::string target;
    std::optional<std::string> body;
    int status;
    std::string reply;
  };
  const Case cases[] = {
      {"PUT", "/api/attachments/" + kHashName, kPng, 404, "404 page not found\n"},
      {"GET", "/api/attachments", std::nullopt, 404, "404 page not found\n"},
      {"DELETE", "/api/attachments/a.png", std::nullopt, 404, "404 page not found\n"},
      {"GET", "/attachments/" + kHashName, std::nullopt, 404, "404 page not found\n"},
      {"HEAD", "/attachments/" + kHashName, std::nullopt, 404, ""},
      {"GET", "/attachments/a.png", std::nullopt, 200, kPng},
      {"PUT", "/attachments/a.png", kGif, 200, kPng},
  };
  for (const auto& c : cases) {
    const auto reply = Send(Request(port(), c.method, c.target, c.body), std::string(c.method) == "HEAD");
    const std::string what = std::string(c.method) + " " + c.target;
    EXPECT_EQ(reply.status, c.status) << what;
    EXPECT_EQ(reply.body, c.reply) << what;
    EXPECT_FALSE(reply.Header("Content-Security-Policy")) << what;
    EXPECT_FALSE(reply.Header("Cache-Control")) << what;
  }
  EXPECT_FALSE(Exists(Folder()));
  EXPECT_EQ(server_->Stdout().find("attachment"), std::string::npos) << server_->Stdout();
}

TEST_F(AttachmentsTest, UploadListServeDelete) {
  Start();
  auto saved = Put(kHashName, kPng);
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.Header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(saved.body, "{\"message\":\"attachment saved\",\"name\":\"" + kHashName + "\"}\n");
  EXPECT_EQ(dir_.ReadFile("data/attachments/" + kHashName), kPng);
  struct stat folder {};
  struct stat file {};
  ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
  ASSERT_EQ(::stat(Stored(kHashName).c_str(), &file), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(folder.st_mode & 07777, 0755 & ~mask);
  EXPECT_EQ(file.st_mode & 07777, 0644 & ~mask);

  // Chunked, in pieces smaller than a signature.
  EXPECT_EQ(Send(Chunked(port(), "/api/attachments/B.gif", kGif, 3)).status, 200);
  EXPECT_EQ(dir_.ReadFile("data/attachments/B.gif"), kGif);
  EXPECT_EQ(Put("a.pdf", kPdf).status, 200);
  // Neither a hidden file nor a document in the folder counts.
  dir_.WriteFile("data/attachments/.inkrove-0000000000000000.tmp", "x");
  dir_.WriteFile("data/attachments/notes.md", "x");
  const auto list = Send(Request(port(), "GET", "/api/attachments"));
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body,
            "{\"attachments\":[{\"name\":\"0123456789abcdef.png\",\"size\":116},"
            "{\"name\":\"B.gif\",\"size\":56},{\"name\":\"a.pdf\",\"size\":39}]}\n");

  const auto whole = Send(Request(port(), "GET", "/attachments/" + kHashName));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, kPng);
  EXPECT_EQ(whole.Header("Content-Type").value_or(""), "image/png");
  EXPECT_EQ(whole.Header("Content-Length").value_or(""), std::to_string(kPng.size()));
  EXPECT_EQ(whole.Header("Accept-Ranges").value_or(""), "bytes");
  EXPECT_EQ(whole.Header("X-Content-Type-Options").value_or(""), "nosniff");
  EXPECT_EQ(whole.Header("Content-Security-Policy").value_or(""), "sandbox");
  EXPECT_EQ(whole.Header("Cache-Control").value_or(""), "private, max-age=31536000, immutable");
  const std::string modified = whole.Header("Last-Modified").value_or("");
  ASSERT_FALSE(modified.empty());

  const auto range = Send(Request(port(), "GET", "/attachments/" + kHashName, std::nullopt, {{"Range", "bytes=1-3"}}));
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "PNG");
  EXPECT_EQ(range.Header("Content-Range").value_or(""), "bytes 1-3/116");
  const auto unchanged =
      Send(Request(port(), "GET", "/attachments/" + kHashName, std::nullopt, {{"If-Modified-Since", modified}}));
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.body, "");
  EXPECT_EQ(unchanged.Header("Cache-Control").value_or(""), "private, max-age=31536000, immutable");
  const auto head = Send(Request(port(), "HEAD", "/attachments/" + kHashName), true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length").value_or(""), std::to_string(kPng.size()));
  // A name without a content hash may change: no long-lived caching.
  const auto plain = Send(Request(port(), "GET", "/attachments/a.pdf"));
  EXPECT_EQ(plain.body, kPdf);
  EXPECT_EQ(plain.Header("Content-Type").value_or(""), "application/pdf");
  EXPECT_FALSE(plain.Header("Cache-Control"));
  // Nor is a missing one, or a name that is no attachment's, kept.
  for (const char* target : {"/attachments/fedcba9876543210.png", "/attachments/notes.md"}) {
    const auto missing = Send(Request(port(), "GET", target));
    EXPECT_EQ(missing.status, 404) << target;
    EXPECT_EQ(missing.body, "404 page not found\n") << target;
    EXPECT_FALSE(missing.Header("Cache-Control")) << target;
  }

  const auto deleted = Send(Request(port(), "DELETE", "/api/attachments/B.gif"));
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, "{\"message\":\"attachment deleted\",\"name\":\"B.gif\"}\n");
  EXPECT_FALSE(Exists(Stored("B.gif")));
  const auto again = Send(Request(port(), "DELETE", "/api/attachments/B.gif"));
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, "{\"error\":\"attachment not found\"}\n");

  const std::string log = server_->Stdout();
  for (const char* line : {"Attachments kept in data/attachments (largest upload 26214400 bytes)",
                           "Saved attachment: 0123456789abcdef.png", "Saved attachment: B.gif",
                           "Deleted attachment: B.gif", "Failed to delete attachment: attachment not found"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(AttachmentsTest, ServedSvgRunsNoScript) {
  Start();
  ASSERT_EQ(Put("drawing.svg", kSvg).status, 200);
  const auto reply = Send(Request(port(), "GET", "/attachments/drawing.svg"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, kSvg);
  EXPECT_EQ(reply.Header("Content-Type").value_or(""), "image/svg+xml");
  EXPECT_EQ(reply.Header("X-Content-Type-Options").value_or(""), "nosniff");
  EXPECT_EQ(reply.Header("Content-Security-Policy").value_or(""), "sandbox");
}

TEST_F(AttachmentsTest, RefusesNamesTypesOriginsAndSizes) {
  Start({{"INKROVE_ATTACHMENTS", "on"}, {"INKROVE_ATTACHMENTS_MAX", "1K"}});
  const std::string kTypes =
      "{\"error\":\"attachment type not allowed: the name must end in .png, .jpg, .jpeg, .gif, .webp, .avif, .svg or "
      ".pdf\"}\n";
  const std::string kTooLarge = "{\"error\":\"attachment too large: the limit is 1024 bytes\"}\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string reply;
  };
  const Case cases[] = {
      {"hidden", Request(port(), "PUT", "/api/attachments/.a.png", kPng), 400,
       "{\"error\":\"attachment name must not begin with \\\".\\\"\"}\n"},
      {"no name before the extension", Request(port(), "PUT", "/api/attachments/.png", kPng), 400,
       "{\"error\":\"attachment name must not begin with \\\".\\\"\"}\n"},
      {"a document", Request(port(), "PUT", "/api/attachments/notes.md", "# x"), 400, kTypes},
      {"a page", Request(port(), "PUT", "/api/attachments/index.html", "<p>"), 400, kTypes},
      {"no extension", Request(port(), "PUT", "/api/attachments/png", kPng), 400, kTypes},
      {"NUL", Request(port(), "PUT", "/api/attachments/a%00.png", kPng), 400,
       "{\"error\":\"invalid attachment name\"}\n"},
      {"too long", Request(port(), "PUT", "/api/attachments/" + std::string(252, 'a') + ".png", kPng), 400,
       "{\"error\":\"invalid attachment name\"}\n"},
      {"a GIF named .png", Request(port(), "PUT", "/api/attachments/a.png", kGif), 400,
       "{\"error\":\"content is not of the type its name gives (.png)\"}\n"},
      {"HTML named .svg", Request(port(), "PUT", "/api/attachments/a.svg", "<html><script>x</script></html>"), 400,
       "{\"error\":\"content is not of the type its name gives (.svg)\"}\n"},
      {"empty", Request(port(), "PUT", "/api/attachments/a.pdf", ""), 400,
       "{\"error\":\"content is not of the type its name gives (.pdf)\"}\n"},
      {"delete a bad name", Request(port(), "DELETE", "/api/attachments/.a.png"), 400,
       "{\"error\":\"attachment name must not begin with \\\".\\\"\"}\n"},
      {"cross-origin upload",
       Request(port(), "PUT", "/api/attachments/a.png", kPng, {{"Sec-Fetch-Site", "cross-site"}}), 403,
       "{\"error\":\"cross-origin request refused\"}\n"},
      {"declared too large", Request(port(), "PUT", "/api/attachments/a.png", kPng + std::string(1024, 'x')), 413,
       kTooLarge},
      {"chunked too large", Chunked(port(), "/api/attachments/a.png", kPng + std::string(1024, 'x'), 100), 413,
       kTooLarge},
  };
  for (const auto& c : cases) {
    const auto reply = Send(c.request);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, c.reply) << c.what;
    EXPECT_EQ(reply.Header("Content-Type").value_or(""), "application/json") << c.what;
  }
  // Nothing at all was stored, not even a temporary file.
  EXPECT_EQ(Entries(Folder()), std::set<std::string>{});
  // At the limit exactly it is taken.
  EXPECT_EQ(Put("a.png", kPng + std::string(1024 - kPng.size(), 'x')).status, 200);
  EXPECT_NE(server_->Stdout().find("Failed to save attachment: attachment too large"), std::string::npos);
}

TEST_F(AttachmentsTest, PasswordGuardsAttachmentsToo) {
  Start({{"INKROVE_ATTACHMENTS", "on"}, {"INKROVE_PASSWORD", "pw"}});
  // The API's refusal under /api/attachments, the static files' elsewhere.
  const auto upload = Put("a.png", kPng);
  EXPECT_EQ(upload.status, 401);
  EXPECT_EQ(upload.body, "{\"error\":\"authentication required\"}\n");
  const auto served = Send(Request(port(), "GET", "/attachments/a.png"));
  EXPECT_EQ(served.status, 401);
  EXPECT_EQ(served.body, "401 Unauthorized\n");
  EXPECT_EQ(Put("a.png", kPng, {{"Authorization", "Basic OnB3"}}).status, 200);  // ":pw"
}

TEST_F(AttachmentsTest, BadSettingsEndStartUp) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string error;
  };
  const Case cases[] = {
      {{{"INKROVE_ATTACHMENTS", "yes"}}, "INKROVE_ATTACHMENTS must be \"on\" or \"off\", not \"yes\""},
      {{{"INKROVE_ATTACHMENTS", "on"}, {"INKROVE_ATTACHMENTS_MAX", "10MB"}},
       "INKROVE_ATTACHMENTS_MAX: \"10MB\" is not a size (a whole number of bytes, or one with K, M or G)"},
      {{{"INKROVE_ATTACHMENTS_MAX", "1M"}}, "INKROVE_ATTACHMENTS_MAX is set without INKROVE_ATTACHMENTS=on"},
  };
  for (const auto& c : cases) {
    const auto result = test_support::RunInkrove({"--data-dir", "./data", "--port", "0"}, Options(dir_, c.env));
    EXPECT_EQ(result.exitStatus, 1) << c.error;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Failed to read attachment settings: " + c.error), std::string::npos) << result.out;
  }
}

// Sends the head and part of a body of `total` bytes on `connection`.
void SendPart(HttpConnection& connection, int port, const std::string& name, size_t total, size_t part) {
  const std::string body = kPng + std::string(total - kPng.size(), 'z');
  const std::string request = "PUT /api/attachments/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
  ASSERT_TRUE(connection.Send(request + body.substr(0, part)));
}

TEST_F(AttachmentsTest, AnUploadCutShortLeavesNothing) {
  Start();
  {
    HttpConnection connection(port());
    SendPart(connection, port(), "cut.png", 4 << 20, 1 << 20);
  }  // closed mid-body
  // The server notices the close, drops the upload and logs it; a list
  // request afterwards shows nothing either.
  for (int i = 0; i < 200 && server_->Stdout(false).find("Failed to save attachment") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(server_->Stdout().find("Failed to save attachment"), std::string::npos);
  EXPECT_EQ(Send(Request(port(), "GET", "/api/attachments")).body, "{\"attachments\":[]}\n");
  EXPECT_EQ(Entries(Folder()), std::set<std::string>{});

  // Killed while the body arrives.
  HttpConnection connection(port());
  SendPart(connection, port(), "killed.png", 4 << 20, 1 << 20);
  EXPECT_EQ(Send(Request(port(), "GET", "/api/attachments")).status, 200);  // the upload has begun
  server_.reset();                                                          // SIGKILL
  EXPECT_FALSE(Exists(Stored("killed.png")));
  for (const std::string& name : Entries(Folder())) EXPECT_EQ(name.rfind(".inkrove-", 0), 0u) << name;
}

// Where the file system has no unnamed files, a killed upload leaves its
// hidden temporary file; the next start removes it once it is old.
TEST_F(AttachmentsTest, StartUpRemovesOldTemporaryFilesOfUploads) {
  dir_.WriteFile("data/attachments/.inkrove-0123456789abcdef.tmp", "old");
  dir_.WriteFile("data/attachments/.inkrove-fedcba9876543210.tmp", "young");
  const std::string old = Stored(".inkrove-0123456789abcdef.tmp");
  const timespec times[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  Start();
  EXPECT_EQ(Entries(Folder()), std::set<std::string>{".inkrove-fedcba9876543210.tmp"});
}

TEST_F(AttachmentsTest, ConcurrentUploadsOfOneNameEndAsOneWholeFile) {
  Start();
  constexpr int kUploads = 6;
  constexpr size_t kSize = 3 << 20;
  std::vector<std::string> bodies;
  for (int i = 0; i < kUploads; ++i)
    bodies.push_back(kPng + std::string(kSize - kPng.size(), static_cast<char>('a' + i)));
  std::vector<int> statuses(kUploads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kUploads; ++i) {
    threads.emplace_back([&, i] {
      auto reply = test_support::Exchange(port(), Request(port(), "PUT", "/api/attachments/same.png", bodies[i]));
      statuses[i] = reply ? reply->status : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kUploads; ++i) EXPECT_EQ(statuses[i], 200) << i;
  const std::string stored = dir_.ReadFile("data/attachments/same.png");
  int whole = 0;
  for (const auto& body : bodies) whole += stored == body;
  EXPECT_EQ(whole, 1) << "size " << stored.size();
  EXPECT_EQ(Entries(Folder()), std::set<std::string>{"same.png"});
}

}  // namespace
