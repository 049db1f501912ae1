#include "platform/json/json_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "platform/base/utf8.h"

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

// The escape for a non-ASCII character, or an empty view when it is written
// as itself.
std::string_view NonAsciiEscape(const utf8::Decoded& decoded) {
  if (!decoded.valid) return kReplacementEscape;
  if (decoded.rune == 0x2028) return "\\u2028";
  if (decoded.rune == 0x2029) return "\\u2029";
  return {};
}

size_t EncodedStringSize(std::string_view text) {
  size_t size = text.size() + 2;  // the quotes
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      size += kAsciiGrowth[byte];
      ++i;
      continue;
    }
    const utf8::Decoded decoded = utf8::DecodeFirst(text.substr(i));
    const std::string_view escape = NonAsciiEscape(decoded);
    if (!escape.empty()) size += escape.size() - decoded.size;
    i += decoded.size;
  }
  return size;
}

void AppendString(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t run_start = 0;  // bytes from here to i are written unchanged
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::string_view escape;
    size_t size = 1;
    if (byte < 0x80) {
      escape = kAsciiEscapes[byte];
    } else {
      const utf8::Decoded decoded = utf8::DecodeFirst(text.substr(i));
      escape = NonAsciiEscape(decoded);
      size = decoded.size;
    }
    if (escape.empty()) {
      i += size;
      continue;
    }
    out.append(text.data() + run_start, i - run_start);
    out.append(escape);
    i += size;
    run_start = i;
  }
  out.append(text.data() + run_start, i - run_start);
  out.push_back('"');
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

void AppendValue(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull: out.append("null"); return;
    case Value::Kind::kString: AppendString(out, value.text()); return;
    case Value::Kind::kArray: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        AppendValue(out, item);
      }
      out.push_back(']');
      return;
    }
    case Value::Kind::kObject: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.members()) {
        if (!first) out.push_back(',');
        first = false;
        AppendString(out, key);
        out.push_back(':');
        AppendValue(out, member);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string Encode(const Value& value) {
  const size_t size = EncodedSize(value) + 1;
  std::string out;
  out.reserve(size);
  AppendValue(out, value);
  out.push_back('\n');
  assert(out.size() == size);
  return out;
}

}  // namespace platform::json
