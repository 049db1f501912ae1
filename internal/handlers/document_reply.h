// The file reply of GET /api/files/{filename}, {"content":...,"filename":...}
// and a newline, written from an open document without holding it whole.
//
// The document is read twice: first to measure its encoded length, then to
// encode it as it is sent, in pieces of about kReplyPiece bytes. The reply is
// thus announced at its exact length and framed byte for byte as one write
// of the whole encoded object would be. It is read in pieces of
// kDocumentPiece bytes into a buffer of the request's own (copied out of the
// mapping when the document is mapped), the first kept from the first pass,
// so that a document that fits one piece is read once; nothing is encoded
// from memory another program can change. Both passes read the same open
// file (saves replace a document by renaming a new file over it, which
// leaves this one as it was).
//
// A document changed in place meanwhile, by another program, is never sent
// as a text it did not hold: its size and modification and change times are
// taken before the first read and again after the last, and the last piece
// goes out only when they agree (and the encoding has its measured length).
// A document whose change time is recent is also read a second time, once
// any write another program has under way has ended, and the last piece goes
// out only when that read gives what was sent: the times alone miss a write
// that began before the first look at them, and two writes within one tick
// of a coarse file system clock.
// Otherwise, and when the document is cut short (a mapped one is read so
// that this is noticed, not fatal), the reply is broken off (the connection
// closes, so the client sees a cut reply, never a wrong one) and the error
// says so; a change seen before anything is sent gets an error reply
// instead.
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
