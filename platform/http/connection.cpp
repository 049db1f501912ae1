#include "platform/http/connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "platform/http/chunked.h"
#include "platform/http/http_date.h"
#include "platform/http/input_buffer.h"
#include "platform/http/request_head.h"
#include "platform/http/socket_io.h"
#include "platform/http/status_text.h"
#include "platform/http/token.h"

namespace platform::http {

namespace {

constexpr size_t kBulkReadBytes = 64 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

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

// The Content-Length a handler set: at most 18 digits, which cannot
// overflow.
bool ParseLength(std::string_view text, int64_t& length) {
  if (text.empty() || text.size() > 18) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  length = value;
  return true;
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

class Connection;

// The body of the request being served.
class Body final : public BodyReader {
 public:
  Body(Connection& connection, const HeadCheck& check)
      : connection_(connection),
        framing_(check.framing),
        remaining_(check.contentLength),
        continuePending_(check.expectContinue) {}

  Result<size_t> Read(std::span<char> buffer) override;

  bool finished() const { return framing_ == BodyFraming::kNone || ended_; }
  bool failed() const { return failure_.has_value(); }
  // The client waits for "100 Continue" that has not been sent.
  bool awaitingContinue() const { return continuePending_; }

  // Reads and drops the rest of the body if it ends within `limit` bytes;
  // false when it does not, or cannot be read.
  bool Discard(size_t limit);

 private:
  Result<size_t> ReadLength(std::span<char> buffer);
  Result<size_t> ReadChunked(std::span<char> buffer);
  Error Fail(std::string message) {
    failure_ = message;
    return Error(std::move(message));
  }

  Connection& connection_;
  BodyFraming framing_;
  int64_t remaining_;
  ChunkedDecoder decoder_;
  bool continuePending_;
  bool ended_ = false;
  std::optional<std::string> failure_;
};

class Writer final : public ResponseWriter {
 public:
  Writer(Connection& connection, const Request& request, const HeadCheck& check, Body& body)
      : connection_(connection),
        check_(check),
        body_(body),
        isHead_(request.method == "HEAD"),
        http11_(request.versionMinor >= 1) {}

  Headers& header() override { return headers_; }
  void WriteHeader(int status) override {
    if (status_ == 0 && !headWritten_ && status >= 100 && status <= 999) status_ = status;
  }
  Status Write(std::string_view data) override;
  Status SendFile(int fd, int64_t offset, int64_t count) override;
  Status WriteInPieces(size_t size, const PieceProducer& produce) override;

  // Completes the reply once the handler has returned.
  void Finish();
  bool closeAfterReply() const { return closeAfter_ || failed_; }
  bool failed() const { return failed_; }  // the client went away

 private:
  enum class Framing { kNone, kLength, kChunked, kClose };

  // Decides the framing and sends the head with whatever body is buffered,
  // followed by `more`, all in one call; an error when `more` does not fit
  // the declared Content-Length, and is left out. `more` may be only the
  // first piece of a write of `moreSize` bytes, whose chunk then stays open.
  Status Commit(bool finished, std::string_view more = {}) { return Commit(finished, more, more.size()); }
  Status Commit(bool finished, std::string_view more, size_t moreSize);
  // One piece of a WriteInPieces of `size` bytes: the first (`first`) and
  // the last (`last`) open and close its chunk.
  Status SendPiece(std::string_view piece, size_t size, bool first, bool last);
  void DecideFraming(bool finished);
  void DecideConnection();
  Status SendBody(std::string_view data);
  void Record(const Status& status) {
    if (!status.ok()) failed_ = true;
  }
  Status Sent(Status status) {
    Record(status);
    return status;
  }
  Status Gone() const { return Error("connection closed"); }
  static Status TooLong() { return Error("http: wrote more than the declared Content-Length"); }
  // True when the handler declared a Content-Length that `before` bytes
  // already written and `more` new ones exceed: such a write is refused at
  // once, also while the head is still held back.
  bool ExceedsDeclared(size_t before, size_t more) const;

  Connection& connection_;
  const HeadCheck& check_;
  Body& body_;
  const bool isHead_;
  const bool http11_;
  Headers headers_;
  int status_ = 0;
  bool headWritten_ = false;
  Framing framing_ = Framing::kNone;
  std::string buffered_;      // body bytes held back while the length may still be added
  size_t headBodyBytes_ = 0;  // bytes a HEAD handler wrote, for its Content-Length
  int64_t declared_ = -1;     // Content-Length of the reply, if known
  int64_t written_ = 0;       // body bytes sent
  bool closeAfter_ = false;
  bool failed_ = false;       // the client went away
};

class Connection {
 public:
  Connection(UniqueFd socket, std::string remoteAddress, const Handler& handler, const ErrorLog& errorLog)
      : socket_(std::move(socket)), remote_(std::move(remoteAddress)), handler_(handler), errorLog_(errorLog) {}

  ServedConnection::Progress Serve();
  void NoteReadable(bool peerClosing) {
    drained_ = false;
    if (peerClosing) peerClosing_ = true;
  }

  int socket() const { return socket_.get(); }
  InputBuffer& input() { return input_; }
  bool replyStarted() const { return replyStarted_; }
  void MarkReplyStarted() { replyStarted_ = true; }
  std::string& scratch() { return scratch_; }
  void Log(std::string_view message) const {
    if (errorLog_) errorLog_(message);
  }

  // Reads more bytes into the input, waiting for them; false at the end of
  // the stream or on an error.
  bool Fill(size_t want);

 private:
  enum class HeadOutcome { kHead, kWait, kGone, kBad };

  // Reads until a whole head is buffered; kWait when the socket has no more
  // bytes yet (only on a non-blocking socket). What was scanned is kept, so
  // reading resumes where it stopped.
  HeadOutcome ReadHead(HeadParse& parse);
  enum class After { kKeepOpen, kClose, kDrop };
  // Serves one request and tells what becomes of the connection.
  After ServeRequest(RequestHead& head, HeadCheck& check);
  // Closes after a last reply; lingers when the client may still be sending,
  // so that its unread bytes do not reset the connection before it has read
  // the reply.
  void CloseAfterReply(bool clientMaySend);
  void Refuse(const RequestFailure& failure);

  UniqueFd socket_;
  std::string remote_;
  const Handler& handler_;
  const ErrorLog& errorLog_;
  InputBuffer input_;
  std::string scratch_;  // the reply head being composed
  bool replyStarted_ = false;
  size_t scanned_ = 0;             // head bytes searched for the end already
  bool firstLineChecked_ = false;  // the request line of this head was parsed early
  bool drained_ = false;           // the last read of a head emptied the socket
  // The peer has shut down its side: its end of stream waits to be read and
  // brings no further readiness event.
  bool peerClosing_ = false;
};

// --- Body ---

Result<size_t> Body::Read(std::span<char> buffer) {
  if (failure_) return Error(*failure_);
  if (finished() || buffer.empty()) return size_t{0};
  if (continuePending_) {
    continuePending_ = false;
    if (!connection_.replyStarted()) {
      Status sent = SendAll(connection_.socket(), {kContinue});
      if (!sent.ok()) return Fail(sent.error().message());
    }
  }
  return framing_ == BodyFraming::kLength ? ReadLength(buffer) : ReadChunked(buffer);
}

Result<size_t> Body::ReadLength(std::span<char> buffer) {
  const size_t want = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(buffer.size())));
  InputBuffer& input = connection_.input();
  size_t got = 0;
  if (!input.empty()) {
    got = std::min(want, input.view().size());
    std::memcpy(buffer.data(), input.view().data(), got);
    input.Consume(got);
  } else {
    Result<size_t> received = ReceiveSome(connection_.socket(), buffer.first(want));
    if (!received.ok()) return Fail(received.error().message());
    if (*received == 0) return Fail("unexpected EOF");
    got = *received;
  }
  remaining_ -= static_cast<int64_t>(got);
  if (remaining_ == 0) ended_ = true;
  return got;
}

Result<size_t> Body::ReadChunked(std::span<char> buffer) {
  InputBuffer& input = connection_.input();
  while (true) {
    const ChunkedDecoder::Step step = decoder_.Decode(input.view(), buffer);
    input.Consume(step.consumed);
    if (decoder_.bad()) return Fail("malformed chunked encoding");
    if (decoder_.done()) ended_ = true;
    if (step.produced > 0 || ended_) return step.produced;
    if (!connection_.Fill(kBulkReadBytes)) return Fail("unexpected EOF");
  }
}

bool Body::Discard(size_t limit) {
  if (framing_ == BodyFraming::kLength && remaining_ > static_cast<int64_t>(limit)) return false;
  char sink[8192];
  size_t dropped = 0;
  while (!finished()) {
    if (failure_ || dropped > limit) return false;
    Result<size_t> got = Read(sink);
    if (!got.ok()) return false;
    dropped += *got;
  }
  return true;
}

// --- Writer ---

Status Writer::Write(std::string_view data) {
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

bool Writer::ExceedsDeclared(size_t before, size_t more) const {
  const std::optional<std::string_view> text = headers_.Get("Content-Length");
  int64_t declared = 0;
  if (!text || !ParseLength(*text, declared)) return false;
  return static_cast<uint64_t>(before) + more > static_cast<uint64_t>(declared);
}

Status Writer::SendBody(std::string_view data) {
  if (data.empty()) return Ok();
  switch (framing_) {
    case Framing::kNone:
      return Ok();
    case Framing::kLength:
      if (written_ + static_cast<int64_t>(data.size()) > declared_) {
        return TooLong();
      }
      written_ += static_cast<int64_t>(data.size());
      return Sent(SendAll(connection_.socket(), {data}));
    case Framing::kChunked:
      written_ += static_cast<int64_t>(data.size());
      return Sent(SendAll(connection_.socket(), {ChunkSizeLine(data.size()).view(), data, "\r\n"}));
    case Framing::kClose:
      written_ += static_cast<int64_t>(data.size());
      return Sent(SendAll(connection_.socket(), {data}));
  }
  return Ok();
}

Status Writer::WriteInPieces(size_t size, const PieceProducer& produce) {
  if (failed_) return Gone();
  if (status_ == 0) status_ = 200;
  // What the head waits for, and what is never sent, goes the plain way: a
  // HEAD handler's bytes are only counted.
  if (isHead_ || !StatusAllowsBody(status_)) return produce([this](std::string_view piece) { return Write(piece); });
  if (!headWritten_ && buffered_.size() + size <= kBufferedBodyBytes) return ResponseWriter::WriteInPieces(size, produce);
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

Status Writer::SendPiece(std::string_view piece, size_t size, bool first, bool last) {
  if (first && !headWritten_) {
    // The head goes out with the first piece.
    Status fits = Commit(false, piece, size);
    return failed_ ? Gone() : fits;
  }
  switch (framing_) {
    case Framing::kNone:
      return Ok();
    case Framing::kChunked: {
      written_ += static_cast<int64_t>(piece.size());
      const ChunkSizeLine line(size);
      return Sent(SendAll(connection_.socket(), {first ? line.view() : "", piece, last ? "\r\n" : ""}));
    }
    case Framing::kLength:
    case Framing::kClose:
      written_ += static_cast<int64_t>(piece.size());
      return Sent(SendAll(connection_.socket(), {piece}));
  }
  return Ok();
}

Status Writer::SendFile(int fd, int64_t offset, int64_t count) {
  if (failed_) return Gone();
  if (status_ == 0) status_ = 200;
  if (!headWritten_) (void)Commit(false);
  if (failed_) return Gone();
  if (count <= 0) return Ok();
  switch (framing_) {
    case Framing::kNone:
      return Ok();
    case Framing::kLength:
      if (written_ + count > declared_) return TooLong();
      [[fallthrough]];
    case Framing::kClose: {
      Status sent = SendFileRange(connection_.socket(), fd, offset, count);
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

void Writer::Finish() {
  if (status_ == 0) status_ = 200;
  if (!headWritten_) {
    (void)Commit(true);
  } else if (framing_ == Framing::kChunked && !failed_) {
    Record(SendAll(connection_.socket(), {"0\r\n\r\n"}));
  }
  if (framing_ == Framing::kLength && written_ != declared_) closeAfter_ = true;
}

void Writer::DecideFraming(bool finished) {
  const bool bodyAllowed = StatusAllowsBody(status_);
  headers_.Del("Transfer-Encoding");
  if (!bodyAllowed) headers_.Del("Content-Length");
  if (const std::optional<std::string_view> length = headers_.Get("Content-Length")) {
    if (!ParseLength(*length, declared_)) {
      connection_.Log("http: invalid Content-Length of \"" + std::string(*length) + "\"");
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
void Writer::DecideConnection() {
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

Status Writer::Commit(bool finished, std::string_view more, size_t moreSize) {
  headWritten_ = true;
  connection_.MarkReplyStarted();
  DecideFraming(finished);
  DecideConnection();
  if (!headers_.Has("Date")) headers_.Add("Date", CurrentHttpDate());

  std::string& head = connection_.scratch();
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
  }
  written_ = static_cast<int64_t>(body.size() + more.size());
  if (framing_ == Framing::kChunked) {
    // Each write stays its own chunk, as when they are sent one by one.
    const std::string_view bodyEnd = body.empty() ? "" : "\r\n";
    // A write sent in pieces leaves its chunk open for the pieces to come.
    const std::string_view moreEnd = moreSize == 0 || more.size() < moreSize ? "" : "\r\n";
    const ChunkSizeLine bodyLine(body.size());
    const ChunkSizeLine moreLine(moreSize);
    Record(SendAll(connection_.socket(), {head, body.empty() ? "" : bodyLine.view(), body, bodyEnd,
                                          moreSize == 0 ? "" : moreLine.view(), more, moreEnd}));
  } else {
    Record(SendAll(connection_.socket(), {head, body, more}));
  }
  buffered_.clear();
  buffered_.shrink_to_fit();
  return moreFits;
}

// --- Connection ---

bool Connection::Fill(size_t want) {
  std::span<char> space = input_.Space(want);
  Result<size_t> got = ReceiveSome(socket_.get(), space);
  if (!got.ok() || *got == 0) return false;
  input_.Commit(*got);
  return true;
}

Connection::HeadOutcome Connection::ReadHead(HeadParse& parse) {
  while (true) {
    // Empty lines before a request are ignored (RFC 9112 section 2.2). No
    // request line starts with CR or LF, so leading ones are always such
    // lines, also when the LF of one arrives after its CR.
    const size_t blank = LeadingEmptyLines(input_.view());
    if (blank > 0) {
      input_.Consume(blank);
      scanned_ = 0;
    }
    const std::string_view view = input_.view().substr(0, kMaxRequestHeadBytes);
    const size_t end = FindHeadEnd(view, scanned_);
    if (end != std::string_view::npos) {
      scanned_ = 0;
      firstLineChecked_ = false;
      parse = ParseRequestHead(view.substr(0, end));
      if (parse.state == ParseState::kComplete) return HeadOutcome::kHead;
      if (parse.state == ParseState::kIncomplete) parse.failure = RequestFailure{400, {}};
      return HeadOutcome::kBad;
    }
    if (view.size() >= kMaxRequestHeadBytes) {
      parse.failure = RequestFailure{431, {}};
      return HeadOutcome::kBad;
    }
    // A broken request line is answered without waiting for the whole head.
    if (!firstLineChecked_ && view.find('\n') != std::string_view::npos) {
      firstLineChecked_ = true;
      HeadParse early = ParseRequestHead(view);
      if (early.state == ParseState::kBad) {
        parse = std::move(early);
        return HeadOutcome::kBad;
      }
    }
    scanned_ = view.size();
    // A read that did not fill the space took all the socket had: bytes
    // that arrive later come with a readiness event of their own, so the
    // read that would only say "nothing yet" is saved. Only where such
    // events are told (NoteReadable), and not once the peer has shut down.
    if (drained_) return HeadOutcome::kWait;
    const std::span<char> space = input_.Space(1);
    Result<size_t> got = TryReceive(socket_.get(), space);
    if (!got.ok() || *got == 0) return HeadOutcome::kGone;
    if (*got == kWouldBlock) return HeadOutcome::kWait;
    input_.Commit(*got);
    drained_ = *got < space.size() && !peerClosing_;
  }
}

void Connection::Refuse(const RequestFailure& failure) {
  const std::string reply = UnreadableRequestReply(failure.status, failure.reason);
  if (SendAll(socket_.get(), {reply}).ok()) LingeringClose(socket_.get());
}

Connection::After Connection::ServeRequest(RequestHead& head, HeadCheck& check) {
  Request request;
  request.method = std::move(head.method);
  request.target = std::move(head.target);
  request.scheme = std::move(check.target.scheme);
  request.authority = std::move(check.target.authority);
  request.path = std::move(check.target.path);
  request.rawQuery = std::move(check.target.rawQuery);
  request.hasQuery = check.target.hasQuery;
  request.versionMajor = head.versionMajor;
  request.versionMinor = head.versionMinor;
  request.headers = std::move(head.headers);
  request.remoteAddress = remote_;

  replyStarted_ = false;
  Body body(*this, check);
  request.body = &body;
  Writer writer(*this, request, check, body);
  if (check.expectationFailed) {
    writer.header().Set("Connection", "close");
    writer.WriteHeader(417);
  } else if (check.target.asterisk && request.method == "OPTIONS") {
    writer.header().Set("Content-Length", "0");
    writer.WriteHeader(200);
  } else {
    try {
      handler_(writer, request);
    } catch (const std::exception& e) {
      Log("http: panic serving " + remote_ + ": " + e.what());
      return After::kDrop;
    } catch (...) {
      Log("http: panic serving " + remote_ + ": unknown exception");
      return After::kDrop;
    }
  }
  writer.Finish();
  if (writer.failed() || body.failed()) return After::kDrop;
  if (writer.closeAfterReply() || !body.finished()) {
    CloseAfterReply(!body.finished());
    return After::kClose;
  }
  return After::kKeepOpen;
}

void Connection::CloseAfterReply(bool clientMaySend) {
  char byte;
  const bool pending = !input_.empty() || ::recv(socket_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  if (clientMaySend || pending) LingeringClose(socket_.get());
}

ServedConnection::Progress Connection::Serve() {
  drained_ = false;  // called because the socket may have more
  while (true) {
    HeadParse parse;
    const HeadOutcome outcome = ReadHead(parse);
    if (outcome == HeadOutcome::kWait) {
      // Idle between requests, or in the middle of a slow head: hold as
      // little as the bytes waiting need.
      input_.ReleaseIfEmpty();
      input_.ShrinkIfIdle();
      std::string().swap(scratch_);
      return ServedConnection::Progress::kIdle;
    }
    if (outcome == HeadOutcome::kGone) return ServedConnection::Progress::kEnded;
    if (outcome == HeadOutcome::kBad) {
      Refuse(parse.failure);
      return ServedConnection::Progress::kEnded;
    }
    input_.Consume(parse.consumed);
    HeadCheck check = CheckRequestHead(parse.head);
    if (check.failure) {
      Refuse(*check.failure);
      return ServedConnection::Progress::kEnded;
    }
    // Reading a body may have taken what the head's read left.
    if (check.framing != BodyFraming::kNone) drained_ = false;
    if (ServeRequest(parse.head, check) != After::kKeepOpen) return ServedConnection::Progress::kEnded;
    if (scratch_.capacity() > InputBuffer::kInitialBytes) std::string().swap(scratch_);
  }
}

}  // namespace

struct ServedConnection::State {
  Connection connection;
};

ServedConnection::ServedConnection(UniqueFd socket, std::string remoteAddress, const Handler& handler,
                                   const ErrorLog& errorLog)
    : state_(new State{Connection(std::move(socket), std::move(remoteAddress), handler, errorLog)}) {}

ServedConnection::~ServedConnection() = default;

ServedConnection::Progress ServedConnection::Serve() { return state_->connection.Serve(); }

void ServedConnection::NoteReadable(bool peerClosing) { state_->connection.NoteReadable(peerClosing); }

int ServedConnection::socket() const { return state_->connection.socket(); }

void ServeConnection(UniqueFd socket, std::string remoteAddress, const Handler& handler, const ErrorLog& errorLog) {
  ServedConnection connection(std::move(socket), std::move(remoteAddress), handler, errorLog);
  while (connection.Serve() == ServedConnection::Progress::kIdle) WaitReady(connection.socket(), POLLIN);
}

}  // namespace platform::http
