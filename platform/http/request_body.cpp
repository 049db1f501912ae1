#include "platform/http/request_body.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/http/socket_io.h"

namespace platform::http {

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

Result<size_t> RequestBody::Read(std::span<char> buffer) {
  if (failure_) return Error(*failure_);
  if (finished() || buffer.empty()) return size_t{0};
  if (continuePending_) {
    continuePending_ = false;
    if (!replyStarted_) {
      Status sent = SendAll(socket_, {kContinue});
      if (!sent.ok()) return Fail(sent.error().message());
    }
  }
  return framing_ == BodyFraming::kLength ? ReadLength(buffer) : ReadChunked(buffer);
}

Result<size_t> RequestBody::ReadLength(std::span<char> buffer) {
  const size_t want = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(buffer.size())));
  size_t got = 0;
  if (!input_.empty()) {
    got = std::min(want, input_.view().size());
    std::memcpy(buffer.data(), input_.view().data(), got);
    input_.Consume(got);
  } else {
    // Straight into the handler's buffer: a large body is not copied twice.
    Result<size_t> received = ReceiveSome(socket_, buffer.first(want));
    if (!received.ok()) return Fail(received.error().message());
    if (*received == 0) return Fail("unexpected EOF");
    got = *received;
  }
  remaining_ -= static_cast<int64_t>(got);
  if (remaining_ == 0) ended_ = true;
  return got;
}

Result<size_t> RequestBody::ReadChunked(std::span<char> buffer) {
  while (true) {
    const ChunkedDecoder::Step step = decoder_.Decode(input_.view(), buffer);
    input_.Consume(step.consumed);
    if (decoder_.bad()) return Fail("malformed chunked encoding");
    if (decoder_.done()) ended_ = true;
    if (step.produced > 0 || ended_) return step.produced;
    if (!Fill(kBulkReadBytes)) return Fail("unexpected EOF");
  }
}

bool RequestBody::Fill(size_t want) {
  std::span<char> space = input_.Space(want);
  Result<size_t> got = ReceiveSome(socket_, space);
  if (!got.ok() || *got == 0) return false;
  input_.Commit(*got);
  return true;
}

bool RequestBody::Discard(size_t limit) {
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

}  // namespace platform::http
