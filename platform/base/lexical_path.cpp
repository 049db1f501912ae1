#include "platform/base/lexical_path.h"

#include <vector>

namespace platform {

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> elements;
  // Leading ".." elements of a relative path cannot be cancelled; `fixed`
  // counts them so a later ".." does not remove one.
  size_t fixed = 0;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view element = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (element.empty() || element == ".") continue;
    if (element != "..") {
      elements.push_back(element);
    } else if (elements.size() > fixed) {
      elements.pop_back();
    } else if (!rooted) {
      elements.push_back(element);
      ++fixed;
    }
  }
  std::string result = rooted ? "/" : "";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) result += '/';
    result += elements[i];
  }
  return result.empty() ? "." : result;
}

}  // namespace platform
