#include "internal/handlers/attachment_settings.h"

#include <array>
#include <charconv>
#include <string>
#include <utility>

namespace inkrove::handlers {

using platform::Error;
using platform::Result;

std::optional<uint64_t> ParseByteSize(std::string_view text) {
  uint64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stop == text.data() || number == 0) return std::nullopt;
  constexpr std::array<std::pair<std::string_view, int>, 7> kUnits = {
      {{"", 0}, {"K", 10}, {"KiB", 10}, {"M", 20}, {"MiB", 20}, {"G", 30}, {"GiB", 30}}};
  const std::string_view unit(stop, static_cast<size_t>(end - stop));
  for (const auto& [name, shift] : kUnits) {
    if (unit != name) continue;
    if (number > (uint64_t{1} << (63 - shift))) return std::nullopt;
    return number << shift;
  }
  return std::nullopt;
}

Result<AttachmentSettings> ReadAttachmentSettings(const Environment& env) {
  AttachmentSettings settings;
  const std::optional<std::string> enabled = env("INKROVE_ATTACHMENTS");
  const std::optional<std::string> max = env("INKROVE_ATTACHMENTS_MAX");
  if (enabled && *enabled != "on" && *enabled != "off") {
    return Error("INKROVE_ATTACHMENTS must be \"on\" or \"off\", not \"" + *enabled + "\"");
  }
  settings.enabled = enabled == "on";
  if (!max) return settings;
  if (!settings.enabled) return Error("INKROVE_ATTACHMENTS_MAX is set without INKROVE_ATTACHMENTS=on");
  const std::optional<uint64_t> bytes = ParseByteSize(*max);
  if (!bytes) {
    return Error("INKROVE_ATTACHMENTS_MAX: \"" + *max +
                 "\" is not a size (a whole number of bytes, or one with K, M or G)");
  }
  settings.maxBytes = *bytes;
  return settings;
}

}  // namespace inkrove::handlers
