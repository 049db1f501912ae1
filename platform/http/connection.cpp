#include "platform/http/connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <exception>
#include <utility>

#include "platform/http/head_budget.h"
#include "platform/http/input_buffer.h"
#include "platform/http/request_body.h"
#include "platform/http/request_head.h"
#include "platform/http/response_writer.h"
#include "platform/http/socket_io.h"
#include "platform/http/status_text.h"

namespace platform::http {

namespace {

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
  void Log(std::string_view message) const {
    if (errorLog_) errorLog_(message);
  }

 private:
  enum class HeadOutcome { kHead, kWait, kGone, kBad };

  // Reads until a whole head is buffered; kWait when the socket has no more
  // bytes yet (only on a non-blocking socket). What was scanned is kept, so
  // reading resumes where it stopped.
  HeadOutcome ReadHead(HeadParse& parse);
  // Between reads of a head: the bytes it holds count against the process's
  // budget for heads in progress, which may close this connection (kGone).
  HeadOutcome WaitForMore();
  enum class After { kKeepOpen, kClose, kDrop };
  // Serves one request and tells what becomes of the connection.
  After ServeRequest(RequestHead& head, HeadCheck& check);
  // Closes after a last reply; lingers when the client may still be sending,
  // so that its unread bytes do not reset the connection before it has read
  // the reply.
  void CloseAfterReply(bool clientMaySend);
  void Refuse(const RequestFailure& failure);

  UniqueFd socket_;
  // Released before the socket closes (members go in reverse order), so the
  // budget never shuts down a descriptor that has been reused.
  HeadBudget::Claim headClaim_{ProcessHeadBudget()};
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

Connection::HeadOutcome Connection::WaitForMore() {
  if (input_.empty()) {
    headClaim_.Release();
    return HeadOutcome::kWait;
  }
  const HeadBudget::Outcome outcome = headClaim_.Hold(socket_.get(), input_.capacity());
  if (outcome.log) Log(*outcome.log);
  return outcome.keep ? HeadOutcome::kWait : HeadOutcome::kGone;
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
      headClaim_.Release();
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
    if (drained_) return WaitForMore();
    const std::span<char> space = input_.Space(1);
    Result<size_t> got = TryReceive(socket_.get(), space);
    if (!got.ok() || *got == 0) return HeadOutcome::kGone;
    if (*got == kWouldBlock) return WaitForMore();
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
  request.method = head.method;
  request.target = head.target;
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
  RequestBody body(socket_.get(), input_, check, replyStarted_);
  request.body = &body;
  const ReplyChannel channel{socket_.get(), scratch_, replyStarted_, errorLog_};
  ReplyWriter writer(channel, request, check, body);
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
  if (clientMaySend || !input_.empty()) {
    LingeringClose(socket_.get());
    return;
  }
  // The head's last read took all the socket had: nothing waits unread but
  // what a client sends after its last request. Otherwise, look.
  if (drained_) return;
  char byte;
  if (::recv(socket_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) LingeringClose(socket_.get());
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
    // The head's fields are views into the input: its bytes stay where they
    // are until the request has been answered.
    input_.Pin();
    input_.Consume(parse.consumed);
    HeadCheck check = CheckRequestHead(parse.head);
    if (check.failure) {
      Refuse(*check.failure);
      return ServedConnection::Progress::kEnded;
    }
    // Reading a body may have taken what the head's read left.
    if (check.framing != BodyFraming::kNone) drained_ = false;
    if (ServeRequest(parse.head, check) != After::kKeepOpen) return ServedConnection::Progress::kEnded;
    input_.Unpin();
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
