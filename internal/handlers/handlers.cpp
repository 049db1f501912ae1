#include "internal/handlers/handlers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/handlers/content_spool.h"
#include "internal/handlers/cross_origin.h"
#include "internal/handlers/document_reply.h"
#include "internal/handlers/json_error.h"
#include "platform/http/blocking.h"
#include "platform/http/content_length.h"
#include "platform/json/json.h"

namespace inkrove::handlers {
namespace {

namespace http = platform::http;
namespace json = platform::json;

// The request body handed to the JSON reader piece by piece, so a large body
// is never held raw beside its decoded content.
class BodySource final : public json::Source {
 public:
  explicit BodySource(http::Request& r)
      : body_(*r.body), remaining_(http::DeclaredContentLength(r.headers).value_or(0)) {}

  platform::Result<std::string_view> Next() override {
    auto count = body_.Read(buffer_);
    if (!count.ok()) return count.error();
    remaining_ -= std::min(remaining_, *count);
    return std::string_view(buffer_.data(), *count);
  }

  // What Content-Length still promises, so that a large document is
  // allocated once. The length is the client's word, not yet bytes in hand:
  // capped, so that a false one cannot make the reader claim more memory than
  // a machine has.
  size_t RemainingHint() const override { return std::min(remaining_, kMaxHint); }

 private:
  static constexpr uint64_t kMaxHint = uint64_t{1} << 30;

  http::BodyReader& body_;
  uint64_t remaining_;
  std::array<char, 64 * 1024> buffer_;
};

using http::PathVariable;

void WriteMessage(http::ResponseWriter& w, std::string_view message) {
  WriteJson(w, json::Value::Object({{"message", json::Value::String(message)}}));
}

// {"files":[...]} or {"files":null}, as Encode would write it, but straight
// into one string: a tree of a thousand Values would cost more to build and
// walk than the directory costs to read.
std::string EncodeFileList(const std::optional<std::vector<std::string>>& files) {
  constexpr std::string_view kHead = "{\"files\":";
  std::string body(kHead);
  if (!files.has_value()) return body.append("null}\n");
  size_t estimate = kHead.size() + 4;                                  // "[", "]}\n"
  for (const std::string& name : *files) estimate += name.size() + 3;  // quotes, comma
  body.reserve(estimate);
  body.push_back('[');
  for (size_t i = 0; i < files->size(); ++i) {
    if (i > 0) body.push_back(',');
    json::AppendString(body, (*files)[i]);
  }
  return body.append("]}\n");
}

}  // namespace

http::Handler Handlers::ListFiles() {
  return [this](http::ResponseWriter& w, http::Request& r) { listFiles(w, r); };
}
http::Handler Handlers::CreateFile() {
  return [this](http::ResponseWriter& w, http::Request& r) { createFile(w, r); };
}
http::Handler Handlers::GetFile() {
  return [this](http::ResponseWriter& w, http::Request& r) { getFile(w, r); };
}
http::Handler Handlers::UpdateFile() {
  return [this](http::ResponseWriter& w, http::Request& r) { updateFile(w, r); };
}
http::Handler Handlers::DeleteFile() {
  return [this](http::ResponseWriter& w, http::Request& r) { deleteFile(w, r); };
}

void Handlers::writeError(http::ResponseWriter& w, int status, std::string_view message) {
  WriteJsonError(w, status, message);
}

bool Handlers::refusedAsCrossOrigin(http::ResponseWriter& w, const http::Request& r, std::string_view verb) {
  if (!IsCrossOrigin(r)) return false;
  logger.Errorf("Failed to {} file: {}", verb, kCrossOriginRefused);
  writeError(w, 403, kCrossOriginRefused);
  return true;
}

bool Handlers::decodeBody(http::ResponseWriter& w, http::Request& r, std::span<const json::StringField> fields) {
  BodySource body(r);
  auto decoded = json::DecodeFields(body, fields);
  if (decoded.ok()) return true;
  logger.Errorf("Failed to decode request body: {}", decoded.error().message());
  writeError(w, 400, "invalid request body");
  return false;
}

void Handlers::saveFile(http::ResponseWriter& w, std::string_view verb, std::string_view filename,
                        std::string_view content, std::string_view saved) {
  // A durable save waits for the disk: off the event loop.
  answerSave(w, verb, http::Blocking([&] { return storage.WriteFile(filename, content); }), saved);
}

void Handlers::answerSave(http::ResponseWriter& w, std::string_view verb, const platform::Status& written,
                          std::string_view saved) {
  if (!written.ok()) {
    logger.Errorf("Failed to {} file: {}", verb, written.error().message());
    writeError(w, 500, written.error().message());
    return;
  }
  WriteMessage(w, saved);
}

void Handlers::listFiles(http::ResponseWriter& w, http::Request&) {
  // Listing reads cached directory entries and costs CPU, not waiting: it
  // stays on the loop, where handing it to the pool would add a fifth to
  // its cost.
  auto files = storage.ListFiles();
  if (!files.ok()) {
    logger.Errorf("Failed to list files: {}", files.error().message());
    writeError(w, 500, files.error().message());
    return;
  }
  WriteJsonBody(w, EncodeFileList(*files));
}

void Handlers::createFile(http::ResponseWriter& w, http::Request& r) {
  if (refusedAsCrossOrigin(w, r, "create")) return;
  std::string filename;
  std::string content;
  const json::StringField fields[] = {{"filename", &filename}, {"content", &content}};
  if (!decodeBody(w, r, fields)) return;
  if (filename.empty()) {
    writeError(w, 400, "filename is required");
    return;
  }
  saveFile(w, "create", filename, content, "file created successfully");
}

void Handlers::getFile(http::ResponseWriter& w, http::Request& r) {
  const std::string_view filename = PathVariable(r, "filename");
  auto document = storage.OpenFile(filename);
  if (!document.ok()) {
    logger.Errorf("Failed to read file: {}", document.error().message());
    writeError(w, 404, document.error().message());
    return;
  }
  // Read and encoded in pieces as the reply is sent, never held whole.
  const std::optional<DocumentReplyFailure> failure = WriteDocumentReply(w, **document, filename);
  if (!failure) return;
  logger.Errorf("Failed to read file: {}", failure->error.message());
  if (!failure->answered) writeError(w, 404, failure->error.message());
}

void Handlers::updateFile(http::ResponseWriter& w, http::Request& r) {
  if (refusedAsCrossOrigin(w, r, "update")) return;
  // The content is taken as it is decoded: a long one goes to the
  // document's replacement file as it arrives, never held whole.
  ContentSpool content(storage, PathVariable(r, "filename"));
  const json::StringField fields[] = {{"content", nullptr, &content}};
  if (!decodeBody(w, r, fields)) return;
  answerSave(w, "update", content.Save(), "file updated successfully");
}

void Handlers::deleteFile(http::ResponseWriter& w, http::Request& r) {
  if (refusedAsCrossOrigin(w, r, "delete")) return;
  const std::string_view filename = PathVariable(r, "filename");
  if (auto deleted = http::Blocking([&] { return storage.DeleteFile(filename); }); !deleted.ok()) {
    logger.Errorf("Failed to delete file: {}", deleted.error().message());
    writeError(w, 404, deleted.error().message());
    return;
  }
  WriteMessage(w, "file deleted successfully");
}

}  // namespace inkrove::handlers
