// Comparing secrets without telling an observer of the time taken how much
// of them was guessed right.
//
//   ConstantTimeEqual(given, expected)
//
// The time depends on the length of `expected` (and of `given`) only, never
// on where the two texts first differ: every byte of `expected` is looked
// at, and differences are gathered with OR rather than ending a loop.
#pragma once

#include <string_view>

namespace platform {

bool ConstantTimeEqual(std::string_view given, std::string_view expected);

}  // namespace platform
