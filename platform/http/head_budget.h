// One memory budget for the request heads that connections are still
// receiving, across the whole process.
//
// A head may take about a megabyte (kMaxRequestHeadBytes), and a client may
// send one slowly, or never finish it: without a common limit, a few hundred
// such connections would hold hundreds of megabytes. Each connection that
// waits for the rest of a head holds a claim on the budget for the bytes its
// buffer takes; when the claims pass the limit, the connections holding the
// most are closed first (their sockets shut down, so their own loops end
// them), until the claims are back under three quarters of it. Small heads
// thus go on while the largest, the ones that cost the memory, are closed.
//
//   HeadBudget::Claim claim(ProcessHeadBudget());
//   HeadBudget::Outcome outcome = claim.Hold(socket, input.capacity());
//   if (outcome.log) Log(*outcome.log);   // at most once a minute
//   if (!outcome.keep) close the connection;
//   claim.Release();                      // the head is complete
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace platform::http {

class HeadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kDefaultLimit = size_t{32} << 20;
  static constexpr std::chrono::minutes kLogEvery{1};

  explicit HeadBudget(size_t limit = kDefaultLimit) : limit_(limit) {}
  HeadBudget(const HeadBudget&) = delete;
  HeadBudget& operator=(const HeadBudget&) = delete;

  struct Outcome {
    bool keep = true;                // false: this connection was closed to keep the budget
    std::optional<std::string> log;  // a line to log about the closing, once a minute
  };

  // What one connection holds. Move-only; releases when destroyed.
  class Claim {
   public:
    explicit Claim(HeadBudget& budget) : budget_(&budget) {}
    Claim(Claim&&) noexcept = default;
    Claim& operator=(Claim&&) noexcept = default;
    ~Claim() { Release(); }

    // This connection, on `socket`, now holds `bytes` of a head it is still
    // receiving.
    Outcome Hold(int socket, size_t bytes, Clock::time_point now = Clock::now());
    // It holds none (the head is complete, or the connection ends).
    void Release();

   private:
    friend class HeadBudget;
    struct Entry {
      int socket = -1;
      size_t bytes = 0;
      bool closed = false;
    };
    HeadBudget* budget_;
    std::unique_ptr<Entry> entry_;  // while registered; its address is the key
  };

  size_t held() const;
  size_t limit() const { return limit_; }

 private:
  // Closes the largest holders until the claims are under three quarters of
  // the limit. Under the lock.
  void CloseLargest(Clock::time_point now, Outcome& outcome, const Claim::Entry& self);

  const size_t limit_;
  mutable std::mutex mutex_;
  std::unordered_set<Claim::Entry*> entries_;
  size_t held_ = 0;
  size_t closedSinceLog_ = 0;
  std::optional<Clock::time_point> lastLog_;
};

// The budget every connection of this process shares.
HeadBudget& ProcessHeadBudget();

}  // namespace platform::http
