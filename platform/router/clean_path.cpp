/*
 * Turns a decoded request path into its clean form and builds the redirect target for it.
 * RedirectLocation escapes the path through EscapePath but appends the query as it came, so the
 * path must not be escaped beforehand.
 */
#include "platform/router/clean_path.h"

#include "platform/base/lexical_path.h"

namespace platform::router {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string clean = path.front() == '/' ? platform::CleanPath(path) : platform::CleanPath("/" + std::string(path));
  // A trailing slash names a directory and is kept; "/" has one already.
  if (path.back() == '/' && clean != "/") clean += '/';
  return clean;
}

namespace {

bool KeptInLocation(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
  // "%", "?" and "#" are not kept: a decoded "?" becomes "%3F" and cannot start a query, while
  // "%20" would become "%2520".
  return std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(path.size());
  for (const char c : path) {
    // Where char is signed, bytes from 0x80 on would give a negative index into kHex; as unsigned,
    // 0xC3 gives "%C3".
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
  // The flag tells "/a?" from "/a", which an empty rawQuery alone cannot.
  if (hasQuery) {
    location += '?';
    location.append(rawQuery);
  }
  return location;
}

}  // namespace platform::router
