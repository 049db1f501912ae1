// Slowing down the guessing of a password: the attempts from one address
// that has failed recently are admitted one at a time, with a pause that
// doubles with each failure in a row.
//
//   FailureThrottle throttle;
//   auto wait = throttle.Admit("192.0.2.7", now);  // nullopt: refuse unchecked
//   sleep(*wait); check the credentials, then
//   throttle.Failed("192.0.2.7", now) or throttle.Succeeded("192.0.2.7");
//
// After n failures in a row, the next attempt is checked no sooner than
// DelayAfter(n) after the previous attempt's turn: 0 after none, then
// 250 ms, 500 ms, 1 s, ... up to 8 s. Turns are handed out in order, so
// attempts made in parallel over many connections queue up instead of being
// checked at once; an attempt whose turn is more than kMaxWait away is
// refused unchecked. An address is forgotten after a success or kForget
// without a failure. At most `capacity` addresses are remembered: when full,
// the one whose last failure is oldest makes room, so memory stays bounded
// whatever the number of addresses.
//
// The caller waits out the pause, without holding up other requests
// (platform/http/pause.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace inkrove::handlers {

class FailureThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  static constexpr Duration kFirstDelay{250};
  static constexpr Duration kMaxDelay{8000};
  static constexpr Duration kMaxWait{30000};
  static constexpr std::chrono::minutes kForget{15};
  static constexpr size_t kDefaultCapacity = 4096;

  explicit FailureThrottle(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  static Duration DelayAfter(int failures);

  // How long the attempt from `address` must wait before its credentials
  // are checked; the turn is taken. Nullopt: refuse it without checking.
  std::optional<Duration> Admit(std::string_view address, Clock::time_point now);
  void Failed(std::string_view address, Clock::time_point now);
  void Succeeded(std::string_view address);

  // How many addresses are remembered.
  size_t size() const;

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point nextTurn;     // the earliest time the next attempt is checked
    Clock::time_point lastFailure;
  };

  // Removes the entries forgotten by `now`, then, when still full, the one
  // with the oldest failure. Under the lock.
  void MakeRoom(Clock::time_point now);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace inkrove::handlers
