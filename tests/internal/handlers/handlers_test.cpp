// The handlers in-process over a scripted storage: the reply and log line for
// storage errors the real file system cannot be made to give, and how the
// body is read.
#include "internal/handlers/handlers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_writer.h"
#include "tests/support/recording_writer.h"

namespace inkrove::handlers {
namespace {

namespace http = platform::http;
namespace json = platform::json;
using platform::Error;
using platform::Result;
using platform::Status;
using test_support::RecordingWriter;

// Answers every call with the error it was given, or success.
class ScriptedStorage : public storage::Storage {
 public:
  Status DeleteFile(std::string_view name) override { return Record("delete", name, ""); }
  // Ignores `error` and leaves no entry in `calls`, so a handler that asks about existence first
  // doesn't disturb the expected call list.
  bool FileExists(std::string_view) override { return true; }
  Result<std::optional<std::vector<std::string>>> ListFiles() override {
    calls.push_back("list");
    // Builds the result from a copy of the text, so `error` stays set and fails later calls too
    // until a test changes it.
    if (error) return Error(*error);
    return listed;
  }
  Result<std::string> ReadFile(std::string_view name) override {
    calls.push_back("read " + std::string(name));
    if (error) return Error(*error);
    return std::string("text");
  }
  Status WriteFile(std::string_view name, std::string_view content) override { return Record("write", name, content); }

  // Shared by `DeleteFile` and `WriteFile`. The call is noted before `error` is checked, so failed
  // calls appear in `calls` as well. Empty content adds no trailing space: deleting "a" gives
  // "delete a", writing "x" to it gives "write a x", and writing nothing gives "write a".
  Status Record(const char* op, std::string_view name, std::string_view content) {
    calls.push_back(std::string(op) + " " + std::string(name) + (content.empty() ? "" : " " + std::string(content)));
    if (error) return Error(*error);
    return platform::Ok();
  }

  std::optional<std::string> error;
  // An empty optional means there is no list at all, which is distinct from a list with no names;
  // the two must encode differently.
  std::optional<std::vector<std::string>> listed = std::vector<std::string>{"a.md"};
  std::vector<std::string> calls;
};

// Hands out the body one byte per read, counting the reads.
class TricklingBody : public http::BodyReader {
 public:
  explicit TricklingBody(std::string body) : body_(std::move(body)) {}
  Result<size_t> Read(std::span<char> buffer) override {
    // Counted before the end check, so a read that only discovers the end of the body counts too.
    ++reads;
    // A result of zero bytes signals the end of the body.
    if (position_ == body_.size() || buffer.empty()) return size_t{0};
    buffer[0] = body_[position_++];
    return size_t{1};
  }
  int reads = 0;

 private:
  std::string body_;
  size_t position_ = 0;
};

// Fails on the first read, before a single byte is delivered.
class FailingBody : public http::BodyReader {
 public:
  Result<size_t> Read(std::span<char>) override { return Error("malformed chunked encoding"); }
};

class HandlersTest : public testing::Test {
 protected:
  // The logger writes into one end of a pipe and `TakeLog` reads the other. The order matters: the
  // logger needs the open descriptor, and the handlers need the logger.
  HandlersTest() {
    EXPECT_EQ(pipe(logPipe_), 0);
    logger_.emplace(logPipe_[1]);
    handlers_ = NewHandlers(*logger_, storage_);
  }
  ~HandlersTest() override {
    close(logPipe_[0]);
    close(logPipe_[1]);
  }

  struct Reply {
    int status;
    std::string body;
    std::string log;  // the messages logged, trailing padding dropped
  };

