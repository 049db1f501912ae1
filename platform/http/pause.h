// Holding a request back for a while without holding up anything else, for
// a handler that answers late on purpose (such as after a wrong password).
//
//   PauseUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1));
//
// On an event loop's fiber the fiber waits on a timer of its loop, which
// goes on serving its other connections meanwhile; anywhere else the
// calling thread sleeps.
#pragma once

#include <chrono>

namespace platform::http {

void PauseUntil(std::chrono::steady_clock::time_point until);

}  // namespace platform::http
