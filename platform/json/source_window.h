// A window over the bytes of a Source, for the JSON reader.
//
// Tokens are read straight from window(), which is the unread rest of the
// Source's current piece. When a short token (an escape, a UTF-8 sequence)
// straddles two pieces, Fill stitches its bytes into a small carry buffer;
// nothing else is copied and no piece is kept after the next one arrives.
//
//   SourceWindow in(source);
//   while (in.Refill()) { Use(in.window()); in.Advance(in.window().size()); }
//   if (in.read_error()) ...
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/base/error.h"
#include "platform/json/json_reader.h"

namespace platform::json {

class SourceWindow {
 public:
  // The longest run Fill can make contiguous: an escaped surrogate pair.
  static constexpr size_t kMaxFill = 12;

  explicit SourceWindow(Source& source) : source_(source) {}

  SourceWindow(const SourceWindow&) = delete;
  SourceWindow& operator=(const SourceWindow&) = delete;

  // The bytes available without reading; empty only when Refill failed.
  std::string_view window() const { return window_; }
  void Advance(size_t count) { window_.remove_prefix(count); }

  // Makes at least one byte available; false at the end of the input.
  bool Refill() {
    if (!window_.empty()) return true;
    if (!pending_.empty()) {
      window_ = pending_;
      pending_ = {};
      return true;
    }
    return Fetch(window_);
  }

  // Makes at least `count` (at most kMaxFill) bytes available in window();
  // false when the input ends first, window() then holding the rest.
  bool Fill(size_t count);

  // The next byte, or -1 at the end of the input.
  int Peek() { return Refill() ? static_cast<unsigned char>(window_[0]) : -1; }

  // Skips JSON white space: space, tab, carriage return, line feed.
  void SkipWhitespace();

  // How many bytes are left, as far as is known: those in hand plus the
  // Source's hint.
  size_t RemainingHint() const { return window_.size() + pending_.size() + source_.RemainingHint(); }

  // Set when the input ended because the Source failed.
  const std::optional<Error>& read_error() const { return read_error_; }

 private:
  // Pulls the next piece into `into`; false at the end or on a read error.
  bool Fetch(std::string_view& into);
  // Moves the window to the start of the carry buffer.
  void Stash();

  Source& source_;
  std::string_view window_;
  // The rest of the latest piece while window_ lies in carry_.
  std::string_view pending_;
  std::array<char, kMaxFill> carry_{};
  bool ended_ = false;
  std::optional<Error> read_error_;
};

}  // namespace platform::json
