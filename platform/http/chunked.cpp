#include "platform/http/chunked.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ascii.h"

namespace platform::http {

namespace {

// A byte allowed inside an extension or a trailer line: no control byte but HTAB.
bool IsLineByte(unsigned char c) { return (c >= 0x20 && c != 0x7f) || c == '\t'; }

// The largest chunk size accepted: 2^63 - 1, so lengths fit a signed count.
constexpr uint64_t kMaxChunkSize = static_cast<uint64_t>(INT64_MAX);

}  // namespace

ChunkedDecoder::Step ChunkedDecoder::Decode(std::string_view input, std::span<char> output) {
  Step step;
  while (step.consumed < input.size() && state_ != State::kDone && state_ != State::kBad) {
    if (state_ == State::kData) {
      const size_t room = output.size() - step.produced;
      if (room == 0) break;
      const size_t count = static_cast<size_t>(std::min<uint64_t>(size_, std::min(room, input.size() - step.consumed)));
      std::memcpy(output.data() + step.produced, input.data() + step.consumed, count);
      step.consumed += count;
      step.produced += count;
      size_ -= count;
      if (size_ == 0) state_ = State::kDataCr;
      continue;
    }
    Advance(static_cast<unsigned char>(input[step.consumed]));
    ++step.consumed;
  }
  return step;
}

void ChunkedDecoder::Advance(unsigned char c) {
  const bool inSizeLine =
      state_ == State::kSize || state_ == State::kSizeSpace || state_ == State::kExtension || state_ == State::kSizeLf;
  if (inSizeLine && ++lineBytes_ > kMaxChunkLineBytes) {
    state_ = State::kBad;
    return;
  }
  switch (state_) {
    case State::kSize: {
      const int digit = HexValue(c);
      if (digit >= 0) {
        if (size_ > (kMaxChunkSize - static_cast<uint64_t>(digit)) / 16) {
          state_ = State::kBad;
          return;
        }
        size_ = size_ * 16 + static_cast<uint64_t>(digit);
        ++digits_;
        return;
      }
      if (digits_ == 0) {
        state_ = State::kBad;
        return;
      }
      state_ = State::kSizeSpace;
      Advance(c);
      return;
    }
    case State::kSizeSpace:
      if (c == ' ' || c == '\t') return;
      if (c == ';') {
        state_ = State::kExtension;
      } else if (c == '\r') {
        state_ = State::kSizeLf;
      } else {
        state_ = State::kBad;
      }
      return;
    case State::kExtension:
      if (c == '\r') {
        state_ = State::kSizeLf;
      } else if (!IsLineByte(c)) {
        state_ = State::kBad;
      }
      return;
    case State::kSizeLf:
      if (c != '\n') {
        state_ = State::kBad;
        return;
      }
      lineBytes_ = 0;
      digits_ = 0;
      state_ = size_ == 0 ? State::kTrailerStart : State::kData;
      return;
    case State::kDataCr: state_ = c == '\r' ? State::kDataLf : State::kBad; return;
    case State::kDataLf: state_ = c == '\n' ? State::kSize : State::kBad; return;
    case State::kTrailerStart:
      if (c == '\r') {
        state_ = State::kEndLf;
      } else if (IsLineByte(c)) {
        state_ = State::kTrailer;
      } else {
        state_ = State::kBad;
      }
      return;
    case State::kTrailer:
      if (c == '\r') {
        state_ = State::kTrailerLf;
      } else if (!IsLineByte(c)) {
        state_ = State::kBad;
      }
      return;
    case State::kTrailerLf: state_ = c == '\n' ? State::kTrailerStart : State::kBad; return;
    case State::kEndLf: state_ = c == '\n' ? State::kDone : State::kBad; return;
    case State::kData:
    case State::kDone:
    case State::kBad: return;
  }
}

}  // namespace platform::http
