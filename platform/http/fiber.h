// A stackful coroutine: a function that runs on a stack of its own and can
// suspend itself in the middle of any call, to be resumed later by the thread
// that started it. The event loops run each request on one, so that handler
// code written as plain calls (read the body, write, send a file) waits for
// the network by suspending instead of blocking the loop.
//
//   Fiber fiber(stacks, [] { ...; Fiber::Suspend(); ...; });
//   fiber.Resume();   // runs until the body suspends or returns
//   fiber.Resume();   // carries on after Suspend
//   fiber.finished(); // true once the body has returned
//
// A fiber stays on the thread that resumes it: code on it may use
// thread-local state (errno among it) like any other code on that thread.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace platform::http {

// Stack reserved per fiber. Handlers run on it, so it leaves room for their
// own work (JSON, file serving); sanitizer builds need more. Only the pages
// a fiber touches become resident.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kFiberStackBytes = 2 * 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr size_t kFiberStackBytes = 2 * 1024 * 1024;
#else
inline constexpr size_t kFiberStackBytes = 256 * 1024;
#endif
#else
inline constexpr size_t kFiberStackBytes = 256 * 1024;
#endif

// Mapped stacks, each with a guard page below it, reused by the fibers of
// one thread. At most `keep` free stacks are kept; the others are unmapped,
// so a burst of concurrent requests does not stay resident.
class StackPool {
 public:
  explicit StackPool(size_t keep) : keep_(keep) {}
  ~StackPool();
  StackPool(const StackPool&) = delete;
  StackPool& operator=(const StackPool&) = delete;

  // The lowest usable address of a stack of kFiberStackBytes, or null when
  // no memory can be mapped.
  char* Take();
  void Give(char* stack);

 private:
  size_t keep_;
  std::vector<char*> free_;
};

class Fiber {
 public:
  // The body must not let an exception escape.
  Fiber(StackPool& stacks, std::function<void()> body);
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // False when no stack could be had; such a fiber never runs.
  bool valid() const { return stack_ != nullptr; }
  bool finished() const { return finished_; }

  // Runs the body until it suspends or returns. Called from the thread's own
  // stack, never from inside a fiber.
  void Resume();

  // From inside a fiber: goes back to the Resume that ran it.
  static void Suspend();

  // The fiber running on this thread, or null.
  static Fiber* Current();

 private:
  static void Enter(void* self);
  void SwitchOut();

  StackPool& stacks_;
  std::function<void()> body_;
  char* stack_ = nullptr;
  void* fiberSp_ = nullptr;   // saved stack pointer of the suspended fiber
  void* callerSp_ = nullptr;  // saved stack pointer of the Resume caller
  bool finished_ = false;
  // Sanitizer bookkeeping for the switches (unused without one).
  void* fakeStack_ = nullptr;
  const void* callerStackBottom_ = nullptr;
  size_t callerStackSize_ = 0;
  void* tsanFiber_ = nullptr;
  void* tsanCaller_ = nullptr;
};

}  // namespace platform::http
