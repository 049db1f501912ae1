// The ResponseWriter a connection hands its handler: it frames the reply
// (RFC 9112 section 6) and sends it on the socket as the handler writes.
//
//  - every reply gets a Date;
//  - a reply whose whole body fits in the first kBufferedBodyBytes and whose
//    length the handler did not set gets a Content-Length; a longer one is
//    chunked (HTTP/1.1) or ended by closing (HTTP/1.0);
//  - HEAD, 1xx, 204 and 304 replies carry no body; a HEAD reply gets the
//    Content-Length its body would have had, when known;
//  - a write beyond a declared Content-Length is refused;
//  - the head goes out together with the first body bytes, in one call;
//  - before the head is sent, the connection's fate is decided: a request
//    body the handler left unread is read and dropped when at most
//    kMaxDiscardedBodyBytes remain, otherwise the reply says "close".
//
//   ReplyWriter writer(channel, request, check, body);
//   handler(writer, request);
//   writer.Finish();
//   if (writer.failed()) drop the connection;
//   else if (writer.closeAfterReply()) close it;
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/http/handler.h"
#include "platform/http/headers.h"
#include "platform/http/request_body.h"
#include "platform/http/request_head.h"

namespace platform::http {

inline constexpr size_t kBufferedBodyBytes = 2048;
// A file sent right after the head, of a reply whose length is declared, is
// read into the head's buffer up to this size and leaves with the head in
// one write; a longer one is sent corked with the head (CorkedScope), so
// that the two share their first segment and every segment but the last is
// full.
inline constexpr int64_t kInlineFileBytes = 16 * 1024;
inline constexpr size_t kMaxDiscardedBodyBytes = 256 * 1024;

using ErrorLog = std::function<void(std::string_view)>;

// What a reply goes out through, all owned by the connection.
struct ReplyChannel {
  int socket;
  std::string& head;  // where the head is composed; kept between replies
  bool& started;      // set once the head has been sent
  const ErrorLog& log;
};

class ReplyWriter final : public ResponseWriter {
 public:
  ReplyWriter(const ReplyChannel& channel, const Request& request, const HeadCheck& check, RequestBody& body)
      : channel_(channel),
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
  // A stretch of a file that follows the head at once.
  struct FileStretch {
    int fd;
    int64_t offset;
    int64_t count;
  };
  Status Commit(bool finished, std::string_view more, size_t moreSize, const FileStretch* file = nullptr);
  // Sends the head (composed in channel_.head), the buffered `body` and the
  // file in as few writes as the sizes allow; the reply's length is declared.
  Status SendHeadWithFile(std::string_view body, const FileStretch& file);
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

  const ReplyChannel channel_;
  const HeadCheck& check_;
  RequestBody& body_;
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
  bool failed_ = false;  // the client went away
};

}  // namespace platform::http
