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

void FailureThrottle::Entry::Answered(Clock::time_point now) {
  while (waiting > 0 && answers[firstAnswer] <= now) {
    firstAnswer = (firstAnswer + 1) % kMaxWaiting;
    --waiting;
  }
}

FailureThrottle::Duration FailureThrottle::WaitBeforeCheck(std::string_view address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(std::string(address));
  if (found == entries_.end()) return Duration(0);
  Entry& entry = found->second;
  if (now - entry.lastFailure > kForget) {
    entries_.erase(found);
    return Duration(0);
  }
  entry.Answered(now);
  if (entry.waiting < kMaxWaiting) return Duration(0);
  // At least a millisecond: a caller that asks again at once finds the slot
  // still taken.
  return std::max(Duration(1), std::chrono::ceil<Duration>(entry.answers[entry.firstAnswer] - now));
}

FailureThrottle::Duration FailureThrottle::Failed(std::string_view address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(std::string(address));
  if (found == entries_.end()) {
    if (entries_.size() >= capacity_) MakeRoom(now);
    found = entries_.emplace(std::string(address), Entry{.nextTurn = now, .lastFailure = now}).first;
  }
  Entry& entry = found->second;
  entry.Answered(now);
  const Clock::time_point turn = std::max(now, entry.nextTurn);
  ++entry.failures;
  entry.lastFailure = now;
  entry.nextTurn = turn + DelayAfter(entry.failures);
  if (turn > now) {
    // Attempts checked on several threads at once may pass the bound by
    // those few; the ring then keeps the latest answers, which are the ones
    // a new attempt waits for.
    if (entry.waiting == kMaxWaiting) {
      entry.firstAnswer = (entry.firstAnswer + 1) % kMaxWaiting;
      --entry.waiting;
    }
    entry.answers[(entry.firstAnswer + entry.waiting) % kMaxWaiting] = turn;
    ++entry.waiting;
  }
  return std::chrono::ceil<Duration>(turn - now);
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
