#include "platform/fileserver/content_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::fileserver {
namespace {

using namespace std::string_literals;

TEST(ContentSniffTest, DecidesByTheRulesInOrder) {
  struct Case {
    const char* what;
    std::string data;
    std::string expected;
  };
  const std::string html = "text/html; charset=utf-8";
  const std::string text = "text/plain; charset=utf-8";
  const std::string binary = "application/octet-stream";
  const Case cases[] = {
      {"empty data is text", "", text},
      {"plain text", "User-agent: *\nDisallow:\n", text},
      {"doctype", "<!DOCTYPE html><p>", html},
      {"marker in any case after whitespace", " \t\r\n\f<hTmL>", html},
      {"marker followed by a space", "<p class=x>", html},
      {"marker needs a terminator", "<pre>", text},
      {"marker at the very end has no terminator", "<html", text},
      {"comment", "<!-- x -->", html},
      {"xml after whitespace", "\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"xml is case-sensitive", "<?XML", text},
      {"pdf", "%PDF-1.7", "application/pdf"},
      {"pdf only at the very start", " %PDF-1.7", text},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-16be BOM", "\xFE\xFFhi"s, "text/plain; charset=utf-16be"},
      {"utf-16le BOM", "\xFF\xFEhi"s, "text/plain; charset=utf-16le"},
      {"utf-8 BOM", "\xEF\xBB\xBFhi"s, text},
      {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"png, upper-case file has the same bytes", "\x89PNG\x0D\x0A\x1A\x0A"s, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"gif", "GIF89a...", "image/gif"},
      {"bmp", "BM....", "image/bmp"},
      {"icon", "\0\0\1\0\1\0"s, "image/x-icon"},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"wave", "RIFF\x10\0\0\0WAVEfmt "s, "audio/wave"},
      {"avi",
       "RIFF\x10\0\0\0"
       "AVI LIST"s,
       "video/avi"},
      {"aiff",
       "FORM\0\0\0\0"
       "AIFF"s,
       "audio/aiff"},
      {"mp3", "ID3\x03\0"s, "audio/mpeg"},
      {"ogg", "OggS\0\2"s, "application/ogg"},
      {"midi", "MThd\0\0\0\6\0\1"s, "audio/midi"},
      {"no .snd signature", ".snd\0\0\0\x18"s, binary},
      {"mp4",
       "\0\0\0\x18"
       "ftypmp42\0\0\0\0isommp42"s,
       "video/mp4"},
      {"ftyp box without an mp4 brand",
       "\0\0\0\x14"
       "ftypqt  \0\0\0\0qt  "s,
       binary},
      {"webm", "\x1A\x45\xDF\xA3\x9f"s, "video/webm"},
      {"ttf", "\0\1\0\0\0\x10"s, "font/ttf"},
      {"otf", "OTTO\0\x0a"s, "font/otf"},
      {"woff2", "wOF2\0\1"s, "font/woff2"},
      {"eot", std::string(34, '\x01') + "LP", "application/vnd.ms-fontobject"},
      {"gzip", "\x1F\x8B\x08\0"s, "application/x-gzip"},
      {"zip", "PK\x03\x04\x14\0"s, "application/zip"},
      {"rar 4", "Rar!\x1A\x07\x00\xCF"s, "application/x-rar-compressed"},
      {"rar 5", "Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
      {"wasm", "\0asm\1\0\0\0"s, "application/wasm"},
      {"control bytes", "\0\1\2\3\4\5\6\7\x08"s, binary},
      {"vertical tab is binary",
       "a\x0b"
       "b"s,
       binary},
      {"escape is text", "a\x1b[0m"s, text},
      {"high bytes are text", "caf\xC3\xA9"s, text},
      {"leading whitespace is not checked", "\n\n\nplain", text},
      {"control byte past 512 bytes is not seen", std::string(512, 'a') + "\0"s, text},
      {"control byte within 512 bytes", std::string(511, 'a') + "\0"s, binary},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectContentType(c.data), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace platform::fileserver
