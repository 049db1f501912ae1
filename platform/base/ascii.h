// ASCII character helpers for protocol text, which is case-insensitive in
// ASCII letters only and never depends on the C locale:
//
//   HexValue('b') == 11     HexValue('F') == 15     HexValue('g') == -1
//   IsLowerHexDigit('b')    !IsLowerHexDigit('B')
//   LowerAscii('Q') == 'q'  LowerAscii('\xc4') == '\xc4'
//   EqualFold("Chunked", "chunked")
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The value of a hex digit in either case, or -1 for any other byte; as in
// percent-encoding, chunk sizes and "\uXXXX" escapes.
constexpr int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `c` is 0-9 or a-f: a digit of hex written in lower case.
constexpr bool IsLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// `c` with A-Z turned into a-z; every other byte unchanged.
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether `a` and `b` are equal with A-Z and a-z taken as the same: field
// names, tokens, schemes and file extensions compare so.
constexpr bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace platform
