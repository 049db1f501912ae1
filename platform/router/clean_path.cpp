#include "platform/router/clean_path.h"

#include <vector>

namespace platform::router {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  const bool trailingSlash = path.back() == '/';
  std::vector<std::string_view> elements;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    if (element == "..") {
      if (!elements.empty()) elements.pop_back();
    } else if (!element.empty() && element != ".") {
      elements.push_back(element);
    }
    start = end + 1;
  }
  std::string clean;
  clean.reserve(path.size() + 1);
  for (const std::string_view element : elements) {
    clean += '/';
    clean += element;
  }
  if (clean.empty()) return "/";
  if (trailingSlash) clean += '/';
  return clean;
}

namespace {

bool KeptInLocation(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
  return std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (KeptInLocation(byte)) {
      escaped += c;
      continue;
    }
    escaped += '%';
    escaped += kHex[byte >> 4];
    escaped += kHex[byte & 0xF];
  }
  return escaped;
}

std::string RedirectLocation(std::string_view scheme, std::string_view authority, std::string_view cleanPath,
                             bool hasQuery, std::string_view rawQuery) {
  std::string location;
  if (!scheme.empty()) {
    location.append(scheme);
    location.append("://");
    location.append(authority);
  }
  location += EscapePath(cleanPath);
  if (hasQuery) {
    location += '?';
    location.append(rawQuery);
  }
  return location;
}

}  // namespace platform::router
