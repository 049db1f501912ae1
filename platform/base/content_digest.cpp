#include "platform/base/content_digest.h"

#include <bit>
#include <cstring>

namespace platform {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

uint64_t Round(uint64_t lane, uint64_t word) { return std::rotl(lane + word * kPrime2, 31) * kPrime1; }

uint64_t Word(const char* at) {
  uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace

void ContentDigest::Add(std::string_view bytes) {
  const char* at = bytes.data();
  size_t left = bytes.size();
  for (; left >= 32; at += 32, left -= 32) {
    lanes_[0] = Round(lanes_[0], Word(at));
    lanes_[1] = Round(lanes_[1], Word(at + 8));
    lanes_[2] = Round(lanes_[2], Word(at + 16));
    lanes_[3] = Round(lanes_[3], Word(at + 24));
  }
  for (; left >= 8; at += 8, left -= 8) lanes_[0] = Round(lanes_[0], Word(at));
  if (left > 0) {
    uint64_t word = 0;
    std::memcpy(&word, at, left);
    lanes_[1] = Round(lanes_[1], word ^ (uint64_t{left} << 56));
  }
  length_ += bytes.size();
}

}  // namespace platform
