#include "internal/handlers/attachments.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal/handlers/cross_origin.h"
#include "internal/handlers/json_error.h"
#include "internal/storage/attachment_magic.h"
#include "internal/storage/attachment_names.h"
#include "platform/fileserver/file_error_reply.h"
#include "platform/fileserver/file_handler.h"
#include "platform/http/blocking.h"
#include "platform/http/content_length.h"
#include "platform/json/json.h"

namespace inkrove::handlers {
namespace {

namespace http = platform::http;
namespace json = platform::json;
using storage::AttachmentKind;
using storage::MagicMatch;

// Bytes taken from the connection at a time.
constexpr size_t kUploadPiece = 256 * 1024;

using http::PathVariable;

// {"message":message,"name":name}
void WriteNamedMessage(http::ResponseWriter& w, std::string_view message, std::string_view name) {
  WriteJson(w, json::Value::Object({{"message", json::Value::String(message)}, {"name", json::Value::String(name)}}));
}

std::string EncodeList(const std::vector<storage::AttachmentEntry>& entries) {
  std::string body = "{\"attachments\":[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) body.push_back(',');
    body.append("{\"name\":");
    json::AppendString(body, entries[i].name);
    body.append(",\"size\":").append(std::to_string(entries[i].size)).push_back('}');
  }
  return body.append("]}\n");
}

std::string TooLarge(uint64_t maxBytes) {
  return "attachment too large: the limit is " + std::to_string(maxBytes) + " bytes";
}

// Adds the long-lived Cache-Control to a successful reply only: an error
// reply (a name not yet uploaded) must not be kept.
class ImmutableOnSuccess final : public http::ResponseWriter {
 public:
  explicit ImmutableOnSuccess(http::ResponseWriter& next) : next_(next) {}

  http::Headers& header() override { return next_.header(); }
  void WriteHeader(int status) override {
    mark(status);
    next_.WriteHeader(status);
  }
  platform::Status Write(std::string_view data) override {
    mark(200);
    return next_.Write(data);
  }
  platform::Status SendFile(int fd, int64_t offset, int64_t count) override {
    mark(200);
    return next_.SendFile(fd, offset, count);
  }
  platform::Status WriteInPieces(size_t size, const http::PieceProducer& produce) override {
    mark(200);
    return next_.WriteInPieces(size, produce);
  }

 private:
  void mark(int status) {
    if (decided_) return;
    decided_ = true;
    if (status == 200 || status == 206 || status == 304) {
      next_.header().Set("Cache-Control", "private, max-age=31536000, immutable");
    }
  }

  http::ResponseWriter& next_;
  bool decided_ = false;
};

}  // namespace

Attachments::Attachments(logger::Logger& logger, const storage::AttachmentStore& store, uint64_t maxBytes)
    : logger_(logger), store_(store), maxBytes_(maxBytes) {}

http::Handler Attachments::List() {
  return [this](http::ResponseWriter& w, http::Request&) { list(w); };
}
http::Handler Attachments::Upload() {
  return [this](http::ResponseWriter& w, http::Request& r) { upload(w, r); };
}
http::Handler Attachments::Delete() {
  return [this](http::ResponseWriter& w, http::Request& r) { remove(w, r); };
}

http::Handler Attachments::Serve(const std::string& dataDir) {
  // The static file handler over the data directory maps
  // "/attachments/<name>" to the attachment's file; the route lets through
  // one path element only, and the name check keeps out everything that is
  // not an attachment (hidden files, documents, "index.html").
  http::Handler files = platform::fileserver::FileHandler(
      dataDir.empty() ? "." : dataDir, [this](std::string_view line) { logger_.Log(logger::Level::Error, line); });
  return [files = std::move(files)](http::ResponseWriter& w, http::Request& r) {
    const std::string_view name = PathVariable(r, "name");
    if (storage::CheckAttachmentName(name)) return platform::fileserver::WriteErrorReply(w, "404 page not found", 404);
    w.header().Set("X-Content-Type-Options", "nosniff");
    // An SVG opened on its own runs no script and reaches nothing of the
    // editor's origin.
    w.header().Set("Content-Security-Policy", "sandbox");
    if (!storage::HoldsContentHash(name)) return files(w, r);
    ImmutableOnSuccess cached(w);
    files(cached, r);
  };
}

