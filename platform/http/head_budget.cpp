#include "platform/http/head_budget.h"

#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace platform::http {

HeadBudget::Outcome HeadBudget::Claim::Hold(int socket, size_t bytes, Clock::time_point now) {
  Outcome outcome;
  std::lock_guard lock(budget_->mutex_);
  if (!entry_) {
    entry_ = std::make_unique<Entry>();
    budget_->entries_.insert(entry_.get());
  }
  if (entry_->closed) {
    outcome.keep = false;
    return outcome;
  }
  budget_->held_ = budget_->held_ - entry_->bytes + bytes;
  entry_->socket = socket;
  entry_->bytes = bytes;
  if (budget_->held_ > budget_->limit_) budget_->CloseLargest(now, outcome, *entry_);
  return outcome;
}

void HeadBudget::Claim::Release() {
  if (!entry_) return;
  std::lock_guard lock(budget_->mutex_);
  budget_->held_ -= entry_->bytes;
  budget_->entries_.erase(entry_.get());
  entry_.reset();
}

size_t HeadBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void HeadBudget::CloseLargest(Clock::time_point now, Outcome& outcome, const Claim::Entry& self) {
  std::vector<Claim::Entry*> largest(entries_.begin(), entries_.end());
  std::sort(largest.begin(), largest.end(),
            [](const Claim::Entry* a, const Claim::Entry* b) { return a->bytes > b->bytes; });
  const size_t target = limit_ / 4 * 3;
  for (Claim::Entry* entry : largest) {
    if (held_ <= target || entry->bytes == 0) break;
    held_ -= entry->bytes;
    entry->bytes = 0;
    entry->closed = true;
    ++closedSinceLog_;
    if (entry == &self) {
      outcome.keep = false;
      continue;
    }
    // The owner deregisters under this lock before it closes the socket, so
    // the descriptor is still this connection's. Its loop sees the end of
    // the stream and ends it, freeing its buffer.
    ::shutdown(entry->socket, SHUT_RDWR);
  }
  if (lastLog_ && now - *lastLog_ < kLogEvery) return;
  lastLog_ = now;
  outcome.log = "http: request heads in progress passed their memory budget of " + std::to_string(limit_) +
                " bytes; closed " + std::to_string(closedSinceLog_) + " connection" +
                (closedSinceLog_ == 1 ? "" : "s") + " holding the most";
  closedSinceLog_ = 0;
}

HeadBudget& ProcessHeadBudget() {
  // Never destroyed: the event loops' threads run on while the process
  // exits, and a connection they end then still gives its claim back.
  static auto* budget = new HeadBudget;
  return *budget;
}

}  // namespace platform::http
