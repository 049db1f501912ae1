#include "platform/fileserver/content_sniff.h"

#include <cstdint>

namespace platform::fileserver {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";

bool IsWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// TAB, LF, FF, CR and ESC (0x1B) are left out, so text with terminal escape sequences still counts
// as text. So do bytes of 0x80 and more, which is why the parameter is unsigned.
bool IsBinaryControl(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

// Upper-case markers; the data's ASCII letters are compared without case.
constexpr std::string_view kHtmlMarkers[] = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--",
};

bool MatchesHtmlMarker(std::string_view data, std::string_view marker) {
  // The extra byte is the one that must follow the marker, so a "<B" at the very end of the data
  // does not match.
  if (data.size() < marker.size() + 1) return false;
  for (size_t i = 0; i < marker.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    const auto m = static_cast<unsigned char>(marker[i]);
    // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41). Only letter positions are folded: '!'
    // (0x21) would become 0x01, and "<!--" could not match.
    if (m >= 'A' && m <= 'Z') c &= 0xDF;
    if (c != m) return false;
  }
  const char end = data[marker.size()];
  // Keeps "<Bold" from matching "<B", and lets "<BR>" fail there and go on to its own marker. A
  // line break after the marker does not count.
  return end == ' ' || end == '>';
}

// A pattern with a mask: data[i] & mask[i] must equal pattern[i].
struct MaskedSignature {
  // Must be at least as long as `pattern`, whose length Matches uses to index both.
  std::string_view mask;
  // Must be zero wherever the mask is zero, or the comparison cannot succeed.
  std::string_view pattern;
  // Handed to the caller as it is, so it must refer to text that lives as long as the program.
  std::string_view type;
};

bool Matches(std::string_view data, const MaskedSignature& sig) {
  if (data.size() < sig.pattern.size()) return false;
  for (size_t i = 0; i < sig.pattern.size(); ++i) {
    // Both sides widen from char to int in the same way, so bytes of 0x80 and more compare
    // correctly whether char is signed or not.
    if ((data[i] & sig.mask[i]) != sig.pattern[i]) return false;
  }
  return true;
}

// An exact prefix is a pattern under a mask of all ones.
constexpr std::string_view kFull = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";

// The mask is cut from kFull, so a pattern must not be longer than that. A pattern that holds a
// zero byte needs the sv suffix, because a plain literal would be cut at the first zero.
constexpr MaskedSignature Exact(std::string_view pattern, std::string_view type) {
  return MaskedSignature{kFull.substr(0, pattern.size()), pattern, type};
}

// Signatures at the start of the data, in the standard's order: documents,
// byte order marks, images, audio and video, then (after MP4) video, fonts
// and archives.
const MaskedSignature kSignatures[] = {
    Exact("%PDF-", "application/pdf"),
    Exact("%!PS-Adobe-", "application/postscript"),
    // Byte order marks (each needs four bytes of data).
    {"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be"},
    {"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le"},
    {"\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, "text/plain; charset=utf-8"},
    // Images.
    Exact("\x00\x00\x01\x00"sv, "image/x-icon"),
    Exact("\x00\x00\x02\x00"sv, "image/x-icon"),
    Exact("BM", "image/bmp"),
    Exact("GIF87a", "image/gif"),
    Exact("GIF89a", "image/gif"),
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"},
    Exact("\x89PNG\x0D\x0A\x1A\x0A", "image/png"),
    Exact("\xFF\xD8\xFF", "image/jpeg"),
    // Audio and video; MP4 is decided separately, right after these.
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     "FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "audio/aiff"},
    Exact("ID3", "audio/mpeg"),
    Exact("OggS\x00"sv, "application/ogg"),
    Exact("MThd\x00\x00\x00\x06"sv, "audio/midi"),
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     "RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "video/avi"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv, "audio/wave"},
};

const MaskedSignature kAfterMp4[] = {
    Exact("\x1A\x45\xDF\xA3", "video/webm"),
    // Fonts: Embedded OpenType has "LP" after 34 arbitrary bytes.
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "application/vnd.ms-fontobject"},
    Exact("\x00\x01\x00\x00"sv, "font/ttf"),
    Exact("OTTO", "font/otf"),
    Exact("ttcf", "font/collection"),
    Exact("wOFF", "font/woff"),
    Exact("wOF2", "font/woff2"),
    // Archives.
    Exact("\x1F\x8B\x08", "application/x-gzip"),
    Exact("PK\x03\x04", "application/zip"),
    Exact("Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"),
    Exact("Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"),
    Exact("\x00"
          "asm"sv,
          "application/wasm"),
};

// Needs at least four bytes. Each passes through unsigned char so that a high byte does not turn
// negative; 00 00 00 18 gives 24.
uint32_t BigEndian32(std::string_view data) {
  return (uint32_t{static_cast<unsigned char>(data[0])} << 24) | (uint32_t{static_cast<unsigned char>(data[1])} << 16) |
         (uint32_t{static_cast<unsigned char>(data[2])} << 8) | uint32_t{static_cast<unsigned char>(data[3])};
}

// An ISO base media file: an "ftyp" box whose brands include "mp4".
bool IsMp4(std::string_view data) {
  // Room for the box size, "ftyp" and the major brand; it also covers the four bytes BigEndian32
  // reads.
  if (data.size() < 12) return false;
  const uint64_t boxSize = BigEndian32(data);
  // The whole box must lie within the data, which the caller has cut to kSniffLength. Together
  // with the multiple of four, this gives every brand read below its full four bytes. A box size
  // of 0 passes, but the loop then does not run.
  if (data.size() < boxSize || boxSize % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (uint64_t at = 8; at < boxSize; at += 4) {
    if (at == 12) continue;  // the major brand's version
    // Three letters are compared, so "mp41" and "mp42" both count. In a box of 24 bytes the
    // offsets 8, 16 and 20 are tried.
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  data = data.substr(0, kSniffLength);
  size_t firstNonWs = 0;
  while (firstNonWs < data.size() && IsWhitespace(static_cast<unsigned char>(data[firstNonWs]))) ++firstNonWs;
  // Empty for data that is empty or all white space; no test matches then, and the result is plain
  // text.
  const std::string_view content = data.substr(firstNonWs);

  for (const std::string_view marker : kHtmlMarkers) {
    if (MatchesHtmlMarker(content, marker)) return kHtml;
  }
  // Unlike the HTML markers, this needs lower case and no particular byte after it.
  if (content.substr(0, 5) == "<?xml") return "text/xml; charset=utf-8";
  for (const auto& sig : kSignatures) {
    if (Matches(data, sig)) return sig.type;
  }
  if (IsMp4(data)) return "video/mp4";
  for (const auto& sig : kAfterMp4) {
    if (Matches(data, sig)) return sig.type;
  }
  // The white space skipped before `content` holds no binary control, so leaving it out does not
  // change the answer.
  for (const char c : content) {
    if (IsBinaryControl(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return kText;
}

}  // namespace platform::fileserver