void Attachments::fail(http::ResponseWriter& w, int status, std::string_view verb, std::string_view message) {
  logger_.Errorf("Failed to {} attachment: {}", verb, message);
  WriteJsonError(w, status, message);
}

void Attachments::list(http::ResponseWriter& w) {
  auto entries = store_.List();
  if (!entries.ok()) return fail(w, 500, "list", entries.error().message());
  WriteJsonBody(w, EncodeList(*entries));
}

void Attachments::upload(http::ResponseWriter& w, http::Request& r) {
  if (IsCrossOrigin(r)) return fail(w, 403, "save", kCrossOriginRefused);
  const std::string_view name = PathVariable(r, "name");
  if (auto problem = storage::CheckAttachmentName(name)) return fail(w, 400, "save", *problem);
  const AttachmentKind kind = *storage::AttachmentKindOf(name);
  if (auto declared = http::DeclaredContentLength(r.headers); declared && *declared > maxBytes_) {
    return fail(w, 413, "save", TooLarge(maxBytes_));
  }

  // The first bytes decide the type before anything is stored.
  auto buffer = std::make_unique<char[]>(kUploadPiece);
  std::string head;
  uint64_t received = 0;
  bool ended = false;
  MagicMatch match = MagicMatch::kNeedMore;
  while (match == MagicMatch::kNeedMore) {
    auto got = r.body->Read(std::span<char>(buffer.get(), storage::kMaxMagicBytes - head.size()));
    if (!got.ok()) return fail(w, 400, "save", got.error().message());
    ended = *got == 0;
    head.append(buffer.get(), *got);
    match = storage::MatchMagic(kind, head, ended || head.size() >= storage::kMaxMagicBytes);
  }
  received = head.size();
  if (received > maxBytes_) return fail(w, 413, "save", TooLarge(maxBytes_));
  if (match == MagicMatch::kMismatch) {
    return fail(w, 400, "save",
                "content is not of the type its name gives (." + std::string(storage::AttachmentExtension(kind)) + ")");
  }

  auto upload = store_.BeginUpload(name);
  if (!upload.ok()) return fail(w, 500, "save", upload.error().message());
  if (auto written = (*upload)->Append(head); !written.ok()) return fail(w, 500, "save", written.error().message());
  while (!ended) {
    auto got = r.body->Read(std::span<char>(buffer.get(), kUploadPiece));
    if (!got.ok()) return fail(w, 400, "save", got.error().message());
    if (*got == 0) break;
    received += *got;
    if (received > maxBytes_) return fail(w, 413, "save", TooLarge(maxBytes_));
    if (auto written = (*upload)->Append(std::string_view(buffer.get(), *got)); !written.ok()) {
      return fail(w, 500, "save", written.error().message());
    }
  }
  // The flushes wait for the disk: off the event loop.
  if (auto saved = http::Blocking([&] { return store_.FinishUpload(**upload, name); }); !saved.ok()) {
    return fail(w, 500, "save", saved.error().message());
  }
  WriteNamedMessage(w, "attachment saved", name);
}

void Attachments::remove(http::ResponseWriter& w, http::Request& r) {
  if (IsCrossOrigin(r)) return fail(w, 403, "delete", kCrossOriginRefused);
  const std::string_view name = PathVariable(r, "name");
  if (auto problem = storage::CheckAttachmentName(name)) return fail(w, 400, "delete", *problem);
  auto deleted = http::Blocking([&] { return store_.Delete(name); });
  if (!deleted.ok()) return fail(w, 500, "delete", deleted.error().message());
  if (!*deleted) return fail(w, 404, "delete", "attachment not found");
  WriteNamedMessage(w, "attachment deleted", name);
}

}  // namespace inkrove::handlers
