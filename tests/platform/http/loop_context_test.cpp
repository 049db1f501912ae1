// The loop context: a Scope installs one on its thread only, for its
// lifetime, and puts back the one before; WaitReady, RunBlocking and
// PauseUntil go through whichever is installed and the plain way without.
// The contexts of the real loops are exercised through the server tests.
#include "platform/http/loop_context.h"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/unique_fd.h"
#include "platform/http/blocking.h"
#include "platform/http/pause.h"
#include "platform/http/socket_io.h"

namespace platform::http {
namespace {

// Notes each call with its own name, and does what it is asked at once.
class Noting final : public LoopContext {
 public:
  explicit Noting(std::string name, std::vector<std::string>& notes) : name_(std::move(name)), notes_(notes) {}
  bool WaitReady(int, short, const Clock::time_point*) override {
    notes_.push_back(name_ + " wait");
    return false;
  }
  void RunBlocking(const std::function<void()>& work) override {
    notes_.push_back(name_ + " run");
    work();
  }
  void PauseUntil(Clock::time_point) override { notes_.push_back(name_ + " pause"); }

 private:
  std::string name_;
  std::vector<std::string>& notes_;
};

TEST(LoopContextTest, ScopesInstallOnTheirThreadAndPutBackTheOneBefore) {
  std::vector<std::string> notes;
  Noting outer("outer", notes);
  Noting inner("inner", notes);
  EXPECT_EQ(LoopContext::Current(), nullptr);
  {
    LoopContext::Scope outerScope(outer);
    EXPECT_EQ(LoopContext::Current(), &outer);
    {
      LoopContext::Scope innerScope(inner);
      EXPECT_EQ(LoopContext::Current(), &inner);
      LoopContext* elsewhere = &inner;
      std::thread([&elsewhere] { elsewhere = LoopContext::Current(); }).join();
      EXPECT_EQ(elsewhere, nullptr);
    }
    EXPECT_EQ(LoopContext::Current(), &outer);
  }
  EXPECT_EQ(LoopContext::Current(), nullptr);
  EXPECT_TRUE(notes.empty());
}

TEST(LoopContextTest, WaitsGoThroughTheInstalledContextAndThePlainWayWithout) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const UniqueFd near(fds[0]);
  const UniqueFd far(fds[1]);
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  std::vector<std::string> notes;
  int ran = 0;
  Noting context("loop", notes);
  {
    LoopContext::Scope scope(context);
    EXPECT_FALSE(WaitReady(near.get(), POLLOUT));  // the context says not ready
    RunBlocking([&ran] { ++ran; });
    PauseUntil(past);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{"loop wait", "loop run", "loop pause"}));
  EXPECT_EQ(ran, 1);

  // Without a context: poll(2), in place, and a sleep.
  EXPECT_TRUE(WaitReady(near.get(), POLLOUT));
  EXPECT_FALSE(WaitReady(near.get(), POLLIN, &past));
  RunBlocking([&ran] { ++ran; });
  PauseUntil(past);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(notes.size(), 3u);
}

}  // namespace
}  // namespace platform::http
