// Work that may block for long (a durable save's fsyncs, listing a huge
// directory) handed off the event loop that serves the request.
//
//   RunBlocking([&] { status = storage.WriteFile(name, content); });
//   Status saved = Blocking([&] { return storage.WriteFile(name, content); });
//
// On an event loop's fiber, `work` runs on one of kBlockingThreads shared
// threads while the request's fiber waits, so that the loop goes on serving
// its other connections; anywhere else it runs at once on the calling
// thread. Either way RunBlocking returns once `work` has.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace platform::http {

inline constexpr size_t kBlockingThreads = 4;

void RunBlocking(const std::function<void()>& work);

// RunBlocking for work that returns a value: returns what `work` returned.
template <typename Work>
auto Blocking(Work work) -> decltype(work()) {
  std::optional<decltype(work())> result;
  RunBlocking([&] { result.emplace(work()); });
  return std::move(*result);
}

// Runs `work` on one of the shared threads, started at the first call.
void SubmitBlocking(std::function<void()> work);

}  // namespace platform::http
