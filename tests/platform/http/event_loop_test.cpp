// The event loop: timers in the order of their deadlines, readiness of
// descriptors, tasks posted from other threads, and watchers retired in the
// middle of a round. Each test runs a loop of its own on a thread that runs
// for the rest of the process, as the server's loops do, and waits for what
// the loop reports.
#include "platform/http/event_loop.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/unique_fd.h"

namespace platform::http {
namespace {

using Clock = EventLoop::Clock;

struct RunningLoop {
  EventLoop* loop = nullptr;
  std::thread::id thread;
};

RunningLoop StartLoop() {
  Result<std::unique_ptr<EventLoop>> made = EventLoop::New();
  if (!made.ok()) return {};
  EventLoop* loop = made->release();  // runs until the process ends
  std::promise<std::thread::id> started;
  std::future<std::thread::id> id = started.get_future();
  std::thread([loop, &started] {
    started.set_value(std::this_thread::get_id());
    loop->Run();
  }).detach();
  return {loop, id.get()};
}

// Runs `task` on the loop's thread and waits for it.
template <typename Task>
void OnLoop(EventLoop& loop, Task task) {
  std::promise<void> done;
  loop.Post([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

struct SocketPair {
  UniqueFd near, far;
};

SocketPair MakeSocketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return {};
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(EventLoopTest, TimersRunInTheOrderOfTheirDeadlinesAndNotBefore) {
  const RunningLoop running = StartLoop();
  ASSERT_NE(running.loop, nullptr);
  EventLoop& loop = *running.loop;
  std::vector<std::string> ran;
  bool early = false;
  std::promise<void> last;
  OnLoop(loop, [&] {
    const Clock::time_point now = Clock::now();
    auto add = [&](int ms, std::string name) {
      const Clock::time_point when = now + std::chrono::milliseconds(ms);
      return loop.AddTimer(when, [&ran, &early, when, name] {
        if (Clock::now() < when) early = true;
        ran.push_back(name);
      });
    };
    add(30, "30ms");
    add(10, "10ms");
    const EventLoop::TimerId cancelled = add(20, "cancelled");
    add(0, "now");
    // A timer may add another; this one is due after every other.
    loop.AddTimer(now + std::chrono::milliseconds(5), [&loop, &last, now] {
      loop.AddTimer(now + std::chrono::milliseconds(40), [&last] { last.set_value(); });
    });
    loop.CancelTimer(cancelled);
  });
  last.get_future().wait();
  OnLoop(loop, [&] {
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "10ms", "30ms"}));
    EXPECT_FALSE(early);
  });
}

class Recorder final : public EventLoop::Watcher {
 public:
  explicit Recorder(std::promise<uint32_t>& arrived) : arrived_(arrived) {}
  void OnEvents(uint32_t events) override {
    if (!reported_) arrived_.set_value(events);
    reported_ = true;
  }

 private:
  std::promise<uint32_t>& arrived_;
  bool reported_ = false;
};

TEST(EventLoopTest, WatchersHearOfReadinessOnTheLoopsThread) {
  const RunningLoop running = StartLoop();
  ASSERT_NE(running.loop, nullptr);
  SocketPair pair = MakeSocketPair();
  ASSERT_TRUE(pair.near);
  std::promise<uint32_t> arrived;
  std::future<uint32_t> events = arrived.get_future();
  Recorder recorder(arrived);
  OnLoop(*running.loop, [&] { ASSERT_TRUE(running.loop->Add(pair.near.get(), EPOLLIN | EPOLLET, &recorder).ok()); });
  EXPECT_EQ(events.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // nothing sent yet
  ASSERT_EQ(::write(pair.far.get(), "x", 1), 1);
  EXPECT_NE(events.get() & EPOLLIN, 0u);
  OnLoop(*running.loop, [&] { running.loop->Remove(pair.near.get()); });
}

TEST(EventLoopTest, TasksPostedFromOtherThreadsRunOnTheLoopInTheOrderPosted) {
  const RunningLoop running = StartLoop();
  ASSERT_NE(running.loop, nullptr);
  constexpr int kPosters = 4;
  constexpr int kTasks = 2000;
  std::vector<std::vector<int>> seen(kPosters);  // touched on the loop's thread only
  int offThread = 0;
  std::vector<std::promise<void>> done(kPosters);
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kTasks; ++i) {
        running.loop->Post([&, p, i] {
          if (std::this_thread::get_id() != running.thread) ++offThread;
          seen[p].push_back(i);
        });
      }
      running.loop->Post([&done, p] { done[p].set_value(); });
    });
  }
  for (std::thread& poster : posters) poster.join();
  for (std::promise<void>& poster : done) poster.get_future().wait();
  OnLoop(*running.loop, [&] {
    EXPECT_EQ(offThread, 0);
    for (int p = 0; p < kPosters; ++p) {
      ASSERT_EQ(seen[p].size(), static_cast<size_t>(kTasks)) << "poster " << p;
      for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[p][i], i) << "poster " << p;
    }
  });
}

