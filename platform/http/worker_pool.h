// Threads for connections: each connection runs on a thread of its own; a
// thread whose connection has ended waits for the next one, and at most
// `maxIdle` threads wait at a time, the rest end.
//
// Threads get small stacks (kConnectionStackBytes reserved, touched only as
// far as used), so many idle connections cost little memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/base/error.h"
#include "platform/base/unique_fd.h"

namespace platform::http {

// Stack reserved per connection thread. Handlers run on it, so it leaves room
// for their own work (JSON, file serving); sanitizer builds need more.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kConnectionStackBytes = 2 * 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr size_t kConnectionStackBytes = 2 * 1024 * 1024;
#else
inline constexpr size_t kConnectionStackBytes = 256 * 1024;
#endif
#else
inline constexpr size_t kConnectionStackBytes = 256 * 1024;
#endif

class WorkerPool {
 public:
  using Job = std::function<void(UniqueFd)>;

  // `job` runs once per connection handed to Run, on a pool thread. The pool
  // must outlive every thread it starts: it is meant to live for the process.
  WorkerPool(Job job, size_t maxIdle);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands `connection` to a waiting thread, or to a new one. An error means
  // no thread could be started; the connection has then been closed.
  Status Run(UniqueFd connection);

  // Threads currently waiting for a connection.
  size_t idle() const;

 private:
  static void* ThreadMain(void* argument);
  void Work(UniqueFd first);

  Job job_;
  const size_t maxIdle_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<int> queue_;  // connections handed over, not yet taken
  size_t idle_ = 0;        // threads waiting, including those about to take one
};

}  // namespace platform::http
