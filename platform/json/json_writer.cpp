#include "platform/json/json_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/base/utf8.h"
#include "platform/json/utf8_scan.h"

namespace platform::json {

Value Value::Null() { return Value(); }

Value Value::String(std::string_view text) {
  Value value;
  value.kind_ = Kind::kString;
  value.text_ = text;
  return value;
}

Value Value::Array(std::vector<Value> items) {
  Value value;
  value.kind_ = Kind::kArray;
  value.items_ = std::move(items);
  return value;
}

Value Value::Object(std::vector<std::pair<std::string_view, Value>> members) {
  Value value;
  value.kind_ = Kind::kObject;
  // string_view compares bytes as unsigned char, which is the byte order.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  value.members_ = std::move(members);
  return value;
}

namespace {

// The escape written for an ASCII byte, or an empty view when the byte is
// written as itself.
constexpr std::array<std::string_view, 128> MakeAsciiEscapes() {
  constexpr std::string_view kControls[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
  };
  std::array<std::string_view, 128> escapes{};
  for (int c = 0; c < 32; ++c) escapes[c] = kControls[c];
  escapes['"'] = "\\\"";
  escapes['\\'] = "\\\\";
  escapes['<'] = "\\u003c";
  escapes['>'] = "\\u003e";
  escapes['&'] = "\\u0026";
  return escapes;
}

constexpr std::array<std::string_view, 128> kAsciiEscapes = MakeAsciiEscapes();

// How many bytes an ASCII byte grows by when written.
constexpr std::array<uint8_t, 128> MakeAsciiGrowth() {
  std::array<uint8_t, 128> growth{};
  for (size_t c = 0; c < 128; ++c) {
    if (!kAsciiEscapes[c].empty()) growth[c] = static_cast<uint8_t>(kAsciiEscapes[c].size() - 1);
  }
  return growth;
}

constexpr std::array<uint8_t, 128> kAsciiGrowth = MakeAsciiGrowth();

constexpr std::string_view kReplacementEscape = "\\ufffd";

// Calls `on_escape(position, size, escape)` for each character of `text` that
// is not written as itself, in order; everything between is copied as is.
template <typename OnEscape>
void ForEachEscape(std::string_view text, OnEscape on_escape) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t length = text.size();
  size_t i = 0;
  while (i < length) {
    // Plain ASCII: the bulk of most documents.
    while (i < length && bytes[i] < 0x80 && kAsciiGrowth[bytes[i]] == 0) ++i;
    if (i == length) return;
    const unsigned char byte = bytes[i];
    if (byte < 0x80) {
      on_escape(i, 1, kAsciiEscapes[byte]);
      ++i;
      continue;
    }
    size_t size = ShortSequenceSize(bytes + i, length - i);
    if (size == 3 && byte == 0xE2 && bytes[i + 1] == 0x80 &&
        (bytes[i + 2] == 0xA8 || bytes[i + 2] == 0xA9)) {
      // U+2028 and U+2029 end lines in JavaScript source.
      on_escape(i, 3, bytes[i + 2] == 0xA8 ? "\\u2028" : "\\u2029");
    } else if (size == 0) {
      const utf8::Decoded decoded = utf8::DecodeFirst(text.substr(i));
      size = decoded.size;
      if (!decoded.valid) on_escape(i, size, kReplacementEscape);
    }
    i += size;
  }
}

size_t EncodedStringSize(std::string_view text) {
  size_t size = text.size() + 2;  // the quotes
  ForEachEscape(text, [&](size_t, size_t replaced, std::string_view escape) {
    size += escape.size() - replaced;
  });
  return size;
}

char* Put(char* out, std::string_view bytes) {
  if (bytes.empty()) return out;  // a default view has no data to copy from
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

char* WriteString(char* out, std::string_view text) {
  *out++ = '"';
  size_t copied = 0;  // text before this has been written
  ForEachEscape(text, [&](size_t position, size_t replaced, std::string_view escape) {
    out = Put(out, text.substr(copied, position - copied));
    out = Put(out, escape);
    copied = position + replaced;
  });
  out = Put(out, text.substr(copied));
  *out++ = '"';
  return out;
}

// Nesting comes from the code that builds the reply, so recursion is bounded
// by that code, not by any input.
size_t EncodedSize(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull: return 4;
    case Value::Kind::kString: return EncodedStringSize(value.text());
    case Value::Kind::kArray: {
      size_t size = 2 + (value.items().empty() ? 0 : value.items().size() - 1);
      for (const Value& item : value.items()) size += EncodedSize(item);
      return size;
    }
    case Value::Kind::kObject: {
      const auto& members = value.members();
      // Braces, a colon per member and the commas between members.
      size_t size = 2 + members.size() + (members.empty() ? 0 : members.size() - 1);
      for (const auto& [key, member] : members)
        size += EncodedStringSize(key) + EncodedSize(member);
      return size;
    }
  }
  return 0;
}

char* WriteValue(char* out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull: return Put(out, "null");
    case Value::Kind::kString: return WriteString(out, value.text());
    case Value::Kind::kArray: {
      *out++ = '[';
      bool first = true;
      for (const Value& item : value.items()) {
        if (!first) *out++ = ',';
        first = false;
        out = WriteValue(out, item);
      }
      *out++ = ']';
      return out;
    }
    case Value::Kind::kObject: {
      *out++ = '{';
      bool first = true;
      for (const auto& [key, member] : value.members()) {
        if (!first) *out++ = ',';
        first = false;
        out = WriteString(out, key);
        *out++ = ':';
        out = WriteValue(out, member);
      }
      *out++ = '}';
      return out;
    }
  }
  return out;
}

}  // namespace

std::string Encode(const Value& value) {
  std::string out(EncodedSize(value) + 1, '\0');
  char* end = WriteValue(out.data(), value);
  *end++ = '\n';
  assert(end == out.data() + out.size());
  return out;
}

void AppendString(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.resize(start + EncodedStringSize(text));
  char* end = WriteString(out.data() + start, text);
  assert(end == out.data() + out.size());
  (void)end;
}

}  // namespace platform::json
