// A readiness loop for one thread: epoll(7) for descriptors, timers, and
// tasks posted from other threads. Everything registered with a loop is used
// only on the loop's thread.
//
//   Result<std::unique_ptr<EventLoop>> loop = EventLoop::New();
//   (*loop)->Add(fd, EPOLLIN | EPOLLET, &watcher);   // watcher.OnEvents(...)
//   (*loop)->AddTimer(deadline, [] { ... });
//   (*loop)->Post([] { ... });                       // from any thread
//   (*loop)->Run();                                  // never returns
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/unique_fd.h"

namespace platform::http {

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  class Watcher {
   public:
    virtual ~Watcher() = default;
    // The epoll events that arrived for the watched descriptor.
    virtual void OnEvents(uint32_t events) = 0;
  };

  using Timers = std::multimap<Clock::time_point, std::function<void()>>;
  using TimerId = Timers::iterator;

  // Two descriptors: the epoll set and an eventfd for posted tasks.
  static Result<std::unique_ptr<EventLoop>> New();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs on the calling thread, forever.
  void Run();

  Status Add(int fd, uint32_t events, Watcher* watcher);
  void Remove(int fd);

  // Runs `task` on the loop's thread at `when` or soon after.
  TimerId AddTimer(Clock::time_point when, std::function<void()> task);
  void CancelTimer(TimerId timer);

  // Runs `task` on the loop's thread soon; callable from any thread.
  void Post(std::function<void()> task);

  // Destroys `watcher` once the events of this round have been handled, so
  // that an event already collected for it finds it still there.
  void Retire(std::unique_ptr<Watcher> watcher);
  // True when `watcher` was retired in this round.
  bool IsRetired(const Watcher* watcher) const;

 private:
  EventLoop(UniqueFd epoll, UniqueFd wake);
  int NextTimeout();
  void RunDueTimers();
  void RunPosted();

  UniqueFd epoll_;
  UniqueFd wake_;
  Timers timers_;
  std::vector<std::unique_ptr<Watcher>> retired_;
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  bool wakePending_ = false;  // guarded by postedMutex_
};

}  // namespace platform::http
