// A fast running digest of bytes, to tell whether two reads of something
// gave the same bytes without holding either: the same bytes added in the
// same pieces give the same digest, and different bytes a different one but
// for a chance of about 2^-64 (it is no defence against bytes chosen to
// collide: whoever can choose them could as well have written them).
//
//   ContentDigest a, b;
//   a.Add("some "); a.Add("text");
//   b.Add("some "); b.Add("text");
//   a == b  -> true
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

class ContentDigest {
 public:
  void Add(std::string_view bytes);
  bool operator==(const ContentDigest&) const = default;

 private:
  // Four independent lanes over 8-byte words, so that the multiplications
  // overlap; the length tells apart texts that differ only in trailing zeros.
  uint64_t lanes_[4] = {0x9E3779B185EBCA87ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x85EBCA77C2B2AE63ull};
  uint64_t length_ = 0;
};

}  // namespace platform
