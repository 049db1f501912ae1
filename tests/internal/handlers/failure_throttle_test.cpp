/*
 * Checks FailureThrottle, which makes an address wait longer after each failed attempt. Admit
 * returns the wait before an attempt may go on, or nothing when the queue is too long; Failed
 * lengthens later waits and Succeeded clears them. The current time is passed in, so the tests
 * move it by hand and do not sleep.
 */
#include "internal/handlers/failure_throttle.h"

#include <gtest/gtest.h>

#include <string>

namespace inkrove::handlers {
namespace {

using Clock = FailureThrottle::Clock;
using Ms = FailureThrottle::Duration;

TEST(FailureThrottleTest, DelayDoublesUpToTheCap) {
  const Ms expected[] = {Ms(0), Ms(250), Ms(500), Ms(1000), Ms(2000), Ms(4000), Ms(8000), Ms(8000)};
  for (int failures = 0; failures < 8; ++failures) {
    EXPECT_EQ(FailureThrottle::DelayAfter(failures), expected[failures]) << failures;
  }
  // A count this high must still give the cap; doubling 250 ms a thousand times would overflow.
  EXPECT_EQ(FailureThrottle::DelayAfter(1000), Ms(8000));
}

TEST(FailureThrottleTest, FailuresInARowWaitLongerAndASuccessForgets) {
  FailureThrottle throttle;
  Clock::time_point now{};
  EXPECT_EQ(throttle.Admit("a", now), Ms(0));
  throttle.Failed("a", now);
  // Each next attempt, made at once, waits for its turn.
  const Ms waits[] = {Ms(250), Ms(500), Ms(1000), Ms(2000)};
  for (const Ms wait : waits) {
    EXPECT_EQ(throttle.Admit("a", now), wait);
    now += wait;
    throttle.Failed("a", now);
  }
  EXPECT_EQ(throttle.Admit("b", now), Ms(0)) << "another address is not held up";
  // Five failures have been recorded by now, which means a pause of 4000 ms. Moving on by exactly
  // that much uses it up.
  now += Ms(4000);
  EXPECT_EQ(throttle.Admit("a", now), Ms(0)) << "a pause already waited out";
  throttle.Succeeded("a");
  EXPECT_EQ(throttle.Admit("a", now), Ms(0));
  EXPECT_EQ(throttle.size(), 0u);
}

TEST(FailureThrottleTest, ParallelAttemptsQueueAndTooLongAQueueIsRefused) {
  FailureThrottle throttle;
  const Clock::time_point now{};
  throttle.Failed("a", now);
  throttle.Failed("a", now);  // two failures: 500 ms between turns
  Ms expected(500);
  for (int i = 0; i < 60; ++i) {
    const auto wait = throttle.Admit("a", now);
    // Each admitted attempt takes the next turn: 500 ms, 1000 ms, 1500 ms and so on. Once the next
    // turn lies beyond kMaxWait, expected stops growing and the remaining attempts must be
    // refused.
    if (expected > FailureThrottle::kMaxWait) {
      EXPECT_EQ(wait, std::nullopt) << i;
      continue;
    }
    EXPECT_EQ(wait, expected) << i;
    expected += Ms(500);
  }
}

TEST(FailureThrottleTest, ForgetsAfterAWhileAndStaysBounded) {
  FailureThrottle throttle(8);
  Clock::time_point now{};
  throttle.Failed("old", now);
  throttle.Failed("old", now);
  now += FailureThrottle::kForget + Ms(1);
  EXPECT_EQ(throttle.Admit("old", now), Ms(0));
  EXPECT_EQ(throttle.size(), 0u);
  for (int i = 0; i < 100; ++i) {
    // The times rise by one millisecond, so addr99 is the newest entry when the limit of eight has
    // pushed out the older ones.
    throttle.Failed("addr" + std::to_string(i), now + Ms(i));
    EXPECT_LE(throttle.size(), 8u);
  }
  EXPECT_EQ(throttle.size(), 8u);
  // The most recent failures are the ones kept.
  EXPECT_GT(throttle.Admit("addr99", now + Ms(99)), Ms(0));
  EXPECT_EQ(throttle.Admit("addr0", now + Ms(99)), Ms(0));
}

}  // namespace
}  // namespace inkrove::handlers
