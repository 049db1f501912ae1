#include "platform/http/response_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/fd_io.h"
#include "platform/http/content_length.h"
#include "platform/http/http_date.h"
#include "platform/http/socket_io.h"
#include "platform/http/status_text.h"
#include "platform/http/token.h"

namespace platform::http {

namespace {

// How much of a long file is sent corked with the head.
constexpr int64_t kCorkedFileBytes = 64 * 1024;

// The current time as an HTTP date, formatted at most once a second per thread.
std::string_view CurrentHttpDate() {
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cachedText;
  const std::time_t now = std::time(nullptr);
  if (now != cachedSecond) {
    cachedText = FormatHttpDate(now);
    cachedSecond = now;
  }
  return cachedText;
}

// Appends "name: value\r\n", with line breaks in the value turned into spaces
// so that a handler cannot split the reply head.
void AppendField(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  out.append(": ");
  const size_t start = out.size();
  out.append(value);
  for (size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
  out.append("\r\n");
}

// The line that starts a chunk of `size` bytes: its size in hex and CRLF
// (RFC 9112 section 7.1).
class ChunkSizeLine {
 public:
  explicit ChunkSizeLine(size_t size) : length_(std::snprintf(text_, sizeof text_, "%zx\r\n", size)) {}
  std::string_view view() const { return {text_, static_cast<size_t>(length_)}; }

 private:
  char text_[24];
  int length_;
};

}  // namespace

Status ReplyWriter::Write(std::string_view data) {
  if (failed_) return Gone();
  if (status_ == 0) status_ = 200;
  if (!headWritten_) {
    if (StatusAllowsBody(status_) && ExceedsDeclared(isHead_ ? headBodyBytes_ : buffered_.size(), data.size())) {
      return TooLong();
    }
    if (isHead_) {
      headBodyBytes_ += data.size();
      if (headBodyBytes_ > kBufferedBodyBytes) (void)Commit(false);
      return failed_ ? Gone() : Ok();
    }
    if (!StatusAllowsBody(status_)) return Ok();
    if (buffered_.size() + data.size() <= kBufferedBodyBytes) {
      buffered_.append(data);
      return Ok();
    }
    // The write that ends the buffering goes out with the head.
    Status more = Commit(false, data);
    return failed_ ? Gone() : more;
  }
  return SendBody(data);
}

bool ReplyWriter::ExceedsDeclared(size_t before, size_t more) const {
  const std::optional<uint64_t> declared = DeclaredContentLength(headers_);
  return declared && static_cast<uint64_t>(before) + more > *declared;
}

Status ReplyWriter::SendBody(std::string_view data) {
  if (data.empty()) return Ok();
  switch (framing_) {
    case Framing::kNone: return Ok();
    case Framing::kLength:
      if (written_ + static_cast<int64_t>(data.size()) > declared_) {
        return TooLong();
      }
      written_ += static_cast<int64_t>(data.size());
      return Sent(SendAll(channel_.socket, {data}));
    case Framing::kChunked:
      written_ += static_cast<int64_t>(data.size());
      return Sent(SendAll(channel_.socket, {ChunkSizeLine(data.size()).view(), data, "\r\n"}));
    case Framing::kClose: written_ += static_cast<int64_t>(data.size()); return Sent(SendAll(channel_.socket, {data}));
  }
  return Ok();
}

Status ReplyWriter::WriteInPieces(size_t size, const PieceProducer& produce) {
  if (failed_) return Gone();
  if (status_ == 0) status_ = 200;
  // What the head waits for, and what is never sent, goes the plain way: a
  // HEAD handler's bytes are only counted.
  if (isHead_ || !StatusAllowsBody(status_)) return produce([this](std::string_view piece) { return Write(piece); });
  if (!headWritten_ && buffered_.size() + size <= kBufferedBodyBytes)
    return ResponseWriter::WriteInPieces(size, produce);
  if (headWritten_ ? framing_ == Framing::kLength && written_ + static_cast<int64_t>(size) > declared_
                   : ExceedsDeclared(buffered_.size(), size)) {
    return TooLong();
  }
  size_t sent = 0;
  bool started = false;
  Status produced = produce([&](std::string_view piece) -> Status {
    if (failed_) return Gone();
    if (piece.size() > size - sent) return Error("http: wrote more than the announced size");
    const bool first = !started;
    started = true;
    sent += piece.size();
    return SendPiece(piece, size, first, sent == size);
  });
  if (produced.ok() && sent != size) produced = Error("http: wrote less than the announced size");
  // Once the write has begun, its framing cannot be kept unless it is whole.
  if (!produced.ok() && started) failed_ = true;
  return produced;
}

Status ReplyWriter::SendPiece(std::string_view piece, size_t size, bool first, bool last) {
  if (first && !headWritten_) {
    // The head goes out with the first piece.
    Status fits = Commit(false, piece, size);
    return failed_ ? Gone() : fits;
  }
  switch (framing_) {
    case Framing::kNone: return Ok();
    case Framing::kChunked: {
      written_ += static_cast<int64_t>(piece.size());
      const ChunkSizeLine line(size);
      return Sent(SendAll(channel_.socket, {first ? line.view() : "", piece, last ? "\r\n" : ""}));
    }
    case Framing::kLength:
    case Framing::kClose:
      written_ += static_cast<int64_t>(piece.size());
      return Sent(SendAll(channel_.socket, {piece}));
  }
  return Ok();
}

Status ReplyWriter::SendFile(int fd, int64_t offset, int64_t count) {
  if (failed_) return Gone();
  if (status_ == 0) status_ = 200;
  if (!headWritten_ && count > 0 && !isHead_ && StatusAllowsBody(status_)) {
    if (DeclaredContentLength(headers_)) {
      // The head and the file's first bytes leave together.
      const FileStretch file{fd, offset, count};
      Status sent = Commit(false, {}, 0, &file);
      return failed_ && sent.ok() ? Gone() : sent;
    }
  }
  if (!headWritten_) (void)Commit(false);
  if (failed_) return Gone();
  if (count <= 0) return Ok();
  switch (framing_) {
    case Framing::kNone: return Ok();
    case Framing::kLength:
      if (written_ + count > declared_) return TooLong();
      [[fallthrough]];
    case Framing::kClose: {
      Status sent = SendFileRange(channel_.socket, fd, offset, count);
      if (!sent.ok()) {
        // Part of the range may have gone out: the framing cannot be kept.
        failed_ = true;
        return sent;
      }
      written_ += count;
      return Ok();
    }
    case Framing::kChunked: {
      std::vector<char> piece(kBulkReadBytes);
      Status sent = ForEachFilePiece(fd, offset, count, piece, [&](std::string_view data) { return SendBody(data); });
      if (!sent.ok()) failed_ = true;
      return sent;
    }
  }
  return Ok();
}

void ReplyWriter::Finish() {
  if (status_ == 0) status_ = 200;
  if (!headWritten_) {
    (void)Commit(true);
  } else if (framing_ == Framing::kChunked && !failed_) {
    Record(SendAll(channel_.socket, {"0\r\n\r\n"}));
  }
  if (framing_ == Framing::kLength && written_ != declared_) closeAfter_ = true;
}

void ReplyWriter::DecideFraming(bool finished) {
  const bool bodyAllowed = StatusAllowsBody(status_);
  headers_.Del("Transfer-Encoding");
  if (!bodyAllowed) headers_.Del("Content-Length");
  if (const std::optional<std::string_view> length = headers_.Get("Content-Length")) {
    const std::optional<int64_t> parsed = ParseContentLength(*length);
    if (parsed) {
      declared_ = *parsed;
    } else {
      if (channel_.log) channel_.log("http: invalid Content-Length of \"" + std::string(*length) + "\"");
      headers_.Del("Content-Length");
      declared_ = -1;
    }
  }
  if (!bodyAllowed) {
    framing_ = Framing::kNone;
  } else if (isHead_) {
    framing_ = Framing::kNone;
    if (declared_ < 0 && finished && headBodyBytes_ > 0) {
      headers_.Set("Content-Length", std::to_string(headBodyBytes_));
    }
  } else if (declared_ >= 0) {
    framing_ = Framing::kLength;
  } else if (finished) {
    framing_ = Framing::kLength;
    declared_ = static_cast<int64_t>(buffered_.size());
    headers_.Set("Content-Length", std::to_string(declared_));
  } else if (http11_) {
    framing_ = Framing::kChunked;
    headers_.Set("Transfer-Encoding", "chunked");
  } else {
    framing_ = Framing::kClose;
    closeAfter_ = true;
  }
}

// Decides whether the connection stays open after this reply. A request body
// the handler left unread is read and dropped first, when it is short enough,
// so the connection stays usable and clients that send their whole request
// before reading the reply are not stalled.
void ReplyWriter::DecideConnection() {
  bool closeField = false;
  for (std::string_view value : headers_.Values("Connection")) closeField = closeField || HasToken(value, "close");
  if (check_.wantsClose || closeField) closeAfter_ = true;
  const bool lengthKnown = framing_ == Framing::kLength || framing_ == Framing::kNone;
  if (!http11_ && !(check_.http10KeepAlive && lengthKnown)) closeAfter_ = true;
  if (!closeAfter_ && !body_.finished()) {
    if (body_.awaitingContinue() || !body_.Discard(kMaxDiscardedBodyBytes)) closeAfter_ = true;
  }
  if (closeAfter_ && !closeField) {
    // A "keep-alive" the handler set would promise what this reply does not keep.
    if (http11_) {
      headers_.Set("Connection", "close");
    } else {
      headers_.Del("Connection");
    }
  } else if (!http11_ && !closeAfter_ && !headers_.Has("Connection")) {
    headers_.Set("Connection", "keep-alive");
  }
}

Status ReplyWriter::Commit(bool finished, std::string_view more, size_t moreSize, const FileStretch* file) {
  headWritten_ = true;
  channel_.started = true;
  DecideFraming(finished);
  DecideConnection();
  if (!headers_.Has("Date")) headers_.Add("Date", CurrentHttpDate());

  std::string& head = channel_.head;
  head.clear();
  head.append("HTTP/1.1 ");
  head.append(std::to_string(status_));
  head.push_back(' ');
  head.append(StatusText(status_));
  head.append("\r\n");
  // A field whose name is not a token cannot be written; it is left out.
  for (const HeaderField& field : headers_.fields()) {
    if (IsToken(field.name)) AppendField(head, field.name, field.value);
  }
  head.append("\r\n");

  std::string_view body = buffered_;
  if (framing_ == Framing::kNone) {
    body = {};
    more = {};
    moreSize = 0;
  }
  Status moreFits = Ok();
  if (framing_ == Framing::kLength) {
    const auto room = static_cast<size_t>(declared_);
    if (body.size() > room) body = body.substr(0, room);
    if (moreSize > room - body.size()) {
      moreFits = TooLong();
      more = {};
      moreSize = 0;
    }
    if (file != nullptr) {
      if (static_cast<uint64_t>(file->count) <= room - body.size()) {
        Status sent = SendHeadWithFile(body, *file);
        buffered_.clear();
        buffered_.shrink_to_fit();
        return sent;
      }
      moreFits = TooLong();
    }
  }
  written_ = static_cast<int64_t>(body.size() + more.size());
  if (framing_ == Framing::kChunked) {
    // Each write stays its own chunk, as when they are sent one by one.
    const std::string_view bodyEnd = body.empty() ? "" : "\r\n";
    // A write sent in pieces leaves its chunk open for the pieces to come.
    const std::string_view moreEnd = moreSize == 0 || more.size() < moreSize ? "" : "\r\n";
    const ChunkSizeLine bodyLine(body.size());
    const ChunkSizeLine moreLine(moreSize);
    Record(SendAll(channel_.socket, {head, body.empty() ? "" : bodyLine.view(), body, bodyEnd,
                                     moreSize == 0 ? "" : moreLine.view(), more, moreEnd}));
  } else {
    Record(SendAll(channel_.socket, {head, body, more}));
  }
  buffered_.clear();
  buffered_.shrink_to_fit();
  return moreFits;
}

Status ReplyWriter::SendHeadWithFile(std::string_view body, const FileStretch& file) {
  std::string& head = channel_.head;
  written_ = static_cast<int64_t>(body.size());
  if (file.count <= kInlineFileBytes) {
    const size_t headSize = head.size();
    head.resize(headSize + static_cast<size_t>(file.count));
    const std::span<char> into(head.data() + headSize, static_cast<size_t>(file.count));
    const Result<size_t> read = ReadFully(into, "file", [&](char* to, size_t size, size_t filled) {
      return ::pread(file.fd, to, size, static_cast<off_t>(file.offset + static_cast<int64_t>(filled)));
    });
    if (!read.ok() || *read != into.size()) {
      // Nothing has gone out, but the declared length cannot be met.
      failed_ = true;
      return read.ok() ? Error("unexpected end of file") : read.error();
    }
    const std::string_view all = head;
    Record(SendAll(channel_.socket, {all.substr(0, headSize), body, all.substr(headSize)}));
    if (failed_) return Gone();
    written_ += file.count;
    return Ok();
  }
  // Corked only while the head and the file's first stretch go: the head
  // then leaves in a full segment with the file's start.
  const int64_t first = std::min(file.count, kCorkedFileBytes);
  Status sent = Ok();
  {
    const CorkedScope corked(channel_.socket);
    Record(SendAll(channel_.socket, {head, body}));
    if (failed_) return Gone();
    sent = SendFileRange(channel_.socket, file.fd, file.offset, first);
  }
  if (sent.ok() && first < file.count) {
    sent = SendFileRange(channel_.socket, file.fd, file.offset + first, file.count - first);
  }
  if (!sent.ok()) {
    // Part of the range may have gone out: the framing cannot be kept.
    failed_ = true;
    return sent;
  }
  written_ += file.count;
  return Ok();
}

}  // namespace platform::http
