// The body of the request being served, as the handler reads it: framed by
// Content-Length or chunked (RFC 9112 sections 6 and 7.1), taken first from
// the bytes the connection has already received past the head, then from the
// socket.
//
//   RequestBody body(socket, input, check, replyStarted);
//   request.body = &body;
//   handler(writer, request);          // reads as much as it wants
//   if (!body.finished() && !body.Discard(kMaxDiscardedBodyBytes)) close;
//
// The first read of a request that asked for "100-continue" sends the
// interim reply, unless the final reply has begun already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/base/error.h"
#include "platform/http/chunked.h"
#include "platform/http/handler.h"
#include "platform/http/input_buffer.h"
#include "platform/http/request_head.h"

namespace platform::http {

// How much a read of a chunked body asks the socket for at once.
inline constexpr size_t kBulkReadBytes = 64 * 1024;

class RequestBody final : public BodyReader {
 public:
  // `input` holds the bytes received past the head; `replyStarted` tells
  // whether the reply's head has been sent (then no "100 Continue" goes out).
  RequestBody(int socket, InputBuffer& input, const HeadCheck& check, const bool& replyStarted)
      : socket_(socket),
        input_(input),
        replyStarted_(replyStarted),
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
  // Reads more bytes into the input, waiting for them; false at the end of
  // the stream or on an error.
  bool Fill(size_t want);
  Error Fail(std::string message) {
    failure_ = message;
    return Error(std::move(message));
  }

  const int socket_;
  InputBuffer& input_;
  const bool& replyStarted_;
  BodyFraming framing_;
  int64_t remaining_;
  ChunkedDecoder decoder_;
  bool continuePending_;
  bool ended_ = false;
  std::optional<std::string> failure_;
};

}  // namespace platform::http
