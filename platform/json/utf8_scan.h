// A fast check for the common forms of valid UTF-8, for the string loops of
// the JSON writer and reader. It accepts only what utf8::DecodeFirst accepts;
// for anything else the caller falls back on utf8::DecodeFirst, which decides.
#pragma once

#include <cstddef>

namespace platform::json {

inline bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid two- or three-byte sequence at `bytes` (with `left`
// bytes available), or 0 when there is none: a four-byte sequence, a byte
// that is not valid there, or a sequence cut off after `left` bytes.
inline size_t ShortSequenceSize(const unsigned char* bytes, size_t left) {
  const unsigned char lead = bytes[0];
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && IsContinuation(bytes[1]) ? 2 : 0;
  if (lead < 0xE0 || lead > 0xEF || left < 3 || !IsContinuation(bytes[2])) return 0;
  const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // shortest form only
  const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  return bytes[1] >= low && bytes[1] <= high ? 3 : 0;
}

// Length of the UTF-8 sequence a lead byte announces; 1 for a byte that
// cannot start one.
inline size_t SequenceSize(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace platform::json
