#include "platform/cli/quote.h"

#include <utf8proc.h>

#include "platform/base/utf8.h"

namespace platform::cli {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes the highest digit first with leading zeros: 0x7F with two digits takes shifts 4 and 0 and
// gives "7f".
void AppendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHexDigits[(value >> shift) & 0xF]);
}

// Appends one valid character with the escapes of the quoting rule; `quote`
// is the delimiter that needs a backslash.
void AppendRune(std::string& out, char32_t rune, char quote) {
  // Has to precede the printable test, which would let the delimiter and the backslash through
  // unescaped. The other kind of quote needs no backslash.
  if (rune == static_cast<unsigned char>(quote) || rune == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(rune));
    return;
  }
  if (IsPrintable(rune)) {
    utf8::AppendRune(out, rune);
    return;
  }
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += "\\x";
    AppendHex(out, rune, 2);
  } else if (rune <= 0xFFFF) {
    out += "\\u";
    AppendHex(out, rune, 4);
  } else {
    out += "\\U";
    AppendHex(out, rune, 8);
  }
}

}  // namespace

bool IsPrintable(char32_t rune) {
  if (rune == ' ') return true;
  if (rune < 0x20 || rune == 0x7F) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(rune))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

std::string QuoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    const utf8::Decoded decoded = utf8::DecodeFirst(text);
    if (decoded.valid) {
      AppendRune(out, decoded.rune, '"');
    } else {
      out += "\\x";
      // Uses the original byte, because the decoded rune is just the replacement character. A real
      // U+FFFD in the text is valid and takes the branch above.
      AppendHex(out, static_cast<unsigned char>(text[0]), 2);
    }
    // The size is at least 1 even for an invalid byte, so the loop ends.
    text.remove_prefix(decoded.size);
  }
  out.push_back('"');
  return out;
}

// Treats the byte as a code point and does not decode it: 0xE9 is shown as 'é', and 0x00 as
// '\x00'.
std::string QuoteByte(unsigned char byte) {
  std::string out = "'";
  AppendRune(out, byte, '\'');
  out.push_back('\'');
  return out;
}

}  // namespace platform::cli
