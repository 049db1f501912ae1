/*
 * Searches from both ends for a character outside the set; the early return guarantees that the
 * second search succeeds.
 */
#include "platform/base/trim.h"

namespace platform {

std::string_view Trim(std::string_view text, std::string_view set) {
  const size_t first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

}  // namespace platform
