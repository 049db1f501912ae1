// Quoting of texts in messages, so that any byte string reads unambiguously
// on one line.
//
//   QuoteText("a\tb\"")   gives  "a\tb\""   (with the outer double quotes)
//   QuoteText("\xff")     gives  "\xff"
//   QuoteByte('v')        gives  'v'
//
// A double quote and a backslash get a backslash; the controls BEL, BS, FF,
// LF, CR, TAB and VT are written \a \b \f \n \r \t \v; any other byte below
// 0x20, DEL and each byte that is not part of valid UTF-8 are written \xNN.
// A character that is not printable is written \uNNNN, or \UNNNNNNNN above
// U+FFFF. Printable are the Unicode letters, marks, numbers, punctuation and
// symbols, and the ASCII space; they are copied unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform::cli {

// `text` between double quotes, escaped as above.
std::string QuoteText(std::string_view text);

// One character between single quotes: the single quote is the one that gets
// a backslash. A byte of 0x80 or more stands for the character U+0080 to
// U+00FF with that code.
std::string QuoteByte(unsigned char byte);

// Whether a character is shown unchanged by the quoting above.
bool IsPrintable(char32_t rune);

}  // namespace platform::cli
