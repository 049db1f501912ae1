// The frontend file handler against a scripted response writer, for what a
// real client cannot provoke on demand: a directory that fails to read, and
// a connection that fails at an exact point of a multipart body.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fileserver/dir_listing.h"
#include "platform/fileserver/file_handler.h"
#include "tests/support/dir_entries.h"
#include "tests/support/temp_dir.h"

namespace platform::fileserver {
namespace {

using platform::http::Headers;
using platform::http::Request;

// Records the reply; every call from the `failFrom`-th body call on fails,
// as the server's writer does once the client has gone away.
class ScriptedWriter : public platform::http::ResponseWriter {
 public:
  // Body calls are counted from 1, so failFrom 1 fails the very first one. The default is far
  // above what these tests reach, which gives a writer that does not fail.
  explicit ScriptedWriter(int failFrom = 1 << 30) : failFrom_(failFrom) {}

  Headers& header() override { return headers_; }
  void WriteHeader(int status) override {
    // The first status is kept and later ones are ignored; 0 marks that none was set yet.
    if (status_ == 0) status_ = status;
  }
  platform::Status Write(std::string_view data) override {
    // The check comes before the append, so a failed call is counted but adds nothing to body().
    if (Fails()) return platform::Error("write: broken pipe");
    body_.append(data);
    return {};
  }
  platform::Status SendFile(int fd, int64_t offset, int64_t count) override {
    if (Fails()) return platform::Error("sendfile: broken pipe");
    std::string buffer(static_cast<size_t>(count), '\0');
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
    // A short read appends just the bytes that arrived and a failed one appends none, so the zero
    // filling of the buffer does not end up in body().
    body_.append(buffer, 0, n < 0 ? 0 : static_cast<size_t>(n));
    return {};
  }

  // A reply whose handler set no status reads as 200.
  int status() const { return status_ == 0 ? 200 : status_; }
  const std::string& body() const { return body_; }
  int calls() const { return calls_; }

 private:
  // Failing calls are counted too, so calls() exposes a handler that goes on writing after an
  // error. With failFrom 3, calls 1 and 2 succeed and call 3 and later ones fail.
  bool Fails() { return ++calls_ >= failFrom_; }

  int failFrom_;
  int calls_ = 0;
  int status_ = 0;
  Headers headers_;
  std::string body_;
};

TEST(FileHandlerWriterTest, FailedDirectoryReadIsLoggedAndAnswered500) {
  ScriptedWriter w;
  w.header().Set("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
  w.header().Set("Content-Length", "99");
  std::vector<std::string> log;
  WriteListing(w, platform::Error("readdirent frontend/build/x: input/output error"),
               [&log](std::string_view line) { log.emplace_back(line); });
  EXPECT_EQ(w.status(), 500);
  EXPECT_EQ(w.body(), "Error reading directory\n");
  EXPECT_EQ(w.header().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.header().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(w.header().Has("Content-Length"));
  EXPECT_EQ(w.header().Get("Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(log,
            std::vector<std::string>{"http: error reading directory: readdirent frontend/build/x: input/output error"});
}

TEST(FileHandlerWriterTest, MultipartStopsAtTheFirstFailedWriteAndClosesTheFile) {
  test_support::TempDir dir;
  dir.WriteFile("root/data.txt", std::string(1000, 'd'));
  const auto handler = FileHandler(dir.Join("root"), [](std::string_view) {});
  // Body calls: head 1, file 1, head 2, file 2, head 3, file 3, closing = 7.
  for (int failFrom = 1; failFrom <= 8; ++failFrom) {
    // Taken anew in each round before the request, so a descriptor left open by the handler shows
    // up as one entry more afterwards.
    const int before = test_support::CountEntries("/proc/self/fd");
    ScriptedWriter w(failFrom);
    Request r;
    r.method = "GET";
    r.path = "/data.txt";
    // Of the 1000 bytes this asks for 0-9, 100-199 and the last five, 995-999; three ranges make
    // the reply a multipart one.
    r.headers.Add("Range", "bytes=0-9,100-199,-5");
    handler(w, r);
    // The status is 206 even when the first body call fails, because WriteHeader is not counted as
    // a body call.
    EXPECT_EQ(w.status(), 206) << failFrom;
    // With failFrom 3 the handler must stop after its third call. With 8 the limit is not reached
    // and all 7 calls are made.
    EXPECT_EQ(w.calls(), std::min(failFrom, 7)) << "nothing is produced after a failure: " << failFrom;
    EXPECT_EQ(test_support::CountEntries("/proc/self/fd"), before) << "file closed: " << failFrom;
    // This is the one round in which the whole body gets through, so only here can its size be
    // compared with the announced length.
    if (failFrom == 8) {
      EXPECT_EQ(std::to_string(w.body().size()), w.header().Get("Content-Length"));
    }
  }
}

TEST(FileHandlerWriterTest, HeadProducesNoBodyAtAll) {
  test_support::TempDir dir;
  dir.WriteFile("root/data.txt", "0123456789");
  const auto handler = FileHandler(dir.Join("root"), [](std::string_view) {});
  for (const char* range : {"", "bytes=0-1", "bytes=0-1,3-4"}) {
    ScriptedWriter w;
    Request r;
    r.method = "HEAD";
    r.path = "/data.txt";
    // The empty string stands for a request without a Range header, so the loop covers a whole
    // file, one range and several ranges.
    if (*range != '\0') r.headers.Add("Range", range);
    handler(w, r);
    // Attempts are counted rather than bytes, so even an empty Write would fail this.
    EXPECT_EQ(w.calls(), 0) << range;
    EXPECT_TRUE(w.header().Has("Content-Length")) << range;
  }
}

}  // namespace
}  // namespace platform::fileserver
