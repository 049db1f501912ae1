// The document reply against a scripted document and a writer that takes
// the pieces as the server's does: the faults a real file cannot be made to
// show on demand (a read that fails, a document changed between the two
// passes) and the size of the pieces.
#include "internal/handlers/document_reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "internal/storage/file_storage.h"
#include "platform/json/json_writer.h"
#include "tests/support/recording_writer.h"
#include "tests/support/temp_dir.h"

namespace inkrove::handlers {
namespace {

namespace http = platform::http;
namespace json = platform::json;
using platform::Error;
using platform::Result;
using platform::Status;

// Gives `first` until it has been read to its end, then `second`; a read at
// or past `failAt` in the given pass fails.
class ScriptedDocument : public storage::OpenedDocument {
 public:
  ScriptedDocument(std::string first, std::string second) : contents_{std::move(first), std::move(second)} {}

  Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) override {
    const std::string& content = contents_[pass_];
    if (failPass_ == pass_ && offset >= failAt_) return Error("read data/a.md: input/output error");
    if (offset >= content.size()) {
      pass_ = 1;
      return size_t{0};
    }
    const size_t count = std::min(buffer.size(), content.size() - static_cast<size_t>(offset));
    std::memcpy(buffer.data(), content.data() + offset, count);
    return count;
  }

  void FailIn(int pass, uint64_t at) {
    failPass_ = pass;
    failAt_ = at;
  }

 private:
  std::string contents_[2];
  int pass_ = 0;
  int failPass_ = -1;
  uint64_t failAt_ = 0;
};

// Records each piece as the server would send it.
class PieceWriter : public test_support::RecordingWriter {
 public:
  Status WriteInPieces(size_t size, const http::PieceProducer& produce) override {
    announced = size;
    return produce([this](std::string_view piece) -> Status {
      pieces.emplace_back(piece);
      body.append(piece);
      if (afterFirstPiece) std::exchange(afterFirstPiece, nullptr)();
      return platform::Ok();
    });
  }
  std::optional<size_t> announced;
  std::vector<std::string> pieces;
  std::function<void()> afterFirstPiece;
};

std::string Expected(const std::string& content, std::string_view filename) {
  return json::Encode(
      json::Value::Object({{"content", json::Value::String(content)}, {"filename", json::Value::String(filename)}}));
}

TEST(DocumentReplyTest, PiecesMakeTheWholeReply) {
  for (const size_t size : {size_t{0}, size_t{10}, kDocumentPiece, kDocumentPiece + 1, 3 * kDocumentPiece + 7}) {
    std::string content(size, 'a');
    for (size_t i = 0; i < size; i += 97) content[i] = '\n';
    ScriptedDocument document(content, content);
    PieceWriter w;
    EXPECT_FALSE(WriteDocumentReply(w, document, "a.md")) << size;
    const std::string expected = Expected(content, "a.md");
    EXPECT_EQ(w.body, expected) << size;
    EXPECT_EQ(w.announced, expected.size()) << size;
    EXPECT_EQ(w.pieces.size(), std::max<size_t>(1, (size + kDocumentPiece - 1) / kDocumentPiece)) << size;
    for (const std::string& piece : w.pieces) EXPECT_LE(piece.size(), 2 * kDocumentPiece) << size;
    EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
  }
}

TEST(DocumentReplyTest, FaultsOnTheWay) {
  const std::string content(2 * kDocumentPiece + 5, 'a');
  std::string longer = content;
  longer[kDocumentPiece + 3] = '<';  // six bytes written instead of one
  std::string shorter = content.substr(0, content.size() - 1);
  struct Case {
    const char* what;
    std::string second;
    int failPass;
    uint64_t failAt;
    std::string error;
    bool answered;
  };
  const Case cases[] = {
      {"a read fails before anything is sent", content, 0, 0, "read data/a.md: input/output error", false},
      {"a read fails after the first piece", content, 1, kDocumentPiece, "read data/a.md: input/output error", true},
      {"the encoding grew", longer, -1, 0, "the document changed while it was being sent", true},
      {"the document shrank", shorter, -1, 0, "the document changed while it was being sent", true},
  };
  for (const Case& c : cases) {
    ScriptedDocument document(content, c.second);
    if (c.failPass >= 0) document.FailIn(c.failPass, c.failAt);
    PieceWriter w;
    const std::optional<DocumentReplyFailure> failure = WriteDocumentReply(w, document, "a.md");
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(failure->error.message(), c.error) << c.what;
    EXPECT_EQ(failure->answered, c.answered) << c.what;
    EXPECT_EQ(w.announced.has_value(), c.answered) << c.what << ": nothing is announced before measuring ends";
    if (w.announced) {
      EXPECT_LT(w.body.size(), *w.announced) << c.what << ": the reply is left short";
    }
  }
}

// A large document on disk is mapped and read in place: the same bytes, in
// pieces of about kReplyPiece. Cut short (reading the lost pages raises
// SIGBUS) before the reply, it gets none; while it is sent, the reply is
// broken off. Neither is fatal.
TEST(DocumentReplyTest, MappedDocument) {
  std::string markdown;
  while (markdown.size() < 5 * kReplyPiece / 2)
    markdown += "# A line \"with\" <escapes> & \xc3\xa9\xe2\x80\xa8 text.\n";
  std::string accents = "a";  // two-byte sequences at odd offsets, cut wherever a piece ends
  while (accents.size() < 5 * kReplyPiece / 2) accents += "\xc3\xa9";
  const test_support::TempDir dir;
  auto storage = storage::NewFileStorage(dir.path());
  ASSERT_TRUE(storage.ok());
  enum class Cut { kNever, kBefore, kWhileSent };
  for (const std::string& content : {markdown, accents})
    for (const Cut cut : {Cut::kNever, Cut::kBefore, Cut::kWhileSent}) {
      dir.WriteFile("a.md", content);
      auto document = (*storage)->OpenFile("a.md");
      ASSERT_TRUE(document.ok());
      ASSERT_TRUE((*document)->Mapped()) << "a document this large is mapped";
      const auto truncate = [&] { ASSERT_EQ(::truncate(dir.Join("a.md").c_str(), 0), 0); };
      PieceWriter w;
      if (cut == Cut::kBefore) truncate();
      if (cut == Cut::kWhileSent) w.afterFirstPiece = truncate;
      const std::optional<DocumentReplyFailure> failure = WriteDocumentReply(w, **document, "a.md");
      if (cut == Cut::kNever) {
        EXPECT_FALSE(failure);
        EXPECT_EQ(w.body, Expected(content, "a.md"));
        EXPECT_EQ(w.announced, w.body.size());
        EXPECT_GE(w.pieces.size(), 2u);
        for (const std::string& piece : w.pieces) EXPECT_LE(piece.size(), kReplyPiece + 64);
        continue;
      }
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->error.message(), "the document changed while it was being sent");
      EXPECT_EQ(failure->answered, cut == Cut::kWhileSent);
      EXPECT_EQ(w.pieces.size(), cut == Cut::kWhileSent ? 1u : 0u);
    }
}

}  // namespace
}  // namespace inkrove::handlers
