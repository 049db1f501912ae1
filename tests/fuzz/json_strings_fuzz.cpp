// The JSON writer's and reader's string loops, which scan in wide strides,
// against plain references that look at one byte at a time:
// - the input written as a string, whole (Encode) and in pieces
//   (StringMeasure, StringEncoder) cut at sizes taken from the input, must
//   be the reference's escaping;
// - the input read as the raw text of a string member, whole and in pieces,
//   must be the reference's unescaping, or fail where the reference fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace {

namespace utf8 = platform::utf8;

std::string ReferenceEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  while (!text.empty()) {
    const utf8::Decoded decoded = utf8::DecodeFirst(text);
    const char32_t rune = decoded.rune;
    if (!decoded.valid) {
      out += "\\ufffd";
    } else if (rune == '"' || rune == '\\') {
      out += '\\';
      out += static_cast<char>(rune);
    } else if (rune == '\n') {
      out += "\\n";
    } else if (rune == '\r') {
      out += "\\r";
    } else if (rune == '\t') {
      out += "\\t";
    } else if (rune == '\b') {
      out += "\\b";
    } else if (rune == '\f') {
      out += "\\f";
    } else if (rune < 0x20 || rune == '<' || rune == '>' || rune == '&') {
      out += "\\u00";
      out += kHex[rune >> 4];
      out += kHex[rune & 0xF];
    } else if (rune == 0x2028 || rune == 0x2029) {
      out += rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(text.substr(0, decoded.size));
    }
    text.remove_prefix(decoded.size);
  }
  return out + "\"";
}

// The text of a string whose raw body starts `input`: nullopt when it is
// malformed or cut off; `end` is set past its closing quote.
std::optional<std::string> ReferenceUnescape(std::string_view input, size_t& end) {
  std::string out;
  size_t i = 0;
  const auto quad = [&](size_t at) -> int {
    if (at + 6 > input.size() || input[at] != '\\' || input[at + 1] != 'u') return -1;
    int value = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
      const int digit = platform::HexValue(static_cast<unsigned char>(input[k]));
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  };
  while (i < input.size()) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (byte == '"') {
      end = i + 1;
      return out;
    }
    if (byte < 0x20) return std::nullopt;
    if (byte >= 0x80) {
      const utf8::Decoded decoded = utf8::DecodeFirst(input.substr(i));
      if (decoded.valid) {
        out.append(input.substr(i, decoded.size));
      } else {
        utf8::AppendRune(out, utf8::kReplacement);
      }
      i += decoded.size;
      continue;
    }
    if (byte != '\\') {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    if (i + 1 >= input.size()) return std::nullopt;
    const char letter = input[i + 1];
    const std::string_view shortEscapes = "\"\\/bfnrt";
    const std::string_view meanings = "\"\\/\b\f\n\r\t";
    if (const size_t at = shortEscapes.find(letter); at != std::string_view::npos) {
      out += meanings[at];
      i += 2;
      continue;
    }
    if (letter != 'u') return std::nullopt;
    const int high = quad(i);
    if (high < 0) return std::nullopt;
    char32_t rune = static_cast<char32_t>(high);
    size_t size = 6;
    if (rune >= 0xD800 && rune <= 0xDFFF) {
      const int low = quad(i + 6);
      if (rune <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        size = 12;
      } else {
        rune = utf8::kReplacement;
      }
    }
    utf8::AppendRune(out, rune);
    i += size;
  }
  return std::nullopt;
}

// Pieces of `size` bytes.
class PieceSource final : public platform::json::Source {
 public:
  PieceSource(std::string_view input, size_t size) : input_(input), size_(size) {}
  platform::Result<std::string_view> Next() override {
    const std::string_view piece = input_.substr(0, size_);
    input_.remove_prefix(piece.size());
    return piece;
  }

 private:
  std::string_view input_;
  size_t size_;
};

void CheckWriter(std::string_view input, size_t pieceSize) {
  const std::string expected = ReferenceEscape(input);
  if (platform::json::Encode(platform::json::Value::String(input)) != expected + "\n") std::abort();

  platform::json::StringMeasure measure;
  platform::json::StringEncoder encoder;
  std::string written;
  std::vector<char> room;
  for (size_t at = 0; at < input.size(); at += pieceSize) {
    const std::string_view piece = input.substr(at, pieceSize);
    measure.Add(piece);
    room.resize(platform::json::StringEncoder::MaxAppendSize(piece.size()));
    written.append(room.data(), encoder.Append(piece, room.data()));
  }
  room.resize(platform::json::StringEncoder::kMaxFinishSize);
  written.append(room.data(), encoder.Finish(room.data()));
  if (written != expected || measure.Finish() != expected.size()) std::abort();
}

void CheckReader(std::string_view input, size_t pieceSize) {
  const std::string body = "{\"content\":\"" + std::string(input) + "\"}";
  size_t end = 0;
  const std::optional<std::string> expected = ReferenceUnescape(std::string_view(body).substr(12), end);
  // A raw quote inside the input ends the string early; what the reader
  // makes of the rest is not a question about strings.
  if (expected && end != input.size() + 1) return;
  for (const size_t size : {body.size(), pieceSize}) {
    std::string content = "unset";
    const platform::json::StringField fields[] = {{"content", &content}};
    PieceSource source(body, size);
    const platform::Status status = platform::json::DecodeFields(source, fields);
    if (status.ok() != expected.has_value()) std::abort();
    if (expected && content != *expected) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size; the rest is the text.
  const size_t pieceSize = data[0] % 23 + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckWriter(input, pieceSize);
  CheckReader(input, pieceSize);
  return 0;
}
