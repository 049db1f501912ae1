/*
 * Routes each pause through a per-thread pointer, falling back to blocking the thread when none is
 * set.
 */
#include "platform/http/pause.h"

#include <thread>

namespace platform::http {

namespace {
// Not owned, so it must be reset before the pauser is destroyed.
thread_local Pauser* currentPauser = nullptr;
}  // namespace

void PauseUntil(std::chrono::steady_clock::time_point until) {
  if (Pauser* pauser = currentPauser) {
    pauser->PauseUntil(until);
    return;
  }
  std::this_thread::sleep_until(until);
}

Pauser* CurrentPauser() { return currentPauser; }

void SetCurrentPauser(Pauser* pauser) { currentPauser = pauser; }

}  // namespace platform::http