  // Runs one request through a handler and checks what holds for all replies here: the JSON
  // content type and a single write. An empty `filename` leaves the path variable out altogether.
  Reply Serve(const http::Handler& handler, http::BodyReader& body, const std::string& filename = "",
              const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    http::Request r;
    r.body = &body;
    if (!filename.empty()) r.vars = {{"filename", filename}};
    for (const auto& [name, value] : headers) r.headers.Add(name, value);
    RecordingWriter w;
    handler(w, r);
    EXPECT_EQ(w.headers.Get("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(w.writes, 1) << "a reply is written in one piece";
    // Taking the log here drains the pipe, so the next call in a loop of cases sees only its own
    // messages.
    return {w.status, w.body, TakeLog()};
  }

  // Returns the message part of the log lines waiting in the pipe, joined with newlines, or an
  // empty string if nothing was logged. It makes one read of at most 64 KiB, so the log of a
  // single request has to fit in that.
  std::string TakeLog() {
    std::string messages;
    char buffer[65536];
    // Without this, reading an empty pipe would block forever, because the test itself holds the
    // write end open. Now the read returns -1 and the log counts as empty.
    fcntl(logPipe_[0], F_SETFL, O_NONBLOCK);
    const ssize_t n = read(logPipe_[0], buffer, sizeof buffer);
    if (n <= 0) return messages;
    std::string text(buffer, static_cast<size_t>(n));
    // A message starts after the first "] " of its line, so "[x] Failed  " yields "Failed". The
    // search resumes at the newline, which keeps a later "] " inside the message intact. If the
    // last line has no newline, `end` is npos, `substr` stops at the end of the text and the loop
    // finishes.
    for (size_t at = text.find("] "); at != std::string::npos; at = text.find("] ", at)) {
      const size_t end = text.find('\n', at);
      std::string message = text.substr(at + 2, end - at - 2);
      while (!message.empty() && message.back() == ' ') message.pop_back();
      messages += message + "\n";
      at = end;
    }
    return messages;
  }

  int logPipe_[2] = {-1, -1};
  // Optional because the logger can only be built once the pipe exists. Members are destroyed in
  // reverse order, so `handlers_` goes before the logger and storage it was given.
  std::optional<logger::Logger> logger_;
  ScriptedStorage storage_;
  std::unique_ptr<Handlers> handlers_;
};

// The reply carries the bare storage error, while the log adds which operation failed. The bodies
// for create and update must decode, or the handler would answer before reaching storage.
TEST_F(HandlersTest, StorageErrorsChooseTheStatus) {
  storage_.error = "open data/a.md: permission denied";
  struct Case {
    const char* what;
    http::Handler handler;
    std::string body;
    int status;
    const char* log;
  };
  const Case cases[] = {
      {"list", handlers_->ListFiles(), "", 500, "Failed to list files: open data/a.md: permission denied\n"},
      {"create", handlers_->CreateFile(), R"({"filename":"a"})", 500,
       "Failed to create file: open data/a.md: permission denied\n"},
      {"read: every read error is 404", handlers_->GetFile(), "", 404,
       "Failed to read file: open data/a.md: permission denied\n"},
      {"update", handlers_->UpdateFile(), "{}", 500, "Failed to update file: open data/a.md: permission denied\n"},
      {"delete: every delete error is 404", handlers_->DeleteFile(), "", 404,
       "Failed to delete file: open data/a.md: permission denied\n"},
  };
  for (const auto& c : cases) {
    TricklingBody body(c.body);
    const Reply reply = Serve(c.handler, body, "a.md");
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, "{\"error\":\"open data/a.md: permission denied\"}\n") << c.what;
    EXPECT_EQ(reply.log, c.log) << c.what;
  }
}

TEST_F(HandlersTest, ListIsWrittenAsTheJsonWriterWrites) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    std::optional<Names> listed;
  };
  const Case cases[] = {
      {"no list", std::nullopt},
      {"an empty list", Names{}},
      {"one name", Names{"a.md"}},
      {"names to escape", Names{"\".md", "\\.md", "<b>&.md", "tab\t.md", "\x01.md", "\u2028.md"}},
      {"non-ASCII and invalid UTF-8", Names{"\xc3\xa9.md", "\xff.md", "\xe2\x82.md", "\xed\xa0\x80.md"}},
      {"a thousand names",
       [] {
         Names names;
         for (int i = 0; i < 1000; ++i) names.push_back("note" + std::to_string(i) + (i % 7 == 0 ? "<&>.md" : ".md"));
         return names;
       }()},
  };
  for (const Case& c : cases) {
    storage_.listed = c.listed;
    json::Value list = json::Value::Null();
    if (c.listed) {
      std::vector<json::Value> items;
      for (const std::string& name : *c.listed) items.push_back(json::Value::String(name));
      list = json::Value::Array(std::move(items));
    }
    TricklingBody body("");
    const Reply reply = Serve(handlers_->ListFiles(), body);
    EXPECT_EQ(reply.status, 200) << c.what;
    EXPECT_EQ(reply.body, json::Encode(json::Value::Object({{"files", std::move(list)}}))) << c.what;
    EXPECT_EQ(reply.log, "") << c.what;
  }
}

TEST_F(HandlersTest, BodyIsReadAsAStream) {
  const std::string value = R"({"content":"# Hi \u00e9","filename":"ignored"})";
  TricklingBody body(value + " and more");
  const Reply reply = Serve(handlers_->UpdateFile(), body, "notes");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"message\":\"file updated successfully\"}\n");
  // The name comes from the path, not from the body's "filename", and the six characters of the
  // escape arrive as two UTF-8 bytes.
  EXPECT_EQ(storage_.calls, std::vector<std::string>{"write notes # Hi \xc3\xa9"});
  // With one byte per read, the 46 bytes of `value` take 46 reads; a single look past the closing
  // brace would make it 47.
  EXPECT_EQ(body.reads, static_cast<int>(value.size())) << "nothing after the first value is read";
}

