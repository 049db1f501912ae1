/*
 * Runs one thread's epoll loop in rounds: wait until an event arrives or the earliest timer is
 * due, pass events to their watchers or run posted tasks, then run due timers, and last destroy
 * retired watchers. Tasks from other threads go through a mutex-guarded list, and an eventfd in
 * the same epoll set ends the wait. The timers and the retired list have no lock, so they belong
 * to the loop's thread.
 */
#include "platform/http/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace platform::http {

namespace {

constexpr int kMaxEvents = 256;

}  // namespace

Result<std::unique_ptr<EventLoop>> EventLoop::New() {
  UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll) return SystemError("serve", "epoll_create1", errno);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return SystemError("serve", "eventfd", errno);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;  // the wake-up descriptor
  if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wake.get(), &event) != 0) return SystemError("serve", "epoll_ctl", errno);
  return std::unique_ptr<EventLoop>(new EventLoop(std::move(epoll), std::move(wake)));
}

EventLoop::EventLoop(UniqueFd epoll, UniqueFd wake) : epoll_(std::move(epoll)), wake_(std::move(wake)) {}

Status EventLoop::Add(int fd, uint32_t events, Watcher* watcher) {
  epoll_event event{};
  event.events = events;
  event.data.ptr = watcher;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) return SystemError("serve", "epoll_ctl", errno);
  return Ok();
}

void EventLoop::Remove(int fd) { ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr); }

EventLoop::TimerId EventLoop::AddTimer(Clock::time_point when, std::function<void()> task) {
  return timers_.emplace(when, std::move(task));
}

void EventLoop::CancelTimer(TimerId timer) { timers_.erase(timer); }

void EventLoop::Post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(task));
    // Only the first Post since the last drain writes to the eventfd; later ones rely on that
    // wake-up.
    wake = !std::exchange(wakePending_, true);
  }
  if (wake) {
    const uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }
}

void EventLoop::Retire(std::unique_ptr<Watcher> watcher) { retired_.push_back(std::move(watcher)); }

bool EventLoop::IsRetired(const Watcher* watcher) const {
  return std::any_of(retired_.begin(), retired_.end(), [watcher](const auto& w) { return w.get() == watcher; });
}

int EventLoop::NextTimeout() {
  if (timers_.empty()) return -1;
  // Rounded up: 0.4 ms cut to 0 would make epoll_wait spin until the timer is due. An overdue
  // timer gives 0; one 90 s away gives 60,000, and a later round waits out the rest.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
}

void EventLoop::RunDueTimers() {
  const Clock::time_point now = Clock::now();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    // Taken out and erased before it runs, so its TimerId is already invalid inside the task.
    std::function<void()> task = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    task();
  }
}

void EventLoop::RunPosted() {
  // Drained before wakePending_ is cleared; the other way round, this read could swallow the write
  // of a Post made in between and leave its task waiting.
  uint64_t count = 0;
  (void)!::read(wake_.get(), &count, sizeof count);
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(postedMutex_);
    tasks.swap(posted_);
    wakePending_ = false;
  }
  // Run without the lock, so a task may itself call Post; that new task runs in a later round.
  for (std::function<void()>& task : tasks) task();
}

void EventLoop::Run() {
  epoll_event events[kMaxEvents];
  while (true) {
    const int ready = ::epoll_wait(epoll_.get(), events, kMaxEvents, NextTimeout());
    for (int i = 0; i < ready; ++i) {
      auto* watcher = static_cast<Watcher*>(events[i].data.ptr);
      if (watcher == nullptr) {
        RunPosted();
      } else if (retired_.empty() || !IsRetired(watcher)) {
        watcher->OnEvents(events[i].events);
      }
    }
    RunDueTimers();
    retired_.clear();
  }
}

}  // namespace platform::http
