#include "internal/handlers/document_reply.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "platform/json/json_writer.h"

namespace inkrove::handlers {

namespace {

namespace http = platform::http;
namespace json = platform::json;
using platform::Error;
using platform::Result;

constexpr std::string_view kHead = "{\"content\":";

Error Changed() { return Error("the document changed while it was being sent"); }

// The encoded length of the document's content, quotes included, and its
// byte length. The buffer Measure is given keeps the first piece read.
struct Measured {
  size_t encoded = 0;
  uint64_t length = 0;
  size_t firstLength = 0;
};

Result<Measured> Measure(storage::OpenedDocument& document, std::span<char> buffer) {
  Measured measured;
  json::StringMeasure measure;
  std::unique_ptr<char[]> scratch;  // for the pieces after the first
  for (;;) {
    std::span<char> into = buffer;
    if (measured.length > 0) {
      if (!scratch) scratch = std::make_unique_for_overwrite<char[]>(buffer.size());
      into = std::span<char>(scratch.get(), buffer.size());
    }
    Result<size_t> read = document.ReadAt(measured.length, into);
    if (!read.ok()) return read.error();
    if (*read == 0) break;
    if (measured.length == 0) measured.firstLength = *read;
    measure.Add(std::string_view(into.data(), *read));
    measured.length += *read;
  }
  measured.encoded = measure.Finish();
  return measured;
}

// Reads bytes [offset, offset + into.size()) exactly: a document that ends
// sooner has changed.
platform::Status ReadExactly(storage::OpenedDocument& document, uint64_t offset, std::span<char> into) {
  size_t filled = 0;
  while (filled < into.size()) {
    Result<size_t> read = document.ReadAt(offset + filled, into.subspan(filled));
    if (!read.ok()) return read.error();
    if (*read == 0) return Changed();
    filled += *read;
  }
  return platform::Ok();
}

}  // namespace

std::optional<DocumentReplyFailure> WriteDocumentReply(http::ResponseWriter& w, storage::OpenedDocument& document,
                                                       std::string_view filename) {
  std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(kDocumentPiece);
  const std::span<char> piece(input.get(), kDocumentPiece);
  Result<Measured> measured = Measure(document, piece);
  if (!measured.ok()) return DocumentReplyFailure{measured.error(), false};

  std::string tail = ",\"filename\":";
  json::AppendString(tail, filename);
  tail.append("}\n");
  const size_t size = kHead.size() + measured->encoded + tail.size();

  // Room for the encoding of one piece, with the head before the first and
  // the tail after the last.
  const size_t longest = static_cast<size_t>(std::min<uint64_t>(measured->length, kDocumentPiece));
  const size_t room = kHead.size() + json::StringEncoder::MaxAppendSize(longest) +
                      json::StringEncoder::kMaxFinishSize + tail.size();
  std::unique_ptr<char[]> output = std::make_unique_for_overwrite<char[]>(room);

  std::optional<Error> failure;
  bool begun = false;  // a piece was handed over
  w.header().Set("Content-Type", "application/json");
  const platform::Status written = w.WriteInPieces(size, [&](const http::PieceSink& sink) -> platform::Status {
    json::StringEncoder encoder;
    size_t produced = 0;  // bytes handed to the sink
    char* out = output.get();
    std::memcpy(out, kHead.data(), kHead.size());
    out += kHead.size();
    for (uint64_t offset = 0; offset < measured->length;) {
      // The first piece is still where measuring read it.
      const size_t length = offset == 0 ? measured->firstLength
                                        : static_cast<size_t>(std::min<uint64_t>(measured->length - offset, kDocumentPiece));
      if (offset > 0) {
        if (platform::Status read = ReadExactly(document, offset, piece.first(length)); !read.ok()) {
          failure = read.error();
          return read;
        }
      }
      offset += length;
      out = encoder.Append(std::string_view(piece.data(), length), out);
      if (offset == measured->length) break;  // the last piece goes out with the tail
      const size_t count = static_cast<size_t>(out - output.get());
      if (count > size - produced) {
        failure = Changed();
        return *failure;
      }
      begun = true;
      if (platform::Status sent = sink(std::string_view(output.get(), count)); !sent.ok()) return sent;
      produced += count;
      out = output.get();
    }
    out = encoder.Finish(out);
    std::memcpy(out, tail.data(), tail.size());
    out += tail.size();
    const size_t count = static_cast<size_t>(out - output.get());
    if (count != size - produced) {
      failure = Changed();
      return *failure;
    }
    begun = true;
    return sink(std::string_view(output.get(), count));
  });
  (void)written;  // a client that went away is told nothing
  // Only a document of more than one piece is read again, and so can fail
  // or change; its reply is too long to be held back, so the head went out
  // with the first piece handed over.
  if (failure) return DocumentReplyFailure{*failure, begun};
  return std::nullopt;
}

}  // namespace inkrove::handlers
