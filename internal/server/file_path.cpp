/*
 * Works on the text of paths alone and does not ask the file system, so symbolic links are not
 * resolved. FilePathBelowRoot cleans the URL path as a rooted one first, which uses up its ".."
 * elements before the root is put in front.
 */
#include "internal/server/file_path.h"

namespace inkrove::server {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted) out.push_back('/');
  // `floor` is where ".." can no longer back up: after the root slash, or
  // after the leading ".." elements of a relative path.
  size_t floor = out.size();
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(i, end - i);
    i = end;
    if (element == ".") continue;
    if (element == "..") {
      if (out.size() > floor) {
        const size_t cut = out.rfind('/');
        // In "/a/b" the cut at 2 leaves "/a"; in "/a" the cut at 0 lies below the floor of 1, so
        // the root slash stays.
        out.resize(cut == std::string::npos || cut < floor ? floor : cut);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        // Raising the floor keeps this ".." from being removed by the next: "../.." stays whole.
        floor = out.size();
      }
      continue;
    }
    if (out.size() > (rooted ? 1u : 0u)) out.push_back('/');
    out.append(element);
  }
  if (out.empty()) return ".";
  return out;
}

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
  // "../../x" becomes "/x" here, so with root "web" the result is "web/x".
  const std::string name = CleanPath(rooted);  // begins with "/"
  if (root.empty()) root = ".";
  if (name == "/") return CleanPath(root);
  std::string joined(root);
  joined.append(name);
  return CleanPath(joined);
}

}  // namespace inkrove::server
