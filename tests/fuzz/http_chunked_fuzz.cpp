// The chunked decoder on arbitrary bytes: whole and piece by piece into a
// small buffer give the same data, end and bytes used.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http/chunked.h"

using platform::http::ChunkedDecoder;

namespace {

struct Outcome {
  std::string data;
  size_t consumed = 0;
  bool done = false;
  bool bad = false;
};

Outcome Decode(std::string_view input, size_t piece, size_t room) {
  ChunkedDecoder decoder;
  Outcome out;
  std::string buffer(room, '\0');
  while (out.consumed < input.size() && !decoder.done() && !decoder.bad()) {
    // The loop condition leaves at least one byte here, so a part is never empty, and substr
    // shortens the last one.
    const std::string_view part = input.substr(out.consumed, piece);
    const ChunkedDecoder::Step step = decoder.Decode(part, buffer);
    if (step.consumed > part.size() || step.produced > room) std::abort();
    out.data.append(buffer.data(), step.produced);
    out.consumed += step.consumed;
    // Without this the loop would repeat the same part forever; it also holds for the step that
    // ends in done or bad.
    if (step.consumed == 0 && step.produced == 0) std::abort();  // no progress
  }
  out.done = decoder.done();
  out.bad = decoder.bad();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Outcome whole = Decode(input, input.size() + 1, 1 << 16);
  // Pieces are 1 to 7 bytes: a first byte of 9 gives 1 + 9 % 7 = 3. That byte is still decoded as
  // input.
  const Outcome pieces = Decode(input, 1 + (size > 0 ? data[0] % 7 : 0), 3);
  if (whole.data != pieces.data || whole.done != pieces.done || whole.bad != pieces.bad) std::abort();
  // A run neither done nor bad has used all the input, so only counts after a fault go uncompared.
  if (whole.done && whole.consumed != pieces.consumed) std::abort();
  return 0;
}
