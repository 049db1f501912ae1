// The request head parser and its checks on arbitrary bytes: no crash, no
// read past the input, and the same answer however the bytes arrive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/http/request_head.h"

using namespace platform::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  HeadParse whole = ParseRequestHead(bytes);
  if (whole.state == ParseState::kComplete) {
    if (whole.consumed > size) std::abort();
    // Lookups agree with the fields in order, indexed or scanned.
    size_t count = 0;
    for (const HeaderField& field : whole.head.headers.fields()) {
      if (++count > 64) break;
      const std::vector<std::string_view> values = whole.head.headers.Values(field.name);
      if (values.empty() || whole.head.headers.Get(field.name) != values.front()) std::abort();
      if (std::find(values.begin(), values.end(), field.value) == values.end()) std::abort();
    }
    CheckRequestHead(whole.head);
  }
  // A prefix is incomplete or shows the same fault as the whole.
  if (size > 0) {
    const size_t split = data[0] % size;
    const HeadParse prefix = ParseRequestHead(bytes.substr(0, split));
    if (prefix.state == ParseState::kComplete && whole.state != ParseState::kComplete) std::abort();
    if (prefix.state == ParseState::kBad &&
        (whole.state != ParseState::kBad || prefix.failure.reason != whole.failure.reason)) {
      std::abort();
    }
  }
  // Without leading empty lines, the end the scanner finds is where the parser stops.
  if (!bytes.empty() && bytes[0] != '\r' && bytes[0] != '\n') {
    const size_t end = FindHeadEnd(bytes, 0);
    if (whole.state == ParseState::kComplete && end != whole.consumed) std::abort();
    if (end == std::string_view::npos && whole.state == ParseState::kComplete) std::abort();
  }
  return 0;
}
