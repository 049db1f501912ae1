// Path cleaning on arbitrary bytes: the clean form is itself clean, begins
// with "/", holds no empty, "." or ".." element, keeps a trailing slash
// exactly when the input had one, and its Location escaping decodes back to
// it using only the bytes allowed unescaped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/router/clean_path.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool HasDotElement(std::string_view path) {
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    if (element == "." || element == "..") return true;
    start = end + 1;
  }
  return false;
}

bool KeptUnescaped(unsigned char byte) {
  const bool alnum = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
  return alnum || std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(byte)) != std::string_view::npos;
}

int UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the Location escaping; aborts on anything it would not produce.
std::string Unescape(std::string_view location) {
  std::string bytes;
  for (size_t i = 0; i < location.size(); ++i) {
    if (location[i] != '%') {
      Check(KeptUnescaped(static_cast<unsigned char>(location[i])));
      bytes += location[i];
      continue;
    }
    Check(i + 2 < location.size());
    const int high = UpperHexDigit(location[i + 1]);
    const int low = UpperHexDigit(location[i + 2]);
    Check(high >= 0 && low >= 0);
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    Check(!KeptUnescaped(byte));
    bytes += static_cast<char>(byte);
    i += 2;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string clean = platform::router::CleanPath(path);
  Check(!clean.empty() && clean[0] == '/');
  Check(clean.find("//") == std::string::npos);
  Check(!HasDotElement(clean));
  Check(platform::router::CleanPath(clean) == clean);
  if (clean != "/") Check((clean.back() == '/') == path.ends_with('/'));

  const std::string location = platform::router::RedirectLocation("", "", clean, false, "");
  Check(Unescape(location) == clean);
  return 0;
}
