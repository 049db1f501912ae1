#include "platform/http/http_date.h"

#include <array>
#include <cstdio>

namespace platform::http {

namespace {

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string FormatHttpDate(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[40];
  const int n = std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                              utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                              utc.tm_sec);
  return std::string(buffer, static_cast<size_t>(n));
}

std::optional<std::time_t> ParseHttpDate(std::string_view) {
  return std::nullopt;  // filled in with the file server
}

}  // namespace platform::http
