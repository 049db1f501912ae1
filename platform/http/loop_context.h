// What code running on an event loop's fiber reaches its loop through: the
// three ways a request waits without holding up the loop's other
// connections. The loop makes one per connection and installs it, with a
// Scope, for exactly as long as it runs that connection's fiber; code that
// waits asks LoopContext::Current() and, on any other thread or outside a
// fiber, finds none and waits the plain way.
//
//   LoopContext::Scope scope(context);  // around fiber.Resume()
//   ...
//   if (LoopContext* loop = LoopContext::Current()) loop->PauseUntil(until);
//
// WaitReady (socket_io.h), RunBlocking (blocking.h) and PauseUntil
// (pause.h) are the public faces; handlers call those, not this.
#pragma once

#include <chrono>
#include <functional>

namespace platform::http {

class LoopContext {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~LoopContext() = default;

  // Returns once `socket` may be ready for `events` (POLLIN, POLLOUT), or
  // false once `deadline` (if any) has passed first.
  virtual bool WaitReady(int socket, short events, const Clock::time_point* deadline) = 0;
  // Runs `work` off the loop and returns once it has; what `work` throws
  // comes out here.
  virtual void RunBlocking(const std::function<void()>& work) = 0;
  // Returns at `until` or soon after.
  virtual void PauseUntil(Clock::time_point until) = 0;

  // The context installed on this thread, or null.
  static LoopContext* Current();

  // Installs a context on this thread for the scope's lifetime and puts
  // back whatever was installed before.
  class Scope {
   public:
    explicit Scope(LoopContext& context);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    LoopContext* previous_;
  };
};

}  // namespace platform::http
