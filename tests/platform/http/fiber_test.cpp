// Fibers: the order in which bodies and their callers take turns, what a
// body keeps across a switch, stacks handed back to the pool and taken
// again, and the guard page under each stack.
#include "platform/http/fiber.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::http {
namespace {

size_t PageBytes() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

// Whether `address` lies on the stack that starts at `stack`.
bool OnStack(const void* address, const char* stack) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  const auto bottom = reinterpret_cast<uintptr_t>(stack);
  return at >= bottom && at < bottom + kFiberStackBytes;
}

TEST(FiberTest, BodiesAndCallersTakeTurnsInOrder) {
  StackPool stacks(4);
  std::vector<std::string> order;
  Fiber* seenInA = nullptr;
  Fiber a(stacks, [&] {
    seenInA = Fiber::Current();
    order.push_back("a1");
    Fiber::Suspend();
    order.push_back("a2");
    Fiber::Suspend();
    order.push_back("a3");
  });
  Fiber b(stacks, [&] {
    order.push_back("b1");
    Fiber::Suspend();
    order.push_back("b2");
  });
  ASSERT_TRUE(a.valid());
  ASSERT_TRUE(b.valid());
  EXPECT_EQ(Fiber::Current(), nullptr);

  // Each Resume runs its body up to the next Suspend or its end, and only
  // that far; a finished fiber's Resume does nothing.
  struct Step {
    Fiber* fiber;
    std::vector<std::string> order;
    bool aFinished, bFinished;
  } steps[] = {
      {&a, {"a1"}, false, false},
      {&b, {"a1", "b1"}, false, false},
      {&b, {"a1", "b1", "b2"}, false, true},
      {&a, {"a1", "b1", "b2", "a2"}, false, true},
      {&b, {"a1", "b1", "b2", "a2"}, false, true},
      {&a, {"a1", "b1", "b2", "a2", "a3"}, true, true},
      {&a, {"a1", "b1", "b2", "a2", "a3"}, true, true},
  };
  int i = 0;
  for (const Step& step : steps) {
    step.fiber->Resume();
    EXPECT_EQ(order, step.order) << "step " << i;
    EXPECT_EQ(a.finished(), step.aFinished) << "step " << i;
    EXPECT_EQ(b.finished(), step.bFinished) << "step " << i;
    EXPECT_EQ(Fiber::Current(), nullptr) << "step " << i;
    ++i;
  }
  EXPECT_EQ(seenInA, &a);
}

TEST(FiberTest, SuspendOutsideAFiberReturnsAtOnce) {
  Fiber::Suspend();
  EXPECT_EQ(Fiber::Current(), nullptr);
}

// Values the compiler keeps in registers or on the fiber's stack, and an
// exception thrown and caught within the body, survive the switches in
// between; errno stays the thread's, shared with the caller.
TEST(FiberTest, ABodyKeepsItsStateAcrossSwitches) {
  StackPool stacks(1);
  long sum = 0;
  double product = 1;
  int errnoAfter = 0;
  std::string caught;
  Fiber fiber(stacks, [&] {
    long localSum = 0;
    double localProduct = 1;
    for (int i = 1; i <= 10; ++i) {
      localSum += i;
      localProduct *= 1.5;
      errno = i;
      Fiber::Suspend();
    }
    try {
      Fiber::Suspend();
      throw std::runtime_error("thrown on the fiber");
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    sum = localSum;
    product = localProduct;
    errnoAfter = errno;
  });
  while (!fiber.finished()) {
    errno = 0;  // the caller's own use of errno in between
    fiber.Resume();
  }
  EXPECT_EQ(sum, 55);
  EXPECT_DOUBLE_EQ(product, 57.6650390625);
  EXPECT_EQ(errnoAfter, 0);  // errno is the thread's, set by the caller last
  EXPECT_EQ(caught, "thrown on the fiber");
}

TEST(FiberTest, FinishedFibersHandTheirStackToTheNextOne) {
  StackPool stacks(1);
  char* kept = stacks.Take();
  ASSERT_NE(kept, nullptr);
  stacks.Give(kept);
  for (int round = 0; round < 3; ++round) {
    bool onKeptStack = false;
    {
      Fiber fiber(stacks, [&] {
        int local = 0;
        onKeptStack = OnStack(&local, kept);
      });
      fiber.Resume();
      EXPECT_TRUE(fiber.finished());
    }
    EXPECT_TRUE(onKeptStack) << "round " << round;
  }
}

// Stacks beyond the number kept are unmapped when given back, so that a
// burst of concurrent fibers does not stay resident.
TEST(FiberTest, ThePoolUnmapsStacksBeyondThoseItKeeps) {
  auto mapped = [](char* stack) {
    unsigned char resident = 0;
    return ::mincore(stack, PageBytes(), &resident) == 0;
  };
  StackPool stacks(1);
  char* first = stacks.Take();
  char* second = stacks.Take();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  stacks.Give(first);
  stacks.Give(second);
  EXPECT_TRUE(mapped(first));
  EXPECT_FALSE(mapped(second));
  EXPECT_EQ(stacks.Take(), first);
  stacks.Give(first);
}

// The guard page below the stack, for the death test's signal handler.
uintptr_t guardBottom = 0;
uintptr_t guardTop = 0;

void OnFault(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  const bool onGuard = at >= guardBottom && at < guardTop;
  const char* text = onGuard ? "fault on the guard page\n" : "fault elsewhere\n";
  (void)!::write(STDERR_FILENO, text, onGuard ? 24 : 16);
  ::_exit(onGuard ? 3 : 4);
}

// Recurses until the stack runs out; the frame's bytes are used after the
// call, so the recursion is not turned into a loop.
volatile int endlessDepth = -1;
int Descend(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth == endlessDepth) return 0;
  return Descend(depth + 1) + frame[0];
}

// A runaway recursion on a fiber faults on the guard page, not on whatever
// memory lies below the stack.
TEST(FiberDeathTest, ARunawayRecursionHitsTheGuardPage) {
  EXPECT_EXIT(
      {
        StackPool stacks(1);
        char* stack = stacks.Take();
        guardTop = reinterpret_cast<uintptr_t>(stack);
        guardBottom = guardTop - PageBytes();
        stacks.Give(stack);
        // The handler runs on a stack of its own: the fiber's is used up.
        static char altStack[64 * 1024];
        stack_t alt{};
        alt.ss_sp = altStack;
        alt.ss_size = sizeof altStack;
        ::sigaltstack(&alt, nullptr);
        struct sigaction action {};
        action.sa_sigaction = &OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigaction(SIGSEGV, &action, nullptr);
        ::sigaction(SIGBUS, &action, nullptr);
        Fiber fiber(stacks, [] { (void)Descend(0); });
        fiber.Resume();
        ::_exit(0);
      },
      ::testing::ExitedWithCode(3), "fault on the guard page");
}

}  // namespace
}  // namespace platform::http
