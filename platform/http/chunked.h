// An incremental decoder for the chunked transfer coding (RFC 9112 section 7.1).
//
// Feed it the body bytes as they arrive; it copies chunk data out and keeps
// its place between calls, so a body may come in pieces of any size:
//
//   ChunkedDecoder decoder;
//   ChunkedDecoder::Step step = decoder.Decode(received, buffer);
//   received.remove_prefix(step.consumed);   // step.produced bytes are in buffer
//   if (decoder.bad()) ...; if (decoder.done()) ...;
//
// Lines end in CRLF only: a lone LF in chunk framing is refused, since peers
// disagreeing about it is a known way to smuggle requests. Chunk extensions
// are skipped (at most kMaxChunkLineBytes per size line); trailer fields are
// checked for stray control bytes and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::http {

class ChunkedDecoder {
 public:
  static constexpr size_t kMaxChunkLineBytes = 4096;

  struct Step {
    size_t consumed = 0;  // input bytes used
    size_t produced = 0;  // data bytes written to the output
  };

  // Decodes from `input` into `output` until the input is used up, the output
  // is full, the body has ended or the coding turns out malformed.
  Step Decode(std::string_view input, std::span<char> output);

  bool done() const { return state_ == State::kDone; }
  bool bad() const { return state_ == State::kBad; }

 private:
  enum class State {
    kSize,       // hexadecimal digits of a chunk size
    kSizeSpace,  // spaces or tabs after the size
    kExtension,  // ";..." up to the CR
    kSizeLf,     // the LF after a size line
    kData,       // chunk data
    kDataCr,     // the CRLF after chunk data
    kDataLf,
    kTrailerStart,  // start of a trailer line, or of the final CRLF
    kTrailer,       // inside a trailer field line
    kTrailerLf,
    kEndLf,  // the LF of the final CRLF
    kDone,
    kBad,
  };

  // Handles one framing byte.
  void Advance(unsigned char c);

  State state_ = State::kSize;
  uint64_t size_ = 0;     // of the chunk being read or announced
  size_t digits_ = 0;     // in the current size
  size_t lineBytes_ = 0;  // in the current size line
};

}  // namespace platform::http
