// Decodes the input whole, one byte at a time and in pieces of varying
// sizes: every way must give the same outcome, decoded text is always valid
// UTF-8, and a value that was read whole never made the reader ask for more
// input than there is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/utf8.h"
#include "platform/json/json_reader.h"

namespace {

using platform::json::Source;
using platform::json::StringField;

// Pieces of sizes 1, 2, ... `max_size`, 1, 2, ..., each in a buffer that is
// scribbled over before the next piece.
class PieceSource final : public Source {
 public:
  PieceSource(std::string_view input, size_t max_size) : input_(input), max_size_(max_size) {}

  platform::Result<std::string_view> Next() override {
    buffer_.assign(buffer_.size(), '#');
    if (input_.empty()) asked_past_end_ = true;
    next_size_ = next_size_ % max_size_ + 1;
    buffer_.assign(input_.substr(0, next_size_));
    input_.remove_prefix(buffer_.size());
    return std::string_view(buffer_);
  }

  bool asked_past_end() const { return asked_past_end_; }

 private:
  std::string_view input_;
  size_t max_size_;
  size_t next_size_ = 0;
  std::string buffer_;
  bool asked_past_end_ = false;
};

struct Outcome {
  bool ok = false;
  std::string error;
  std::string fields[3] = {"unset", "unset", "unset"};
  bool operator==(const Outcome&) const = default;
};

template <typename Input>
Outcome Decode(Input&& input) {
  Outcome outcome;
  const StringField fields[] = {
      {"filename", &outcome.fields[0]}, {"content", &outcome.fields[1]}, {"ma\xc5\xbfk", &outcome.fields[2]}};
  const platform::Status status = platform::json::DecodeFields(input, fields);
  outcome.ok = status.ok();
  if (!status.ok()) outcome.error = status.error().message();
  return outcome;
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const platform::utf8::Decoded decoded = platform::utf8::DecodeFirst(text);
    if (!decoded.valid) return false;
    text.remove_prefix(decoded.size);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Outcome whole = Decode(input);
  for (size_t max_size : {1, 5, 13}) {
    PieceSource pieces(input, max_size);
    if (!(Decode(pieces) == whole)) std::abort();
    // Whatever follows a complete value is never pulled.
    if (whole.ok && pieces.asked_past_end()) std::abort();
  }
  if (whole.ok) {
    for (const std::string& field : whole.fields) {
      if (field != "unset" && !IsValidUtf8(field)) std::abort();
    }
  } else if (whole.error.empty()) {
    std::abort();
  }
  return 0;
}
