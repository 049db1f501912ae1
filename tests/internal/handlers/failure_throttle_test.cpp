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

TEST(FailureThrottleTest, FailuresInARowAreAnsweredLaterAndLater) {
  FailureThrottle throttle;
  Clock::time_point now{};
  EXPECT_EQ(throttle.WaitBeforeCheck("a", now), Ms(0));
  EXPECT_EQ(throttle.Failed("a", now), Ms(0)) << "the first failure is answered at once";
  // A guesser that tries again as soon as it is answered.
  const Ms answers[] = {Ms(250), Ms(500), Ms(1000), Ms(2000), Ms(4000), Ms(8000), Ms(8000)};
  for (const Ms answer : answers) {
    EXPECT_EQ(throttle.WaitBeforeCheck("a", now), Ms(0));
    EXPECT_EQ(throttle.Failed("a", now), answer);
    now += answer;
  }
  EXPECT_EQ(throttle.Failed("b", now), Ms(0)) << "another address is not held up";
  now += Ms(20000);
  EXPECT_EQ(throttle.Failed("a", now), Ms(0)) << "a pause already waited out";
}

// Many connections guessing at once: each failure takes the next turn, and
// past kMaxWaiting unanswered ones a new attempt waits before it is checked
// (so it learns nothing sooner), until the first of them is answered. An
// attempt admitted is checked, so a right password is never refused.
TEST(FailureThrottleTest, ParallelFailuresTakeTurnsAndBoundTheUnanswered) {
  FailureThrottle throttle;
  const Clock::time_point now{};
  throttle.Failed("a", now);
  throttle.Failed("a", now);  // answered at 0 and 250 ms; the next at 750 ms
  Ms answer(750);
  for (size_t i = 1; i < FailureThrottle::kMaxWaiting; ++i) {
    ASSERT_EQ(throttle.WaitBeforeCheck("a", now), Ms(0)) << i;
    EXPECT_EQ(throttle.Failed("a", now), answer) << i;
    answer += FailureThrottle::DelayAfter(static_cast<int>(i) + 2);
  }
  EXPECT_EQ(throttle.WaitBeforeCheck("a", now), Ms(250)) << "until the first unanswered one is answered";
  EXPECT_EQ(throttle.WaitBeforeCheck("a", now + Ms(249)), Ms(1));
  EXPECT_EQ(throttle.WaitBeforeCheck("a", now + Ms(250)), Ms(0));
  EXPECT_EQ(throttle.WaitBeforeCheck("b", now), Ms(0)) << "another address is not held up";
}

TEST(FailureThrottleTest, ForgetsAfterAWhileAndStaysBounded) {
  FailureThrottle throttle(8);
  Clock::time_point now{};
  throttle.Failed("old", now);
  throttle.Failed("old", now);
  now += FailureThrottle::kForget + Ms(1);
  EXPECT_EQ(throttle.Failed("old", now), Ms(0)) << "forgotten: a first failure again";
  EXPECT_EQ(throttle.size(), 1u);
  now += FailureThrottle::kForget + Ms(1);
  EXPECT_EQ(throttle.WaitBeforeCheck("old", now), Ms(0));
  EXPECT_EQ(throttle.size(), 0u);
  for (int i = 0; i < 100; ++i) {
    throttle.Failed("addr" + std::to_string(i), now + Ms(i));
    EXPECT_LE(throttle.size(), 8u);
  }
  EXPECT_EQ(throttle.size(), 8u);
  // The most recent failures are the ones kept.
  EXPECT_GT(throttle.Failed("addr99", now + Ms(99)), Ms(0));
  EXPECT_EQ(throttle.Failed("addr0", now + Ms(99)), Ms(0));
}

}  // namespace
}  // namespace inkrove::handlers
