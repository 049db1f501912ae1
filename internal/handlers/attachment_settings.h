// Whether the server keeps attachments, read from the environment at
// start-up like the access settings (access_settings.h):
//
//   INKROVE_ATTACHMENTS      "on": pictures and PDFs are taken under
//                            /api/attachments and served under /attachments;
//                            "off" or unset: neither path is taken
//   INKROVE_ATTACHMENTS_MAX  the largest upload: bytes, or a whole number
//                            with K, M or G (KiB, MiB, GiB); default 25M
//
// A value that means nothing ends start-up with an error, so that a typing
// mistake is not mistaken for "off": INKROVE_ATTACHMENTS other than "on" or
// "off", a size that is not one (or is 0), and INKROVE_ATTACHMENTS_MAX without
// INKROVE_ATTACHMENTS=on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/handlers/access_settings.h"
#include "platform/base/error.h"

namespace inkrove::handlers {

inline constexpr uint64_t kDefaultAttachmentMax = uint64_t{25} << 20;

struct AttachmentSettings {
  bool enabled = false;
  uint64_t maxBytes = kDefaultAttachmentMax;
};

platform::Result<AttachmentSettings> ReadAttachmentSettings(const Environment& env = ProcessEnvironment);

// "25M" -> 26214400, "1024" -> 1024, "2KiB" -> 2048; nothing for "", "0",
// "1.5M", "-1", "10MB" or a size beyond 2^63 bytes.
std::optional<uint64_t> ParseByteSize(std::string_view text);

}  // namespace inkrove::handlers
