// Accepting connections and running each on a thread of its own.
//
// Threads that have no connection wait for the listening socket to become
// readable and accept from it themselves, so a new connection goes straight
// to one of them; a waiting thread holds no descriptor.
// The thread that takes a connection serves it and then goes back to
// accepting; when it was the last one accepting, it first starts another, so
// a new connection never waits for a busy one. At most `maxIdle` threads
// wait at a time; others end once their connection has.
//
// A temporary failure to accept (no descriptor or memory left) is logged as
// "http: Accept error: <error>; retrying in 5ms" and retried after a pause
// that doubles with each failure in a row, up to 1s, and starts again at 5ms
// after a success; one thread pauses, the others wait for it. Any other
// failure ends serving.
//
// Threads get small stacks (kConnectionStackBytes reserved, touched only as
// far as used), so many idle connections cost little memory.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

class AcceptorThreads {
 public:
  // Serves one accepted connection from the peer at `peer`.
  using Job = std::function<void(UniqueFd, const sockaddr_storage& peer)>;
  using Log = std::function<void(std::string_view)>;

  // `listenAddress` names the listener in error texts ("accept tcp <address>:
  // accept4: ..."). The object must outlive its threads: it is meant to live
  // for the process.
  AcceptorThreads(int listenFd, std::string listenAddress, Job job, Log log, size_t maxIdle);
  AcceptorThreads(const AcceptorThreads&) = delete;
  AcceptorThreads& operator=(const AcceptorThreads&) = delete;

  // Starts accepting; returns only when accepting has failed for good.
  Status Run();

 private:
  static void* ThreadMain(void* self);
  void AcceptLoop();
  // Starts one more accepting thread; false when the system refused.
  bool Spawn();
  // The next connection, or nothing when accepting has failed for good.
  std::optional<UniqueFd> AcceptOne(sockaddr_storage& peer);
  // Logs a temporary failure and pauses accepting for the back-off delay;
  // a thread that fails while another pauses waits for that pause instead.
  void Pause(const Error& error);
  void Fail(Error error);

  const int listenFd_;
  const std::string listenAddress_;
  const Job job_;
  const Log log_;
  const size_t maxIdle_;
  std::atomic<size_t> accepting_{0};  // threads in, or about to enter, accept

  std::mutex retryMutex_;  // guards the back-off state; never held while pausing
  std::condition_variable resumed_;
  bool paused_ = false;    // a thread is pausing after a failure
  int failures_ = 0;       // temporary failures in a row
  std::atomic<bool> failedBefore_{false};

  std::mutex endMutex_;
  std::condition_variable ended_;
  std::optional<Error> fatal_;
};

}  // namespace platform::http
