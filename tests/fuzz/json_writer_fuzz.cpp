// Encodes the input as a string member and checks the reply: no raw control
// bytes, no HTML characters, no line separators, valid UTF-8, one final
// newline, and reading it back gives the input with each invalid byte
// replaced by U+FFFD.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/utf8.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace {

std::string ReplaceInvalid(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const platform::utf8::Decoded decoded = platform::utf8::DecodeFirst(text);
    if (decoded.valid) {
      out.append(text.substr(0, decoded.size));
    } else {
      platform::utf8::AppendRune(out, platform::utf8::kReplacement);
    }
    text.remove_prefix(decoded.size);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::json::Value;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string reply =
      platform::json::Encode(Value::Object({{"z", Value::Null()}, {"content", Value::String(input)}}));

  if (reply.size() < 2 || reply.substr(reply.size() - 2) != "}\n") std::abort();
  const std::string_view body(reply.data(), reply.size() - 1);
  for (const char c : body) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' || c == '&') std::abort();
  }
  if (ReplaceInvalid(body) != body) std::abort();
  if (body.find("\u2028") != std::string_view::npos) std::abort();
  if (body.find("\u2029") != std::string_view::npos) std::abort();

  std::string content;
  const platform::json::StringField fields[] = {{"content", &content}};
  if (!platform::json::DecodeFields(reply, fields).ok()) std::abort();
  if (content != ReplaceInvalid(input)) std::abort();
  return 0;
}
