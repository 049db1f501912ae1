#include "internal/storage/attachment_names.h"

#include <array>
#include <utility>

#include "internal/storage/file_names.h"
#include "platform/base/ascii.h"

namespace inkrove::storage {
namespace {

constexpr std::array<std::pair<std::string_view, AttachmentKind>, 8> kExtensions = {{
    {"png", AttachmentKind::kPng},
    {"jpg", AttachmentKind::kJpeg},
    {"jpeg", AttachmentKind::kJpeg},
    {"gif", AttachmentKind::kGif},
    {"webp", AttachmentKind::kWebp},
    {"avif", AttachmentKind::kAvif},
    {"svg", AttachmentKind::kSvg},
    {"pdf", AttachmentKind::kPdf},
}};

}  // namespace

std::optional<std::string_view> CheckAttachmentName(std::string_view name) {
  if (!IsEntryName(name) || !IsSystemPath(name) || name.size() > kMaxAttachmentName) {
    return "invalid attachment name";
  }
  if (name.front() == '.') return "attachment name must not begin with \".\"";
  if (!AttachmentKindOf(name)) {
    return "attachment type not allowed: the name must end in .png, .jpg, .jpeg, .gif, .webp, .avif, .svg or .pdf";
  }
  return std::nullopt;
}

std::optional<AttachmentKind> AttachmentKindOf(std::string_view name) {
  const std::string_view extension = Extension(name);
  // A name that is only an extension (".png") has no name before it.
  if (extension.size() < 2 || extension.size() == name.size()) return std::nullopt;
  for (const auto& [text, kind] : kExtensions) {
    if (platform::EqualFold(extension.substr(1), text)) return kind;
  }
  return std::nullopt;
}

std::string_view AttachmentExtension(AttachmentKind kind) {
  switch (kind) {
    case AttachmentKind::kPng: return "png";
    case AttachmentKind::kJpeg: return "jpg";
    case AttachmentKind::kGif: return "gif";
    case AttachmentKind::kWebp: return "webp";
    case AttachmentKind::kAvif: return "avif";
    case AttachmentKind::kSvg: return "svg";
    case AttachmentKind::kPdf: return "pdf";
  }
  return "";
}

bool HoldsContentHash(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() < 16 || stem.size() > 64) return false;
  for (char c : stem) {
    if (!platform::IsLowerHexDigit(c)) return false;
  }
  return true;
}

}  // namespace inkrove::storage
