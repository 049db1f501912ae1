#include "internal/logger/control_escape.h"

#include "platform/base/utf8.h"

namespace inkrove::logger {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends `escape` and returns its length, which is also its count of
// characters: escapes are ASCII.
size_t AppendAscii(std::string& out, std::string_view escape) {
  out.append(escape);
  return escape.size();
}

// "\x1b" for ESC: a backslash, "x" and two lower-case hex digits.
size_t AppendByteEscape(std::string& out, unsigned char byte) {
  const char escape[] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xf]};
  return AppendAscii(out, std::string_view(escape, sizeof escape));
}

// "\u0085" for NEL: a backslash, "u" and four lower-case hex digits.
size_t AppendCodePointEscape(std::string& out, char32_t rune) {
  const char escape[] = {'\\',
                         'u',
                         kHexDigits[(rune >> 12) & 0xf],
                         kHexDigits[(rune >> 8) & 0xf],
                         kHexDigits[(rune >> 4) & 0xf],
                         kHexDigits[rune & 0xf]};
  return AppendAscii(out, std::string_view(escape, sizeof escape));
}

size_t AppendAsciiControl(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n': return AppendAscii(out, "\\n");
    case '\r': return AppendAscii(out, "\\r");
    case '\t': return AppendAscii(out, "\\t");
    default: return AppendByteEscape(out, byte);
  }
}

bool IsC1(char32_t rune) { return rune >= 0x80 && rune <= 0x9f; }

// Characters that end a line or reorder the text around them where a
// terminal or a log viewer honours them: the line and paragraph separators,
// the directional marks, and the bidirectional embeddings, overrides and
// isolates. Written raw, they let a logged text show as a line other than
// the one written.
bool IsLayoutControl(char32_t rune) {
  return rune == 0x2028 || rune == 0x2029 || rune == 0x200e || rune == 0x200f || (rune >= 0x202a && rune <= 0x202e) ||
         (rune >= 0x2066 && rune <= 0x2069);
}

bool IsEscapedRune(char32_t rune) { return IsC1(rune) || IsLayoutControl(rune); }

}  // namespace

size_t AppendEscaped(std::string& out, std::string_view text) {
  size_t characters = 0;
  size_t plainStart = 0;  // the start of the run of bytes copied unchanged
  size_t i = 0;
  const auto flushPlain = [&](size_t end) { out.append(text.substr(plainStart, end - plainStart)); };
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      ++characters;
      ++i;
      continue;
    }
    if (byte < 0x80) {  // C0 or DEL
      flushPlain(i);
      characters += AppendAsciiControl(out, byte);
      plainStart = ++i;
      continue;
    }
    const platform::utf8::Decoded decoded = platform::utf8::DecodeFirst(text.substr(i));
    if (decoded.valid ? IsEscapedRune(decoded.rune) : IsC1(byte)) {
      flushPlain(i);
      characters += decoded.valid ? AppendCodePointEscape(out, decoded.rune) : AppendByteEscape(out, byte);
      i += decoded.size;
      plainStart = i;
      continue;
    }
    ++characters;
    i += decoded.size;
  }
  flushPlain(i);
  return characters;
}

}  // namespace inkrove::logger
