/*
 * Decodes, counts and encodes UTF-8. DecodeFirst judges validity: the lead byte gives the length,
 * each continuation byte adds six bits, and the result is range-checked. CountRunes advances by
 * the sizes it reports, and AppendRune goes the other way, choosing the length by value.
 */
#include "platform/base/utf8.h"

namespace platform::utf8 {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Decoded DecodeFirst(std::string_view text) {
  // Size 1 lets a caller step over just the bad byte and try again at the next one.
  const Decoded invalid{kReplacement, 1, false};
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte unconditionally, so `text` must not be empty.
  const unsigned char lead = at(0);
  if (lead < 0x80) return {lead, 1, true};

  size_t size = 0;
  char32_t rune = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 are left out because they could only spell values below 0x80, which take one
  // byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, rune = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, rune = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, rune = lead & 0x07, min = 0x10000;
  } else {
    return invalid;
  }
  if (text.size() < size) return invalid;
  for (size_t i = 1; i < size; ++i) {
    if (!IsContinuation(at(i))) return invalid;
    rune = (rune << 6) | (at(i) & 0x3F);
  }
  // Rejects values spelled longer than needed (E0 80 80 gives 0, below 0x800), surrogates, and
  // values past the last code point (F4 90 80 80 gives 0x110000).
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return invalid;
  return {rune, size, true};
}

size_t CountRunes(std::string_view text) {
  size_t count = 0;
  while (!text.empty()) {
    // ASCII fast path: most messages are plain ASCII.
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      text.remove_prefix(1);
    } else {
      // An invalid byte counts as one rune, so "a\xFFb" gives 3.
      text.remove_prefix(DecodeFirst(text).size);
    }
    ++count;
  }
  return count;
}

void AppendRune(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (rune >> 6)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    // For example 0x20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (rune >> 12)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (rune >> 18)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

}  // namespace platform::utf8
