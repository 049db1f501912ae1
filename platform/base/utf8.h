// UTF-8 decoding with the replacement rules the system uses everywhere: a
// byte that does not start a valid, shortest-form sequence for a scalar value
// (no surrogates, nothing above U+10FFFF) decodes as U+FFFD of size one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t rune;  // kReplacement for an invalid byte
  size_t size;    // bytes consumed, at least 1 for non-empty input
  bool valid;     // false when the byte was not part of a valid sequence
};

// Decodes the first character of a non-empty `text`.
Decoded DecodeFirst(std::string_view text);

// Number of characters, counting each invalid byte as one.
size_t CountRunes(std::string_view text);

// Appends the UTF-8 encoding of a scalar value.
void AppendRune(std::string& out, char32_t rune);

}  // namespace platform::utf8
