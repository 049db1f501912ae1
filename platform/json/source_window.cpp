/*
 * Unread input is window_ followed by pending_, and the Source is asked for another piece only
 * when more bytes are needed than these hold. Fill joins the two in carry_; once that window is
 * used up, Refill goes on with what is left of pending_.
 */
#include "platform/json/source_window.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace platform::json {

bool SourceWindow::Fill(size_t count) {
  assert(count <= kMaxFill);
  while (window_.size() < count) {
    if (window_.empty()) {
      if (!Refill()) return false;
      continue;
    }
    if (pending_.empty()) {
      Stash();  // the next piece may reuse the memory of this one
      if (!Fetch(pending_)) return false;
    }
    // Bytes already consumed from carry_ leave the window starting past its front; moving it back
    // makes room for count. With count 6, 2 bytes in the window and 10 pending, 4 are taken and 6
    // stay pending.
    Stash();
    const size_t take = std::min(count - window_.size(), pending_.size());
    std::memcpy(carry_.data() + window_.size(), pending_.data(), take);
    window_ = {carry_.data(), window_.size() + take};
    pending_.remove_prefix(take);
  }
  return true;
}

void SourceWindow::SkipWhitespace() {
  while (Refill()) {
    size_t i = 0;
    while (i < window_.size() &&
           (window_[i] == ' ' || window_[i] == '\t' || window_[i] == '\r' || window_[i] == '\n')) {
      ++i;
    }
    window_.remove_prefix(i);
    if (!window_.empty()) return;
  }
}

bool SourceWindow::Fetch(std::string_view& into) {
  if (ended_) return false;
  Result<std::string_view> piece = source_.Next();
  if (!piece.ok()) read_error_ = piece.error();
  // An empty piece means the end, just as an error does, and ended_ keeps Next from being called
  // again.
  if (!piece.ok() || piece->empty()) {
    ended_ = true;
    return false;
  }
  into = *piece;
  return true;
}

void SourceWindow::Stash() {
  if (window_.data() == carry_.data()) return;
  assert(window_.size() <= carry_.size());
  // The window may itself lie further along in carry_, so the ranges can overlap.
  std::memmove(carry_.data(), window_.data(), window_.size());
  window_ = {carry_.data(), window_.size()};
}

}  // namespace platform::json
