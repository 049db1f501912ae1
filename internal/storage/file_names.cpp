#include "internal/storage/file_names.h"

#include <vector>

namespace inkrove::storage {

bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string_view Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string WithMarkdownExtension(std::string_view name) {
  std::string result(name);
  if (Extension(name) != ".md") result += ".md";
  return result;
}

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

bool IsSystemPath(std::string_view path) { return path.find('\0') == std::string_view::npos; }

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return CleanPath(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(joined);
}

}  // namespace inkrove::storage
