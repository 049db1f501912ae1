#include "internal/storage/file_names.h"

#include "platform/base/lexical_path.h"

namespace inkrove::storage {

bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string_view Extension(std::string_view name) {
  // A leading dot counts too: ".md" is all extension and gains no second one.
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string WithMarkdownExtension(std::string_view name) {
  std::string result(name);
  if (Extension(name) != ".md") result += ".md";
  return result;
}

bool IsSystemPath(std::string_view path) { return path.find('\0') == std::string_view::npos; }

std::string JoinPath(std::string_view dir, std::string_view name) {
  // With the slash added, an empty `dir` would turn "a.md" into the absolute "/a.md".
  if (dir.empty()) return platform::CleanPath(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return platform::CleanPath(joined);
}

}  // namespace inkrove::storage
