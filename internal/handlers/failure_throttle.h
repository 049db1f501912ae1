// Slowing down the guessing of a password without locking out the right
// one: every attempt from an address is checked, and each failure is
// answered late, on a schedule that doubles the pause with each failure in a
// row.
//
//   FailureThrottle throttle;
//   while (auto wait = throttle.WaitBeforeCheck("192.0.2.7", now); wait > 0) sleep(wait);
//   check the credentials, then answer a success at once, or
//   sleep(throttle.Failed("192.0.2.7", now)) and answer the failure.
//
// After n failures in a row, the next failure is answered no sooner than
// DelayAfter(n) after the previous failure's answer: 0 after none, then
// 250 ms, 500 ms, 1 s, ... up to 8 s. A right password is answered at once,
// whatever else is waiting. A guesser learns nothing until its answer comes,
// so the failed attempts of one address waiting for their answer are
// bounded (kMaxWaiting): beyond that, a new attempt waits, unchecked, until
// the first of them is answered. Guessing thus stays at one attempt per
// pause however many connections it uses, and a user whose address has
// fewer than kMaxWaiting guesses in flight is answered at once.
//
// An address is forgotten kForget after its last failure, and not sooner on
// a success: behind a reverse proxy every client has the proxy's address,
// and a browser sends the password with every request, so forgetting on a
// success would let a guesser there start afresh at each of them. At
// most `capacity` addresses are remembered: when full, the one whose last
// failure is oldest makes room, so memory stays bounded whatever the number
// of addresses.
//
// The caller waits out the pauses without holding up other requests
// (platform/http/pause.h).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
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
  static constexpr size_t kMaxWaiting = 8;
  static constexpr std::chrono::minutes kForget{15};
  static constexpr size_t kDefaultCapacity = 4096;

  explicit FailureThrottle(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  static Duration DelayAfter(int failures);

  // How long an attempt from `address` must wait before its credentials are
  // checked: 0 unless kMaxWaiting failures of the address await their
  // answer, else until the first of them is answered (then ask again).
  Duration WaitBeforeCheck(std::string_view address, Clock::time_point now);
  // Records a failed attempt; returns how long until it is answered.
  Duration Failed(std::string_view address, Clock::time_point now);

  // How many addresses are remembered.
  size_t size() const;

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point nextTurn;  // the earliest answer of the next failure
    Clock::time_point lastFailure;
    // The answer times of the failures not yet answered, oldest first, in a
    // ring: turns are handed out in order, so they never decrease.
    std::array<Clock::time_point, kMaxWaiting> answers{};
    size_t firstAnswer = 0;
    size_t waiting = 0;

    // Drops the answers due by `now`.
    void Answered(Clock::time_point now);
  };

  // Removes the entries forgotten by `now`, then, when still full, the one
  // with the oldest failure. Under the lock.
  void MakeRoom(Clock::time_point now);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace inkrove::handlers
