// Reading hexadecimal digits, as in percent-encoding, chunk sizes and
// "\uXXXX" escapes: HexValue('b') == 11, HexValue('F') == 15,
// HexValue('g') == -1.
#pragma once

namespace platform {

// The value of a hex digit in either case, or -1 for any other byte.
constexpr int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace platform
