// Waiting in tests by polling for a condition, never for a fixed time: a
// test then takes as long as the condition needs, and no longer on a fast
// machine or too little on a loaded one.
//
//   ASSERT_TRUE(test_support::WaitUntil([&] { return server.OpenDescriptors() <= before; }));
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Calls `condition` every `interval` until it holds (true) or `timeout` has
// passed (false).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace test_support
