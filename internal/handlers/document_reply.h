// The file reply of GET /api/files/{filename}, {"content":...,"filename":...}
// and a newline, written from an open document without holding it whole.
//
// The document is read twice: first to measure its encoded length, then to
// encode it as it is sent, in pieces of about kReplyPiece bytes. The reply is
// thus announced at its exact length and framed byte for byte as one write
// of the whole encoded object would be. A mapped document is read in place,
// its first piece encoded at once and only the rest measured; another is
// read in pieces of kDocumentPiece bytes, the first kept from the first
// pass, so that a document that fits one piece is read once. Both passes read the same open file (saves replace a document by
// renaming a new file over it, which leaves this one as it was).
// A document changed in place meanwhile (or cut short: a mapped one is read
// so that this is noticed, not fatal) is sent as far as its measured length
// allows; if its encoding no longer has that length the reply is
// broken off (the connection closes, so the client sees a cut reply, never
// a wrong one) and the error says so.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "internal/storage/storage.h"
#include "platform/base/error.h"
#include "platform/http/handler.h"

namespace inkrove::handlers {

// Bytes read at a time from a document that is not mapped.
inline constexpr size_t kDocumentPiece = 64 * 1024;
// About the most encoded bytes handed over at a time.
inline constexpr size_t kReplyPiece = 256 * 1024;

// What went wrong with a document reply: a read that failed before anything
// was written (nothing was answered; the caller writes the error reply), or
// one that failed or found the document changed once the reply had begun
// (it was broken off). A client that went away is no error here.
struct DocumentReplyFailure {
  platform::Error error;
  bool answered;
};

// Writes the file reply for `document` with the name `filename`, or reports
// why it could not.
std::optional<DocumentReplyFailure> WriteDocumentReply(platform::http::ResponseWriter& w,
                                                       storage::OpenedDocument& document, std::string_view filename);

}  // namespace inkrove::handlers
