// ASCII character helpers for protocol text, which is case-insensitive in
// ASCII letters only and never depends on the C locale:
//
//   HexValue('b') == 11     HexValue('F') == 15     HexValue('g') == -1
//   LowerAscii('Q') == 'q'  LowerAscii('\xc4') == '\xc4'
#pragma once

namespace platform {

// The value of a hex digit in either case, or -1 for any other byte; as in
// percent-encoding, chunk sizes and "\uXXXX" escapes.
constexpr int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `c` with A-Z turned into a-z; every other byte unchanged.
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace platform
