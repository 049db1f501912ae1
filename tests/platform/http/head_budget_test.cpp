#include "platform/http/head_budget.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/base/unique_fd.h"

namespace platform::http {
namespace {

// A connected pair: the budget shuts down `near`; `far` then reads the end.
struct SocketPair {
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    near = UniqueFd(fds[0]);
    far = UniqueFd(fds[1]);
  }
  // Whether `near` was shut down: its peer reads the end at once.
  bool ShutDown() const {
    char byte;
    return ::recv(far.get(), &byte, 1, MSG_DONTWAIT) == 0;
  }
  UniqueFd near;
  UniqueFd far;
};

TEST(HeadBudgetTest, PastTheLimitTheLargestAreClosedFirst) {
  HeadBudget budget(1000);
  const HeadBudget::Clock::time_point now{};
  // Holders of 100, 200, 300 and 350 bytes: 950, within the limit.
  const size_t sizes[] = {100, 200, 300, 350};
  std::vector<SocketPair> sockets(5);
  std::vector<HeadBudget::Claim> claims;
  for (size_t i = 0; i < 4; ++i) {
    claims.emplace_back(budget);
    const HeadBudget::Outcome outcome = claims[i].Hold(sockets[i].near.get(), sizes[i], now);
    EXPECT_TRUE(outcome.keep);
    EXPECT_FALSE(outcome.log);
  }
  EXPECT_EQ(budget.held(), 950u);
  // A fifth of 100 passes it: the 350 goes, which is enough to get down to
  // three quarters of the limit.
  claims.emplace_back(budget);
  HeadBudget::Outcome outcome = claims[4].Hold(sockets[4].near.get(), 100, now);
  EXPECT_TRUE(outcome.keep) << "a small head goes on";
  ASSERT_TRUE(outcome.log);
  EXPECT_EQ(*outcome.log,
            "http: request heads in progress passed their memory budget of 1000 bytes; closed 1 connection holding "
            "the most");
  const bool closed[] = {false, false, false, true, false};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(sockets[i].ShutDown(), closed[i]) << i;
  EXPECT_EQ(budget.held(), 700u);
  EXPECT_FALSE(claims[3].Hold(sockets[3].near.get(), 10, now).keep) << "a closed one stays closed";

  // The one that grows past the limit itself, when it holds the most.
  outcome = claims[4].Hold(sockets[4].near.get(), 900, now + std::chrono::seconds(1));
  EXPECT_FALSE(outcome.keep);
  EXPECT_FALSE(outcome.log) << "once a minute";
  EXPECT_FALSE(sockets[4].ShutDown()) << "its own connection closes it";
  EXPECT_EQ(budget.held(), 600u);

  // A minute later the next closing is logged again, with the count since.
  outcome = claims[0].Hold(sockets[0].near.get(), 1000, now + std::chrono::seconds(61));
  EXPECT_FALSE(outcome.keep);
  ASSERT_TRUE(outcome.log);
  EXPECT_NE(outcome.log->find("closed 2 connections"), std::string::npos) << *outcome.log;

  for (auto& claim : claims) claim.Release();
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace platform::http