// Two watchers ready in the same round: whichever hears first retires the
// other, which then hears nothing of the event collected for it and is
// destroyed once the round is over.
class Rival final : public EventLoop::Watcher {
 public:
  Rival(EventLoop& loop, int fd, int& heard, bool& alive) : fd_(fd), loop_(loop), heard_(heard), alive_(alive) {}
  ~Rival() override { alive_ = false; }
  void OnEvents(uint32_t) override {
    ++heard_;
    char byte;
    (void)!::read(fd_, &byte, 1);
    if (other_ == nullptr) return;
    loop_.Remove(other_->fd_);
    other_->other_ = nullptr;
    loop_.Retire(std::unique_ptr<Watcher>(other_));
    retiredSeen_ = loop_.IsRetired(other_) && !loop_.IsRetired(this);
    other_ = nullptr;
  }

  Rival* other_ = nullptr;
  bool retiredSeen_ = false;
  const int fd_;

 private:
  EventLoop& loop_;
  int& heard_;
  bool& alive_;
};

TEST(EventLoopTest, ARetiredWatcherHearsNothingMoreAndGoesAtTheRoundsEnd) {
  const RunningLoop running = StartLoop();
  ASSERT_NE(running.loop, nullptr);
  EventLoop& loop = *running.loop;
  SocketPair first = MakeSocketPair();
  SocketPair second = MakeSocketPair();
  ASSERT_TRUE(first.near && second.near);
  // Both readable before the loop watches them, so one epoll_wait reports both.
  ASSERT_EQ(::write(first.far.get(), "x", 1), 1);
  ASSERT_EQ(::write(second.far.get(), "x", 1), 1);
  int heard = 0;
  bool alive[2] = {true, true};
  Rival* rivals[2] = {new Rival(loop, first.near.get(), heard, alive[0]),
                      new Rival(loop, second.near.get(), heard, alive[1])};
  rivals[0]->other_ = rivals[1];
  rivals[1]->other_ = rivals[0];
  OnLoop(loop, [&] {
    for (Rival* rival : rivals) ASSERT_TRUE(loop.Add(rival->fd_, EPOLLIN, rival).ok());
  });
  // Rounds go on until one has heard; the round after, the other is gone.
  std::promise<void> heardOnce;
  std::function<void()> check = [&] {
    if (heard == 0) {
      loop.Post(check);
      return;
    }
    heardOnce.set_value();
  };
  loop.Post(check);
  heardOnce.get_future().wait();
  OnLoop(loop, [] {});
  OnLoop(loop, [&] {
    EXPECT_EQ(heard, 1);
    ASSERT_NE(alive[0], alive[1]);
    Rival* survivor = alive[0] ? rivals[0] : rivals[1];
    EXPECT_TRUE(survivor->retiredSeen_);
    loop.Remove(survivor->fd_);
    delete survivor;
  });
}

}  // namespace
}  // namespace platform::http
