#include "platform/http/pause.h"

#include <thread>

#include "platform/http/loop_context.h"

namespace platform::http {

void PauseUntil(std::chrono::steady_clock::time_point until) {
  if (LoopContext* loop = LoopContext::Current()) {
    loop->PauseUntil(until);
    return;
  }
  std::this_thread::sleep_until(until);
}

}  // namespace platform::http
