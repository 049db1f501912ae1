// The escapes of JSON strings (RFC 8259 section 7), one table for the reader
// and the writer.
//
//   kUnescaped['n'] == '\n'      // the reader: "\n" stands for a line feed
//   kUnescaped['x'] == 0         // "\x" is no escape
//   AsciiEscape('\n') == "\\n"   // the writer: a line feed is written "\n"
//   AsciiEscape(0x01) == "\\u0001"
//   AsciiEscape('<') == "\\u003c" // kept out of HTML contexts
//   AsciiEscape('a') == ""       // written as itself
//
// The reader takes every short escape; the writer uses the short form where
// there is one, except for "/", which needs none, and "\u00XX" for the other
// control bytes and for "<", ">" and "&", so that a JSON text placed in an
// HTML page cannot close a script element or start an entity.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace platform::json {

struct ShortEscape {
  char letter;  // after the backslash
  char byte;    // what the escape stands for
};

inline constexpr ShortEscape kShortEscapes[] = {
    {'"', '"'}, {'\\', '\\'}, {'/', '/'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
};

// What a backslash and `letter` stand for, or 0 when the pair is not a
// short escape.
inline constexpr std::array<char, 256> kUnescaped = [] {
  std::array<char, 256> table{};
  for (const ShortEscape& escape : kShortEscapes) table[static_cast<unsigned char>(escape.letter)] = escape.byte;
  return table;
}();

// The escape the writer writes for an ASCII byte: its text, at most six bytes.
struct EscapeText {
  char text[6] = {};
  size_t size = 0;  // 0: the byte is written as itself
};

inline constexpr std::array<EscapeText, 128> kAsciiEscapeTexts = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<EscapeText, 128> table{};
  auto unicode = [&](unsigned char c) { table[c] = EscapeText{{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}, 6}; };
  for (unsigned char c = 0; c < 0x20; ++c) unicode(c);
  for (const ShortEscape& escape : kShortEscapes) {
    if (escape.byte == '/') continue;
    table[static_cast<unsigned char>(escape.byte)] = EscapeText{{'\\', escape.letter}, 2};
  }
  for (unsigned char c : {'<', '>', '&'}) unicode(c);
  return table;
}();

// The escape of ASCII byte `c` (below 0x80), or "" when it is written as itself.
constexpr std::string_view AsciiEscape(unsigned char c) {
  return {kAsciiEscapeTexts[c].text, kAsciiEscapeTexts[c].size};
}

}  // namespace platform::json
