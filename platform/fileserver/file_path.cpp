/*
 * Works on path text alone and never asks the file system, so symbolic links are not resolved
 * here.
 */
#include "platform/fileserver/file_path.h"

#include "platform/base/lexical_path.h"

namespace platform::fileserver {

std::string_view BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string FilePathBelowRoot(std::string_view root, std::string_view urlPath) {
  std::string rooted = "/";
  rooted.append(urlPath);
  // Cleaning before joining confines "..": "/../etc/x" becomes "/etc/x" here, whereas cleaning
  // only the joined "srv/../etc/x" would give "etc/x".
  const std::string name = platform::CleanPath(rooted);  // begins with "/"
  if (root.empty()) root = ".";
  if (name == "/") return platform::CleanPath(root);
  std::string joined(root);
  joined.append(name);
  return platform::CleanPath(joined);
}

}  // namespace platform::fileserver
