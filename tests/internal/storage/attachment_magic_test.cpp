#include "internal/storage/attachment_magic.h"

#include <gtest/gtest.h>

#include <string>

namespace inkrove::storage {
namespace {

using K = AttachmentKind;
using M = MagicMatch;

std::string Bytes(const char* text, size_t size) { return std::string(text, size); }

// An ISO media file's first box: size, "ftyp", major brand, minor version,
// compatible brands.
std::string Ftyp(const std::string& major, const std::string& compatible) {
  const size_t size = 16 + compatible.size();
  return std::string{'\0', '\0', '\0', static_cast<char>(size)} + "ftyp" + major + std::string(4, '\0') + compatible;
}

TEST(AttachmentMagicTest, MatchMagic) {
  const std::string png = Bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  struct Case {
    const char* what;
    K kind;
    std::string head;
    bool complete;
    M expected;
  };
  const Case cases[] = {
      {"png", K::kPng, png, false, M::kMatches},
      {"png, a prefix", K::kPng, png.substr(0, 5), false, M::kNeedMore},
      {"png, a prefix that ended", K::kPng, png.substr(0, 5), true, M::kMismatch},
      {"png, wrong at once", K::kPng, "GIF8", false, M::kMismatch},
      {"png, empty", K::kPng, "", false, M::kNeedMore},
      {"png, empty and ended", K::kPng, "", true, M::kMismatch},
      {"jpeg", K::kJpeg, "\xFF\xD8\xFF\xE0", false, M::kMatches},
      {"jpeg, a PNG", K::kJpeg, png, false, M::kMismatch},
      {"gif87a", K::kGif, "GIF87a...", false, M::kMatches},
      {"gif89a", K::kGif, "GIF89a", true, M::kMatches},
      {"gif, a prefix of both", K::kGif, "GIF8", false, M::kNeedMore},
      {"gif, neither", K::kGif, "GIF88a", false, M::kMismatch},
      {"webp", K::kWebp, Bytes("RIFF\x10\0\0\0WEBPVP8 ", 16), false, M::kMatches},
      {"webp, a WAV", K::kWebp, Bytes("RIFF\x10\0\0\0WAVEfmt ", 16), false, M::kMismatch},
      {"webp, size not yet there", K::kWebp, Bytes("RIFF\x10\0", 6), false, M::kNeedMore},
      {"avif, major brand", K::kAvif, Ftyp("avif", "mif1"), false, M::kMatches},
      {"avif, sequence", K::kAvif, Ftyp("avis", ""), false, M::kMatches},
      {"avif, compatible brand", K::kAvif, Ftyp("mif1", "miafavif"), false, M::kMatches},
      {"avif, an MP4", K::kAvif, Ftyp("isom", "mp41"), false, M::kMismatch},
      {"avif, brands not yet there", K::kAvif, Ftyp("mif1", "miafavif").substr(0, 20), false, M::kNeedMore},
      {"avif, no ftyp", K::kAvif, Bytes("\0\0\0\x18moov", 8), false, M::kMismatch},
      {"avif, a prefix", K::kAvif,
       Bytes("\0\0\0\x18"
             "ft",
             6),
       false, M::kNeedMore},
      {"pdf", K::kPdf, "%PDF-1.7\n", false, M::kMatches},
      {"pdf, text", K::kPdf, "hello", false, M::kMismatch},
      {"svg", K::kSvg, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", true, M::kMatches},
      {"svg after a declaration", K::kSvg, "<?xml version=\"1.0\"?>\n<!-- x -->\n<svg>", false, M::kMatches},
      {"svg after a BOM and spaces", K::kSvg, "\xEF\xBB\xBF \n<svg>", false, M::kMatches},
      {"svg, only a BOM so far", K::kSvg, "\xEF\xBB", false, M::kNeedMore},
      {"svg, no element yet", K::kSvg, "<?xml version=\"1.0\"?>", false, M::kNeedMore},
      {"svg, none in the whole text", K::kSvg, "<?xml version=\"1.0\"?><html/>", true, M::kMismatch},
      {"svg, none in the first 4 KiB", K::kSvg, "<x>" + std::string(4096, ' ') + "<svg>", false, M::kMismatch},
      {"svg, not markup", K::kSvg, "svg <svg>", false, M::kMismatch},
      {"svg, a PNG", K::kSvg, png, false, M::kMismatch},
      {"svg, only whitespace", K::kSvg, "   ", true, M::kMismatch},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchMagic(c.kind, c.head, c.complete), c.expected) << c.what;
}

}  // namespace
}  // namespace inkrove::storage
