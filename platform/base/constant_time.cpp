#include "platform/base/constant_time.h"

#include <cstddef>

namespace platform {

bool ConstantTimeEqual(std::string_view given, std::string_view expected) {
  // A volatile accumulator keeps the compiler from turning the loop back
  // into one that stops at the first difference.
  volatile unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char theirs = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference = difference | static_cast<unsigned char>(theirs ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

}  // namespace platform
