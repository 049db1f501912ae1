/*
 * Keeps one map entry per failing address under a single mutex and works from the `now` passed in,
 * without sleeping or reading a clock. Admit reserves a turn by moving nextTurn forward, Failed
 * lengthens the pause, and Succeeded drops the entry. Only Failed creates entries, so Admit stores
 * nothing for an unknown address.
 */
#include "internal/handlers/failure_throttle.h"

#include <algorithm>

namespace inkrove::handlers {

FailureThrottle::Duration FailureThrottle::DelayAfter(int failures) {
  if (failures <= 0) return Duration(0);
  Duration delay = kFirstDelay;
  // Stops at the cap, so a large count neither loops long nor overflows: 6 failures double five
  // times, 250 ms to 8000 ms.
  for (int i = 1; i < failures && delay < kMaxDelay; ++i) delay *= 2;
  return std::min(delay, kMaxDelay);
}

std::optional<FailureThrottle::Duration> FailureThrottle::Admit(std::string_view address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(std::string(address));
  if (found == entries_.end()) return Duration(0);
  Entry& entry = found->second;
  if (now - entry.lastFailure > kForget) {
    entries_.erase(found);
    return Duration(0);
  }
  const Clock::time_point turn = std::max(now, entry.nextTurn);
  // Rounded up, so that the wait never ends before the turn.
  const auto wait = std::chrono::ceil<Duration>(turn - now);
  // Returns before nextTurn moves, so refused attempts do not lengthen the queue.
  if (wait > kMaxWait) return std::nullopt;
  entry.nextTurn = turn + DelayAfter(entry.failures);
  return wait;
}

void FailureThrottle::Failed(std::string_view address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(std::string(address));
  if (found == entries_.end()) {
    if (entries_.size() >= capacity_) MakeRoom(now);
    found = entries_.emplace(std::string(address), Entry{.nextTurn = now, .lastFailure = now}).first;
  }
  Entry& entry = found->second;
  ++entry.failures;
  entry.lastFailure = now;
  // The later time wins, so turns already handed to queued attempts are not given out again.
  entry.nextTurn = std::max(entry.nextTurn, now + DelayAfter(entry.failures));
}

void FailureThrottle::Succeeded(std::string_view address) {
  std::lock_guard lock(mutex_);
  entries_.erase(std::string(address));
}

size_t FailureThrottle::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void FailureThrottle::MakeRoom(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& item) { return now - item.second.lastFailure > kForget; });
  // With capacity 0 the map may be empty here, and erasing end() would be undefined.
  if (entries_.size() < capacity_ || entries_.empty()) return;
  const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.second.lastFailure < b.second.lastFailure;
  });
  entries_.erase(oldest);
}

}  // namespace inkrove::handlers
