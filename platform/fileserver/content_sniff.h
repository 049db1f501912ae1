// Content sniffing: the Content-Type of data whose name says nothing, decided
// from at most its first 512 bytes by the rules of the WHATWG MIME Sniffing
// standard, in this order:
//   1. after leading whitespace (TAB, LF, FF, CR, SP): an HTML marker such as
//      "<!DOCTYPE HTML", "<html", "<p" or "<!--" (letters in any case)
//      followed by a space or ">" gives HTML; "<?xml" gives XML;
//   2. byte signatures at the very start: documents ("%PDF-"), byte order
//      marks, images, audio and video (no ".snd"; WebM added), fonts and
//      archives (RAR and WebAssembly added);
//   3. no binary control byte (00-08, 0B, 0E-1A, 1C-1F) from the first
//      non-whitespace byte on gives plain text;
//   4. anything else is "application/octet-stream".
//
//   DetectContentType("  <HTML>")       == "text/html; charset=utf-8"
//   DetectContentType("\x89PNG\r\n\x1a\n...") == "image/png"
//   DetectContentType("hello")          == "text/plain; charset=utf-8"
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::fileserver {

// How many leading bytes sniffing looks at.
inline constexpr size_t kSniffLength = 512;

// Never empty; bytes past kSniffLength are ignored.
std::string_view DetectContentType(std::string_view data);

}  // namespace platform::fileserver