// Handing out the body in large pieces.
class StringBody : public http::BodyReader {
 public:
  explicit StringBody(std::string body) : body_(std::move(body)) {}
  Result<size_t> Read(std::span<char> buffer) override {
    // `position_` never passes the end, so the subtraction cannot wrap; once the body is used up
    // the count is zero, which signals the end.
    const size_t count = std::min(buffer.size(), body_.size() - position_);
    std::copy_n(body_.data() + position_, count, buffer.data());
    position_ += count;
    return count;
  }

 private:
  std::string body_;
  size_t position_ = 0;
};

TEST_F(HandlersTest, AFalseContentLengthClaimsNoMemory) {
  // The declared length only sizes the text in advance; one far beyond any
  // machine's memory must not make the reply fail.
  const std::string content(2u << 20, 'a');
  StringBody body("{\"content\":\"" + content + "\"}");
  // The declared 10^18 still fits a signed 64-bit integer, so it is a well-formed length that is
  // merely far larger than the body of about 2 MiB.
  const Reply reply = Serve(handlers_->UpdateFile(), body, "big", {{"Content-Length", "1000000000000000000"}});
  EXPECT_EQ(reply.status, 200);
  // An ASSERT, since the next line indexes the first call and must not run on an empty list.
  ASSERT_EQ(storage_.calls.size(), 1u);
  EXPECT_EQ(storage_.calls[0], "write big " + content);
}

// The reader's own message goes to the log only; the client gets a general text with status 400.
TEST_F(HandlersTest, AFailingBodyIsAnInvalidRequest) {
  FailingBody body;
  const Reply reply = Serve(handlers_->CreateFile(), body);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "{\"error\":\"invalid request body\"}\n");
  EXPECT_EQ(reply.log, "Failed to decode request body: malformed chunked encoding\n");
  EXPECT_TRUE(storage_.calls.empty());
}

TEST_F(HandlersTest, RefusedWritesReadNoBodyAndTouchNoStorage) {
  const std::vector<std::pair<std::string, std::string>> crossSite = {{"Sec-Fetch-Site", "cross-site"}};
  struct Case {
    http::Handler handler;
    const char* log;
  };
  const Case cases[] = {
      {handlers_->CreateFile(), "Failed to create file: cross-origin request refused\n"},
      {handlers_->UpdateFile(), "Failed to update file: cross-origin request refused\n"},
      {handlers_->DeleteFile(), "Failed to delete file: cross-origin request refused\n"},
  };
  for (const auto& c : cases) {
    // A complete, valid body, so a handler that went on to decode it would reach storage and show
    // up in `calls`.
    TricklingBody body(R"({"filename":"a","content":"x"})");
    const Reply reply = Serve(c.handler, body, "a", crossSite);
    EXPECT_EQ(reply.status, 403) << c.log;
    EXPECT_EQ(reply.body, "{\"error\":\"cross-origin request refused\"}\n") << c.log;
    EXPECT_EQ(reply.log, c.log);
    EXPECT_EQ(body.reads, 0) << c.log;
  }
  // Calls accumulate over the loop, so one check at the end covers all three handlers.
  EXPECT_TRUE(storage_.calls.empty());
}

}  // namespace
}  // namespace inkrove::handlers
